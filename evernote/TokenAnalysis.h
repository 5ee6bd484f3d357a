#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// What callers read of an OAuth result and of the authentication token inside it.
class ITavroTokenAnalysis {
public:
    virtual ~ITavroTokenAnalysis() = default;
    virtual QString GetTokenItem(const QString &AKey) const = 0;
    virtual QString NoteStoreUrl() const = 0;
    virtual QString Shard() const = 0;
    virtual QString UserId() const = 0;
    virtual QString WebApiUrlPrefix() const = 0;
    virtual QString GetOAuthItem(const QString &AKey) const = 0;
    virtual QString Token() const = 0;
    virtual QDateTime CreateTime(bool UTC) const = 0;
    virtual QDateTime ExpirationTime(bool UTC) const = 0;
};

// Parses an OAuth result ("prefix?name=value&name=value...") and the token it carries
// ("S=s1:U=1f:E=...", fields separated by ":"). Values are taken as written, never
// URL-decoded; names match without regard to case, the first item of a name wins.
// Never fails: a missing item reads as empty text, a missing time as the Unix epoch.
class TTavroTokenAnalysis final : public ITavroTokenAnalysis {
public:
    explicit TTavroTokenAnalysis(const QString &AOauthResult);

    QString GetTokenItem(const QString &AKey) const override;
    QString NoteStoreUrl() const override;
    // edam_shard of the result, else the token's "S" field.
    QString Shard() const override;
    // edam_userId of the result as written, else the token's hexadecimal "U" field in
    // decimal when it reads as a number above 0, else empty.
    QString UserId() const override;
    QString WebApiUrlPrefix() const override;
    QString GetOAuthItem(const QString &AKey) const override;
    QString Token() const override;
    // The token's "C" / "E" field (hex milliseconds, whole seconds kept).
    QDateTime CreateTime(bool UTC) const override;
    QDateTime ExpirationTime(bool UTC) const override;

    // ExpirationTime(false), converted once per object.
    QDateTime LocalExpirationTime();
    QString RawData() const { return FRawData; }

private:
    QStringList FOAuthResultDataList;
    QStringList FTokenDataList;
    QString FRawData;
    std::optional<QDateTime> FLocalExpirationTime;
};
