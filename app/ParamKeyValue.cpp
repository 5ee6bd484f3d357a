/*
 * Answers switch look-ups on a list of words, either the process's own arguments or a list handed
 * in. Every comparison goes through SameTextAscii or StartsTextAscii, which fold only the letters
 * A to Z. IndexOfKey finds the first word that equals a key exactly, and KeyNextValue and
 * KeyNextValues read the words that follow it.
 */
#include "ParamKeyValue.h"

#include <QCoreApplication>

namespace {

// Only A to Z are lowered. For example, 'Q' (0x51) gains 0x20 and becomes 'q' (0x71), while 'Ü'
// and every other code unit come back unchanged.
char16_t FoldAscii(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? char16_t(c + (u'a' - u'A')) : c;
}

} // namespace

// mid(1) drops the program path, which is the first argument. With no further arguments the list
// is empty.
TParamKeyValue::TParamKeyValue()
    : FKeyValueList(QCoreApplication::arguments().mid(1))
{
}

TParamKeyValue::TParamKeyValue(const QStringList &AKeyValueList)
    : FKeyValueList(AKeyValueList)
{
}

bool TParamKeyValue::SameTextAscii(QStringView A, QStringView B)
{
    // Folding keeps one code unit per character, so texts of different lengths can never match.
    if (A.size() != B.size())
        return false;
    for (qsizetype i = 0; i < A.size(); ++i)
        if (FoldAscii(A[i].unicode()) != FoldAscii(B[i].unicode()))
            return false;
    return true;
}

bool TParamKeyValue::StartsTextAscii(QStringView AText, QStringView AHeader)
{
    // An empty header matches every word.
    return AText.size() >= AHeader.size() && SameTextAscii(AText.left(AHeader.size()), AHeader);
}

qsizetype TParamKeyValue::IndexOfKey(const QString &AKey) const
{
    // The first match wins, so a repeated key later in the list is never found.
    for (qsizetype i = 0; i < FKeyValueList.size(); ++i)
        if (SameTextAscii(FKeyValueList[i], AKey))
            return i;
    return -1;
}

bool TParamKeyValue::KeyExists(const QString &AKey, bool AIsHeader) const
{
    if (!AIsHeader)
        return IndexOfKey(AKey) >= 0;
    for (const QString &word : FKeyValueList)
        if (StartsTextAscii(word, AKey))
            return true;
    return false;
}

QString TParamKeyValue::KeyValue(const QString &AKey, const QString &ADefaultValue,
                                 const QString &ADelimiter) const
{
    // For example, AKey "/lang" with ADelimiter "=" finds the word "/LANG=de" and returns "de".
    const QString header = AKey + ADelimiter;
    for (const QString &word : FKeyValueList)
        if (StartsTextAscii(word, header))
            return word.mid(header.size());
    return ADefaultValue;
}

QString TParamKeyValue::KeyNextValue(const QString &AKey) const
{
    const qsizetype i = IndexOfKey(AKey);
    // A key that is the last word gives the same empty result as a missing key.
    if (i < 0 || i + 1 >= FKeyValueList.size())
        return QString();
    return FKeyValueList[i + 1];
}

QStringList TParamKeyValue::KeyNextValues(const QString &AKey, const QString &AStopKeyHeader) const
{
    QStringList result;
    const qsizetype i = IndexOfKey(AKey);
    if (i < 0)
        return result;
    // An empty AStopKeyHeader matches every word, so the result is then empty.
    for (qsizetype j = i + 1; j < FKeyValueList.size(); ++j) {
        if (StartsTextAscii(FKeyValueList[j], AStopKeyHeader))
            break;
        result.append(FKeyValueList[j]);
    }
    return result;
}
