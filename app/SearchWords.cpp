/*
 * Turns search-box text into search words, builds stack searches and clamps page sizes. It also
 * keeps two small stores: a newest-first search history that is stepped through without regard to
 * case, and word shortcuts numbered by digit. MainKeyboardDigit maps a key press to the digit
 * row's 1 to 9, so shortcut keys work whatever shift made of them.
 */
#include "SearchWords.h"

#include <QKeyEvent>

#include <algorithm>

namespace {

bool IsTrimmed(QChar C)
{
    const char16_t u = C.unicode();
    return u == 0x20 || u == 0x3000 || u == '\t' || u == '\n' || u == '\r';
}

int IndexOfWords(const QStringList &AHistory, const QString &AWords)
{
    for (int i = 0; i < AHistory.size(); ++i)
        if (AHistory[i].compare(AWords, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Only plain blanks count, so an empty string is blank while a tab makes the words non-blank.
bool IsBlank(const QString &AWords)
{
    for (QChar c : AWords)
        if (c != QLatin1Char(' '))
            return false;
    return true;
}

} // namespace

QString CleanSearchWords(const QString &AText)
{
    qsizetype begin = 0, end = AText.size();
    while (begin < end && IsTrimmed(AText[begin]))
        ++begin;
    // Example: "\t a\tb \r\n" trims to "a\tb", then the loop below drops the inner tab, giving
    // "ab"; inner ideographic spaces stay.
    while (end > begin && IsTrimmed(AText[end - 1]))
        --end;
    QString result;
    result.reserve(end - begin);
    for (qsizetype i = begin; i < end; ++i)
        if (AText[i].unicode() >= 0x20)
            result += AText[i];
    return result;
}

QString StackSearchWords(const QString &AStack, const QString &AWords)
{
    QString name = AStack;
    bool quote = false;
    for (QChar c : name)
        if (c.isSpace() || c == QLatin1Char('"'))
            quote = true;
    // Example: a stack named My "A" box holds both a blank and a quote, so the result is stack:"My
    // A box" followed by a blank and the words.
    if (quote) {
        // The grammar has no escape for a quote inside a quoted term.
        name.remove(QLatin1Char('"'));
        name = QLatin1Char('"') + name + QLatin1Char('"');
    }
    return QStringLiteral("stack:") + name + QLatin1Char(' ') + AWords;
}

qint32 ClampPageSize(qint32 ASize)
{
    // Example: 0 gives 1 and 300 gives 250.
    return std::clamp<qint32>(ASize, 1, 250);
}

void AddSearchHistory(QStringList &AHistory, const QString &AWords)
{
    if (IsBlank(AWords))
        return;
    // A repeat that differs only in case moves to the front in its new spelling: ["b", "A"] plus
    // "a" gives ["a", "b"].
    const int index = IndexOfWords(AHistory, AWords);
    if (index >= 0)
        AHistory.removeAt(index);
    AHistory.prepend(AWords);
}

QString SearchHistoryOlder(const QStringList &AHistory, const QString &AWords)
{
    if (AHistory.isEmpty())
        return {};
    // Blank words step into the history at its newest entry; unknown words or the oldest entry
    // give an empty string.
    if (IsBlank(AWords))
        return AHistory.first();
    const int index = IndexOfWords(AHistory, AWords);
    if (index >= 0 && index < AHistory.size() - 1)
        return AHistory[index + 1];
    return {};
}

QString SearchHistoryNewer(const QStringList &AHistory, const QString &AWords)
{
    if (AHistory.isEmpty() || IsBlank(AWords))
        return {};
    const int index = IndexOfWords(AHistory, AWords);
    // From the newest entry, or from words not in the history, the result is empty.
    if (index > 0)
        return AHistory[index - 1];
    return {};
}

bool SetWordsShortcut(TWordsShortcutList &AList, int ADigit, const QString &AWords)
{
    if (ADigit < 0 || ADigit > 9)
        return false;
    // Searching from the end updates the last entry with this digit; only a digit not yet listed
    // appends a new entry.
    for (qsizetype i = AList.shortcuts.size() - 1; i >= 0; --i) {
        if (AList.shortcuts[i].number == ADigit) {
            AList.shortcuts[i].words = AWords;
            return true;
        }
    }
    AList.shortcuts.append(TWordsShortcut{ADigit, AWords});
    return true;
}

bool GetWordsShortcut(const TWordsShortcutList &AList, int ADigit, QString &AWords)
{
    if (ADigit < 0 || ADigit > 9)
        return false;
    for (qsizetype i = AList.shortcuts.size() - 1; i >= 0; --i) {
        if (AList.shortcuts[i].number == ADigit) {
            AWords = AList.shortcuts[i].words;
            return true;
        }
    }
    return false;
}

int MainKeyboardDigit(const QKeyEvent &AEvent)
{
    if (AEvent.modifiers() & Qt::KeypadModifier)
        return -1;
    // X11 and Wayland key codes of the digit row: 10 is "1" ... 18 is "9".
    const quint32 scan = AEvent.nativeScanCode();
    // Example: scan code 12 gives 3; every other non-zero code gives -1, so this function never
    // returns 0.
    if (scan >= 10 && scan <= 18)
        return int(scan) - 9;
    if (scan != 0)
        return -1;
    // Synthetic events carry no key code: the key, or its shifted symbol on a US layout.
    const int key = AEvent.key();
    if (key >= Qt::Key_1 && key <= Qt::Key_9)
        return key - Qt::Key_0;
    static const int shifted[] = {Qt::Key_Exclam,    Qt::Key_At,        Qt::Key_NumberSign,
                                  Qt::Key_Dollar,    Qt::Key_Percent,   Qt::Key_AsciiCircum,
                                  Qt::Key_Ampersand, Qt::Key_Asterisk,  Qt::Key_ParenLeft};
    // The table is in digit order, so Key_At at position 1 gives 2.
    for (int i = 0; i < 9; ++i)
        if (key == shifted[i])
            return i + 1;
    return -1;
}
