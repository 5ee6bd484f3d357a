// Inline text of the CommonMark dialect: runs that cmark-gfm would read again and again are
// bounded with backslashes that leave its HTML as it was; everything else reaches it as written.
#include "CmarkLibrary.h"
#include "evernote/CmarkInlines.h"
#include "evernote/NoteEnml.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <iterator>

namespace {

// The shapes, each repeated within one paragraph.
const char *const Shapes[] = {"a <!A ", "a <? ", "a <![CDATA[ ", "![[]()"};

class OrdinaryInlineTest : public ::testing::TestWithParam<TTextCase> {};

INSTANTIATE_TEST_SUITE_P(
    Inlines, OrdinaryInlineTest,
    ::testing::Values(
        TTextCase{"Declarations", "a <!DOCTYPE html> b <!A x\nc <? d ?> e <![CDATA[ f ]]> <!A y\n"},
        TTextCase{"FewOpeners", QByteArray("text <!A x ").repeated(5) + "\n\n" + QByteArray("<? y ").repeated(5)},
        TTextCase{"Images", "![a](b.png) ![c [d](e) ![f\n\n![[]()![[]()\n"},
        TTextCase{"Blocks", "<!A x\n\n    <? code\n\n```\n<![CDATA[\n```\n"}),
    [](const ::testing::TestParamInfo<TTextCase> &AInfo) { return std::string(AInfo.param.Name); });

// Fragments of generated paragraphs: the shapes, what ends them, and what may hide them from
// the library's inline reading (code spans, escapes, raw HTML, autolinks, link destinations).
const char *const Fragments[] = {
    "a <!A ", "a <!A ", "a <? ", "a <? ", "<![CDATA[ ", "![", "![", "[]()", "![[]()", "[x](", "](<", "<", ">", "?>",
    "?" "?>", "]]>", "]]]>", "]", "[", "(", ")", "`", "``", "\\", "\\\\", "\n", "\n> ", "\n- ", "\n\n", "*", "_", "~~",
    "\"", "'", " ", "x", "<a b=c", "<http://a", "b@c.d>", "<!--", "-->", "&lt;", "![^", "\n# ", "|", "\n-|-\n", "\r\n"};

QByteArray GeneratedDocument(QRandomGenerator &ARandom)
{
    // Few kinds of fragment, repeated: enough for a bound in many documents.
    const int kinds = ARandom.bounded(2, 6);
    std::vector<const char *> chosen;
    for (int i = 0; i < kinds; ++i)
        chosen.push_back(Fragments[ARandom.bounded(int(std::size(Fragments)))]);
    chosen.push_back(Shapes[ARandom.bounded(int(std::size(Shapes)))]);
    QByteArray text;
    const int parts = ARandom.bounded(20, 400);
    for (int part = 0; part < parts; ++part)
        text += ARandom.bounded(3) == 0 ? chosen.back() : chosen[size_t(ARandom.bounded(int(chosen.size())))];
    return text;
}

} // namespace

TEST_P(OrdinaryInlineTest, ReachesTheLibraryAsWritten)
{
    const QByteArray &text = GetParam().Text;
    EXPECT_EQ(BoundCmarkInlines(text), text);
}

// Each shape, in paragraphs at the top, in quotes, list items and headings, with ordinary text
// around: bounded, and the library's HTML as without the bound.
TEST(CmarkInlinesTest, ShapesAreBoundedWithTheSameHtml)
{
    for (const char *shape : Shapes) {
        const QByteArray run = QByteArray(shape).repeated(2000);
        const struct {
            const char *Name;
            QByteArray Text;
        } cases[] = {
            {"paragraph", "intro *text*\n\n" + run + "\n\nafter <b>bold</b>\n"},
            {"lines", QByteArray(shape).repeated(20).append('\n').repeated(100)},
            {"quote", Nested(QByteArray(shape).repeated(20).append('\n').repeated(100), "> ", "> ")},
            {"list item", Nested(QByteArray(shape).repeated(20).append('\n').repeated(100), "- ", "  ")},
            {"heading", "# " + run + "\n"},
            {"emphasis", "*" + run + "*"},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(shape) + " in " + c.Name);
            const QByteArray bounded = BoundCmarkInlines(c.Text);
            EXPECT_NE(bounded, c.Text);
            EXPECT_EQ(LibraryHtml(bounded), LibraryHtml(c.Text));
        }
    }
    // The whole conversion takes the bound.
    const QByteArray run = QByteArray("a <? ").repeated(2000);
    EXPECT_EQ(MarkdownToHtml(QString::fromUtf8(run), TMarkdownDialect::CommonMark).toUtf8(), LibraryHtml(run));
}

// Where an end comes after all, or the openers are hidden from the inline reading, or a link
// reference could read the backslash, the text stays as it is.
TEST(CmarkInlinesTest, OpenersTheLibraryReadsOnceStay)
{
    const QByteArray run = QByteArray("a <!A ").repeated(2000);
    for (const QByteArray &text : {run + ">", "`" + run + "`", QByteArray("<!-- ") + run + " -->",
                                   "```\n" + run + "\n```\n", "[r]: /u\n\n" + run, "    " + run,
                                   QByteArray("<? ").repeated(2000) + "?>", QByteArray("![").repeated(3000) +
                                                                                QByteArray("]").repeated(3000)}) {
        SCOPED_TRACE(text.left(12).toStdString());
        EXPECT_EQ(BoundCmarkInlines(text), text);
    }
}

// A "<" that could start a link's destination, or where the reading of a pointed destination
// stops, keeps its meaning: the other openers are bounded around it.
TEST(CmarkInlinesTest, DestinationsKeepTheirOpeners)
{
    for (const QByteArray &text : {"[a](<!A x) " + QByteArray("b <!A ").repeated(2000),
                                   "[a](<x <? y>) " + QByteArray("b <? ").repeated(2000),
                                   "[a](\t<? \"t\") " + QByteArray("b <? ").repeated(2000)}) {
        SCOPED_TRACE(text.left(12).toStdString());
        const QByteArray bounded = BoundCmarkInlines(text);
        EXPECT_NE(bounded, text);
        EXPECT_TRUE(bounded.startsWith(text.left(8)));
        EXPECT_EQ(LibraryHtml(bounded), LibraryHtml(text));
    }
}

// The library alone against the bound and the library, over generated documents of the shapes
// among the fragments that end or hide them.
TEST(CmarkInlinesTest, GeneratedDocumentsKeepTheLibrarysHtml)
{
    QRandomGenerator random(54);
    int bounded = 0;
    for (int i = 0; i < 3000; ++i) {
        const QByteArray text = GeneratedDocument(random);
        const QByteArray input = BoundCmarkInlines(text);
        bounded += input != text;
        ASSERT_EQ(LibraryHtml(input), LibraryHtml(text)) << text.toStdString();
    }
    EXPECT_GT(bounded, 300);
}
