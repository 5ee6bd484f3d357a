// The longest line of a text, as the new-note editor will hold it: lines end where the
// editor's document ends them, and a text put into a line joins that line's two ends.
#include "app/notes/NoteEditLines.h"

#include <QString>

#include <gtest/gtest.h>

TEST(NoteEditLinesTest, LongestLineCountsWhatTheEditorHoldsAsOneLine)
{
    struct Case {
        QString Text;
        qsizetype Head, Tail, Longest;
    };
    const QString separators = QStringLiteral("ab\rc\u2029de");
    const std::vector<Case> cases{
        {"", 0, 0, 0},
        {"", 3, 4, 7},
        {"abc", 0, 0, 3},
        {"abc", 2, 5, 10},
        {"a\nbcd\nef", 0, 0, 3},
        // The head joins only the first line, the tail only the last.
        {"a\nbcd\nef", 3, 0, 4},
        {"a\nbcd\nef", 0, 2, 4},
        {"abc\n", 0, 9, 9},
        {"\nabc", 9, 0, 9},
        {"ab\r\ncd", 0, 0, 2},
        {separators, 0, 0, 2},
        // A line separator (Shift+Enter) breaks a line on screen but not the editor's line.
        {QStringLiteral("ab\u2028cd"), 0, 0, 5},
        // UTF-16 code units: a character outside the basic plane counts twice.
        {QStringLiteral("\U0001F600x"), 0, 0, 3},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LongestLine(c.Text, c.Head, c.Tail), c.Longest)
            << c.Text.toStdString() << " head " << c.Head << " tail " << c.Tail;
}
