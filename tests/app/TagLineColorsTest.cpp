#include "app/notes/TagColorList.h"
#include "app/notes/TagLineColors.h"

#include <gtest/gtest.h>

namespace {
constexpr TColor kRed = 0x0000FF;
constexpr TColor kBlue = 0xFF0000;

std::function<QColor(const QString &)> ColorsOf(QList<TTagColor> AColors)
{
    return [AColors](const QString &AName) { return LookupTagColor(AColors, AName); };
}
} // namespace

TEST(TagLineColorsTest, WholeTagsTakeTheirColourAndTheEarlierEntryWins)
{
    const QList<TTagColor> colors = {{"B", kRed}, {"a b", kBlue}, {"b", kBlue}, {"sys", -16}};
    const QString line = QStringLiteral("ab,\"a b\",b,sys");
    const QList<TTagColorSpan> spans = TagColorSpans(line, ColorsOf(colors));
    ASSERT_EQ(spans.size(), 2);
    EXPECT_EQ(spans[0], (TTagColorSpan{3, 5, QColor(0, 0, 255)}));
    // "b" takes the colour of the first entry by the case rule, "B".
    EXPECT_EQ(spans[1], (TTagColorSpan{9, 1, QColor(255, 0, 0)}));
    EXPECT_TRUE(TagColorSpans("", ColorsOf(colors)).isEmpty());
}

TEST(TagLineColorsTest, QuotedNamesWithCommasAndQuotes)
{
    const QString line = QStringLiteral("x,\"a,\"\"q\"\"\"");
    const auto spans = TagColorSpans(line, ColorsOf({{"a,\"q\"", kRed}}));
    ASSERT_EQ(spans.size(), 1);
    EXPECT_EQ(spans[0].Start, 2);
    EXPECT_EQ(spans[0].Length, line.size() - 2);
}
