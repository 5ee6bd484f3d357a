/*
 * Parses an OAuth result once, in the constructor, into two item lists. The first is the query
 * between the first and second "?", split on "&". The second is the oauth_token value, split on
 * ":". Every accessor then looks up a "name=value" item by case-insensitive name in one of the
 * lists. Shard and UserId fall back from the result to the token, and time fields pass through
 * HexField. LocalExpirationTime caches its result in the object, which is why it is not const.
 */
#include "TokenAnalysis.h"

#include "EdamTime.h"

#include <QRegularExpression>

namespace {

QString FindItem(const QStringList &AItems, const QString &AKey)
{
    for (const QString &item : AItems) {
        // An item without "=" is skipped. Only the first "=" splits, so a value may contain more
        // of them, and the first item with a matching name wins.
        const qsizetype eq = item.indexOf(u'=');
        if (eq < 0)
            continue;
        if (QStringView(item).left(eq).compare(AKey, Qt::CaseInsensitive) == 0)
            return item.mid(eq + 1);
    }
    return {};
}

// A hexadecimal field as a 64-bit count; missing, empty, malformed or too large gives 0.
qint64 HexField(const QString &AText)
{
    // Only hex digits pass the pattern, so a sign or a space gives 0. A value too large for qint64
    // fails toLongLong and also gives 0. For example, "1f" gives 31.
    static const QRegularExpression hexOnly(QStringLiteral("^[0-9A-Fa-f]+$"));
    if (!hexOnly.match(AText).hasMatch())
        return 0;
    bool ok = false;
    const qint64 value = AText.toLongLong(&ok, 16);
    return ok ? value : 0;
}

// The delimited-list split both texts use: strict at every delimiter (two in a row
// give an empty item, a trailing one a last empty item); an item that starts with a
// double quote runs to its closing quote, "" inside standing for one ".
QStringList SplitDelimitedStrict(const QString &AText, QChar ADelimiter)
{
    QStringList items;
    const QChar quote = u'"';
    qsizetype p = 0;
    const qsizetype n = AText.size();
    while (p < n) {
        QString item;
        if (AText[p] == quote) {
            ++p;
            while (p < n) {
                if (AText[p] == quote) {
                    // A doubled quote inside a quoted item stands for one literal quote: "a""b"
                    // gives a"b.
                    if (p + 1 < n && AText[p + 1] == quote) {
                        item += quote;
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                item += AText[p++];
            }
        } else {
            const qsizetype start = p;
            while (p < n && AText[p] != ADelimiter)
                ++p;
            item = AText.mid(start, p - start);
        }
        items << item;
        // Text after a closing quote that is not a delimiter starts the next item: "a"b&c splits
        // into a, b and c.
        if (p < n && AText[p] == ADelimiter) {
            ++p;
            // A delimiter at the very end adds an empty last item, so "a&" gives a and an empty
            // item. Empty text gives no items at all.
            if (p == n)
                items << QString();
        }
    }
    return items;
}

} // namespace

TTavroTokenAnalysis::TTavroTokenAnalysis(const QString &AOauthResult)
{
    // For example, "x?a=1&b=2?y" keeps "a=1&b=2". Without any "?" the whole text is taken as the
    // query.
    const qsizetype q = AOauthResult.indexOf(u'?');
    if (q < 0) {
        FRawData = AOauthResult;
    } else {
        const qsizetype q2 = AOauthResult.indexOf(u'?', q + 1);
        FRawData = AOauthResult.mid(q + 1, q2 < 0 ? -1 : q2 - q - 1);
    }
    FOAuthResultDataList = SplitDelimitedStrict(FRawData, u'&');
    // This must follow the first split, because Token() reads FOAuthResultDataList.
    FTokenDataList = SplitDelimitedStrict(Token(), u':');
}

QString TTavroTokenAnalysis::GetTokenItem(const QString &AKey) const
{
    return FindItem(FTokenDataList, AKey);
}

QString TTavroTokenAnalysis::GetOAuthItem(const QString &AKey) const
{
    return FindItem(FOAuthResultDataList, AKey);
}

QString TTavroTokenAnalysis::Token() const
{
    return GetOAuthItem(QStringLiteral("oauth_token"));
}

QString TTavroTokenAnalysis::NoteStoreUrl() const
{
    return GetOAuthItem(QStringLiteral("edam_noteStoreUrl"));
}

QString TTavroTokenAnalysis::WebApiUrlPrefix() const
{
    return GetOAuthItem(QStringLiteral("edam_webApiUrlPrefix"));
}

QString TTavroTokenAnalysis::Shard() const
{
    const QString shard = GetOAuthItem(QStringLiteral("edam_shard"));
    return shard.isEmpty() ? GetTokenItem(QStringLiteral("S")) : shard;
}

QString TTavroTokenAnalysis::UserId() const
{
    const QString userId = GetOAuthItem(QStringLiteral("edam_userId"));
    if (!userId.isEmpty())
        return userId;
    const qint64 fromToken = HexField(GetTokenItem(QStringLiteral("U")));
    // HexField gives 0 both for a malformed field and for a literal zero, and either way the
    // result is empty.
    return fromToken > 0 ? QString::number(fromToken) : QString();
}

QDateTime TTavroTokenAnalysis::CreateTime(bool UTC) const
{
    return EdamTimeToDateTime(HexField(GetTokenItem(QStringLiteral("C"))), UTC);
}

QDateTime TTavroTokenAnalysis::ExpirationTime(bool UTC) const
{
    return EdamTimeToDateTime(HexField(GetTokenItem(QStringLiteral("E"))), UTC);
}

QDateTime TTavroTokenAnalysis::LocalExpirationTime()
{
    if (!FLocalExpirationTime)
        FLocalExpirationTime = ExpirationTime(false);
    return *FLocalExpirationTime;
}
