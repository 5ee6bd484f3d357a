// The guard before Discount: ordinary texts convert exactly as without it, and runs of
// openers that Discount would follow to the paragraph's end are taken out of its way with
// the same HTML as result.
#include "evernote/DiscountGuard.h"
#include "evernote/NoteEnml.h"

#include <gtest/gtest.h>

namespace {

QByteArray Guarded(const QByteArray &AText)
{
    return RestoreDiscountOutput(ClassicDiscountHtml(GuardDiscountInput(AText)));
}

QByteArray Times(const QByteArray &AText, int ACount)
{
    return AText.repeated(ACount);
}

} // namespace

TEST(DiscountGuardTest, OrdinaryTextsConvertAsWithoutTheGuard)
{
    const QByteArray long64 = Times("word ", 20);
    const QByteArray texts[] = {
        "# Heading\n\nSome *emphasis*, **strong** and `code <b> & c` text.\n\nSetext\n======\n",
        "A [link](https://e.example/a?b=1&c=2 \"title\"), an ![image](pic.png), a [reference][r] and [r].\n\n"
        "[r]: https://r.example/ \"Ref\"\n",
        "Automatic <https://auto.example/x> and <mail@e.example> and <mailto:me@e.example>.\n",
        "Raw <b>bold</b>, <span title=\"a < b\">span</span>, <br/> and <!-- a comment --> inline.\n",
        "<div>\nA block with a < b and c > d\n</div>\n\nAfter.\n",
        "a < b, x<y, 1 <= 2, a <- b -> c, <> and < > and \\< and \\\\<b>\n",
        "> quoted <b\n> still quoted > here\n\n- item [one]\n- item (two)\n  1. nested [x] not a box\n",
        "    indented code with <tags> and [brackets](\n\nAfter the code.\n",
        "An open [bracket, an open ( paren, a lone ] and [x] with a [y](url).\n",
        "Brackets [a [b] c](u) and [a](u (v)) and [escaped \\[ bracket](u).\n",
        "Hard  \nbreak, --- dashes, * * *\n\n***\n\n1. one\n2. two\n",
        "Long: <" + long64 + "\n\nAnd `<" + long64 + "` in code and [x](http://e.example/<" + long64.trimmed() + ")\n",
        "[" + long64 + "\n\n<" + long64 + "> and <a " + long64 + "\n",
        // Discount drops the backslash of "\<" at a heading's end, before its closing "#"s.
        "# Heading \\<" + Times("#", 100) + "\n",
    };
    for (const QByteArray &text : texts)
        EXPECT_EQ(Guarded(text), ClassicDiscountHtml(text)) << text.toStdString();
}

TEST(DiscountGuardTest, RunsOfOpenersAreTakenOutOfDiscountsWay)
{
    const struct {
        QByteArray Text;
        QByteArray Defused; // what reaches Discount only within the last 64 characters
    } cases[] = {
        {Times("<", 3000), "<"},
        {Times("[x](", 800), "]("},
        {Times("<a href=", 400), "<"},
        {Times("[", 3000), "["},
        {Times("![x](", 600), "]("},
        {Times("<!--", 800), "<"},
        {Times("\\<", 1500), "<"},
        {Times("<mailto:", 400), "<"},
        {Times("<http:", 500), "<"},
        {"`" + Times("<", 500) + "` [x](http://e.example/" + Times("\\<", 200) + " " + Times("[x](", 200), "]("},
        {"> quoted " + Times("<a href=", 100) + "\n> " + Times("<a href=", 100) + "\n", "<"},
        {"- " + Times("<", 300) + "\n- " + Times("[", 300) + "\n", "<"},
        // Tabs after a mark keep their columns.
        {"    code " + Times("<", 100) + "\tcolumn\n", "<"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Text.left(40).toStdString());
        // What is left, Discount looks at no further than the text's end, a few characters on.
        EXPECT_LE(GuardDiscountInput(c.Text).count(c.Defused), 64);
        EXPECT_EQ(Guarded(c.Text), ClassicDiscountHtml(c.Text));
    }
}

TEST(DiscountGuardTest, CharactersThatDiscountDropsOrThatStandForMarksAreLeftOut)
{
    EXPECT_EQ(GuardDiscountInput("a\x01" "b\r\nc\x0b\x0c" "d\x7f"), "ab\ncd\x7f");
    EXPECT_EQ(Guarded("a\xEF\xBF\xBF" "b\xEF\xBF\xBE" "c"), "<p>abc</p>");
    EXPECT_EQ(RestoreDiscountOutput("keep %EF%BF%BD and \xEF\xBF\xBD"), "keep %EF%BF%BD and \xEF\xBF\xBD");
}

TEST(DiscountGuardTest, LargeTextsKeepEveryCharacter)
{
    const QString text = QString(200000, u'<') + QStringLiteral("\n\n") + QString::fromLatin1(Times("[x](", 50000)) +
                         QStringLiteral("\n\n") + QString::fromLatin1(Times("<a href=", 25000));
    const QString body = ContentToEnmlBody(text, TMarkdownDialect::DaringFireball);
    EXPECT_EQ(body.count(QStringLiteral("&lt;")), 200000 + 25000);
    EXPECT_EQ(body.count(QStringLiteral("[x](")), 50000);
    EXPECT_EQ(body.count(QStringLiteral("a href=")), 25000);
}
