/*
 * Reads a new-note command line split into words. Switches are found by a case-insensitive match
 * of the whole word, and the files are the words after the first "/a" up to the first word that
 * passes IsNoteSwitchWord. Only when "/n" is present are those files, and the one word after "/s",
 * rewritten as cleaned absolute paths.
 */
#include "NoteCommandLine.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace {

// Compares case-insensitively for ASCII letters only, by adding 32 to 'A'..'Z'; "/A" matches "/a",
// but any other character must be the same code unit.
bool IsKey(const QString &AWord, const QString &AKey)
{
    if (AWord.size() != AKey.size())
        return false;
    for (qsizetype i = 0; i < AWord.size(); ++i) {
        const char16_t a = AWord[i].unicode(), b = AKey[i].unicode();
        const auto lower = [](char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; };
        if (lower(a) != lower(b))
            return false;
    }
    return true;
}

qsizetype IndexOfKey(const QStringList &AWords, const QString &AKey)
{
    for (qsizetype i = 0; i < AWords.size(); ++i)
        if (IsKey(AWords[i], AKey))
            return i;
    return -1;
}

} // namespace

bool IsNoteSwitchWord(const QString &AWord)
{
    static const QRegularExpression switchWord(QStringLiteral("^/[A-Za-z]+(=.*)?$"));
    // "/home" fits the pattern, but if it names an existing file it is a path; a folder is not a
    // file, so a folder name ends the list.
    return switchWord.match(AWord).hasMatch() && !QFileInfo(AWord).isFile();
}

QStringList NoteFileArguments(const QStringList &AWords)
{
    QStringList files;
    const qsizetype key = IndexOfKey(AWords, QStringLiteral("/a"));
    if (key < 0)
        return files;
    for (qsizetype i = key + 1; i < AWords.size() && !IsNoteSwitchWord(AWords[i]); ++i)
        files << AWords[i];
    return files;
}

QStringList AbsoluteNotePaths(const QStringList &AArguments, const QString &AWorkingDir)
{
    if (IndexOfKey(AArguments, QStringLiteral("/n")) < 0)
        return AArguments;
    const QDir base(AWorkingDir);
    const auto absolute = [&](const QString &APath) {
        // Empty words stay empty. The others are resolved against AWorkingDir and cleaned, so
        // "x/../n.txt" in "/w" becomes "/w/n.txt".
        return APath.isEmpty() ? APath : QDir::cleanPath(base.absoluteFilePath(APath));
    };
    QStringList result = AArguments;
    if (const qsizetype files = IndexOfKey(result, QStringLiteral("/a")); files >= 0)
        for (qsizetype i = files + 1; i < result.size() && !IsNoteSwitchWord(result[i]); ++i)
            result[i] = absolute(result[i]);
    // Only the first "/s" counts, and only when a word follows it.
    if (const qsizetype text = IndexOfKey(result, QStringLiteral("/s")); text >= 0 && text + 1 < result.size())
        result[text + 1] = absolute(result[text + 1]);
    return result;
}
