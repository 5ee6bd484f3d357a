/*
 * Finds the longest line a paste or typed text would make in the note editor, in one pass. It
 * counts "\n", "\r" and U+2029 as line ends.
 */
#include "NoteEditLines.h"

#include <algorithm>

qsizetype NoteEditLineMaxChars()
{
    return 64 * 1024;
}

qsizetype LongestLine(QStringView AText, qsizetype AHead, qsizetype ATail)
{
    qsizetype longest = 0;
    qsizetype start = 0;
    qsizetype head = AHead;
    for (qsizetype i = 0; i < AText.size(); ++i) {
        const char16_t c = AText[i].unicode();
        if (c == u'\n' || c == u'\r' || c == u'\x2029') {
            longest = std::max(longest, head + i - start);
            head = 0;
            start = i + 1;
        }
    }
    // The last line gets ATail, and also AHead when there is no break. For example, "ab" with
    // AHead 3 and ATail 2 gives 7.
    return std::max(longest, head + AText.size() - start + ATail);
}
