#pragma once

#include <QString>
#include <QStringList>

// The word list of a command line or of handed-over lines, with look-ups of switches
// and their values. Words compare as the classic command-line switches do: the ASCII
// letters A to Z without regard to case, every other character by code unit (so "/Ü"
// and "/ü" differ, unlike Qt's case folding).
class TParamKeyValue {
public:
    // The process's own arguments after the program path.
    TParamKeyValue();
    explicit TParamKeyValue(const QStringList &AKeyValueList);

    const QStringList &Items() const { return FKeyValueList; }

    // Some word equals AKey; with AIsHeader, some word begins with AKey.
    bool KeyExists(const QString &AKey, bool AIsHeader) const;
    // The rest of the first word that begins with AKey + ADelimiter, else ADefaultValue.
    QString KeyValue(const QString &AKey, const QString &ADefaultValue, const QString &ADelimiter) const;
    // The word right after the first word equal to AKey, whatever it is; empty when none.
    QString KeyNextValue(const QString &AKey) const;
    // The words after the first word equal to AKey, up to the next word that begins
    // with AStopKeyHeader.
    QStringList KeyNextValues(const QString &AKey, const QString &AStopKeyHeader) const;

    static bool SameTextAscii(QStringView A, QStringView B);
    static bool StartsTextAscii(QStringView AText, QStringView AHeader);

private:
    qsizetype IndexOfKey(const QString &AKey) const;

    QStringList FKeyValueList;
};
