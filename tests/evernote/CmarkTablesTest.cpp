// Tables of the CommonMark dialect: ordinary ones reach cmark-gfm as written; padded cells,
// wide tables and wide rows are bounded as the library's later releases bound them.
#include "CmarkLibrary.h"
#include "evernote/CmarkTables.h"
#include "evernote/NoteEnml.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

namespace {

QString Html(const QByteArray &AText)
{
    return MarkdownToHtml(QString::fromUtf8(AText), TMarkdownDialect::CommonMark);
}

// A header of AColumns cells with pipes at both ends, its delimiter row and ALines lines "x".
QByteArray PaddedTable(int AColumns, int ALines)
{
    return '|' + QByteArray("a|").repeated(AColumns) + "\n|" + QByteArray("-|").repeated(AColumns) + '\n' +
           QByteArray("x\n").repeated(ALines);
}

class OrdinaryTableTest : public ::testing::TestWithParam<TTextCase> {};

INSTANTIATE_TEST_SUITE_P(
    Tables, OrdinaryTableTest,
    ::testing::Values(
        TTextCase{"Aligned", "| a | b | c |\n|:--|:-:|--:|\n| 1 | 2 | 3 |\n| 4 |\n| 5 | 6 | 7 | 8 |\n"},
        TTextCase{"NoOuterPipes", "a | b\n--- | ---\n1 | 2\n3\n"},
        TTextCase{"EscapedPipes", "| a \\| b | c |\n|---|---|\n| x \\\\| y | \\| |\n"},
        TTextCase{"CodeSpanPipes", "| `a|b` | c |\n|-|-|\n| `d \\| e` | `f|g|h` |\n"},
        TTextCase{"Inlines", "| **b** | [l](http://x/) |\n|-|-|\n| ~~s~~ | <b>h</b> |\n| ![i](p.png) | &amp; |\n"},
        TTextCase{"ParagraphBefore", "intro line\nmore | text\n| a | b |\n|---|---|\n| 1 | 2 |\n"},
        TTextCase{"EndedByBlankLine", "a|b\n-|-\n1\n\nafter\n"},
        TTextCase{"EndedByBlocks", "a|b\n-|-\n1\n# h\na|b\n-|-\n> q\na|b\n-|-\n- i\na|b\n-|-\n***\n    code|x\n"},
        TTextCase{"InQuote", "> | a | b |\n> |---|---|\n> | 1 | 2 |\n> 3\nlazy|text\n"},
        TTextCase{"InListItems", "- | a | b |\n  |---|---|\n  | 1 | 2 |\n- next\n\n1. x|y\n   -|-\n   z\n2. w\n"},
        TTextCase{"Nested", "> - a|b\n>   -|-\n>   c\n> > d|e\n> > :-|-:\n> > f|g|h\n"},
        TTextCase{"HeaderMismatch", "a|b|c\n-|-\nx|y\n-|-\nz\n"},
        TTextCase{"SetextAndBreaks", "a|b\n---\n\nc|d\n- -|-\n\n***\n"},
        TTextCase{"CodeAndHtml", "```\na|b\n-|-\n```\n\n<div>\na|b\n-|-\n</div>\n\n    a|b\n    -|-\n"},
        TTextCase{"LineEndings", "a|b\r\n-|-\r\nc|d\r\ne|f\rg\r"},
        TTextCase{"Tabs", "-\ta|b\n\t-|-\n\tc\n\n>\ta|b\n>\t-|-\n"},
        TTextCase{"LazyDelimiter", "> a|b\n-|-\n"},
        TTextCase{"NoFinalLineEnding", "a|b\n-|-\nc"}),
    [](const ::testing::TestParamInfo<TTextCase> &AInfo) { return std::string(AInfo.param.Name); });

// Fragments of lines for generated documents: table parts, container marks and other blocks.
const char *const Fragments[] = {"a|b", "| a | b |", "-|-", "|:-|-:|", "---", "x", "`c|d`", "e \\| f", "|",
                                 "> ", "- ", "1. ", "  ", "    ", "```", "<div>", "# h", "", "a|b|c", "-|-|-"};

QByteArray GeneratedDocument(QRandomGenerator &ARandom)
{
    QByteArray text;
    const int lines = ARandom.bounded(1, 16);
    for (int line = 0; line < lines; ++line) {
        const int parts = ARandom.bounded(1, 4);
        for (int part = 0; part < parts; ++part)
            text += Fragments[ARandom.bounded(int(std::size(Fragments)))];
        text += ARandom.bounded(8) == 0 ? "\r\n" : "\n";
    }
    return text;
}

int TableRows(const QString &AHtml)
{
    return int(AHtml.count(QLatin1String("<tr>")));
}

} // namespace

TEST_P(OrdinaryTableTest, ReachesTheLibraryAsWritten)
{
    const QByteArray &text = GetParam().Text;
    EXPECT_EQ(BoundCmarkTables(text), text);
    EXPECT_EQ(Html(text).toUtf8(), LibraryHtml(text));
}

TEST(CmarkTablesTest, GeneratedDocumentsReachTheLibraryAsWritten)
{
    QRandomGenerator random(50);
    for (int i = 0; i < 3000; ++i) {
        const QByteArray text = GeneratedDocument(random);
        ASSERT_EQ(BoundCmarkTables(text), text) << text.toStdString();
        ASSERT_EQ(Html(text).toUtf8(), LibraryHtml(text)) << text.toStdString();
    }
}

// 1,025 columns: each line "x" pads 1,024 cells. After 512 lines the table holds exactly
// 0x80000 padded cells, which the bound still lets pass, so the 513th joins; the 514th does
// not, and it and the lines after it make a paragraph (as cmark-gfm 0.29.0.gfm.13 gives, but
// for the comment).
TEST(CmarkTablesTest, PaddedCellsEndTheTableAsLaterReleases)
{
    const QByteArray table = PaddedTable(1025, 520);
    // In a list item an empty comment ends the table, so that the list stays tight.
    const struct {
        const char *Name;
        QByteArray Text;
        const char *After;
    } cases[] = {
        {"top", table, "</table>\n<p>x\nx\nx\nx\nx\nx\nx</p>\n"},
        {"quote", Nested(table, "> ", "> "), "</table>\n<p>x\nx\nx\nx\nx\nx\nx</p>\n</blockquote>"},
        {"quotes", Nested(table, "> > ", "> > "), "</table>\n<p>x\nx\nx\nx\nx\nx\nx</p>\n</blockquote>"},
        {"quote in list", Nested(table, "- > ", "  > "),
         "</table>\n<!---->\n<p>x\nx\nx\nx\nx\nx\nx</p>\n</blockquote>"},
        {"list", Nested(table, "- ", "  "), "</table>\n<!---->\nx\nx\nx\nx\nx\nx\nx</li>"},
        {"list in quote", Nested(table, "> 1. ", ">    "), "</table>\n<!---->\nx\nx\nx\nx\nx\nx\nx</li>"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString html = Html(c.Text);
        EXPECT_EQ(TableRows(html), 1 + 513);
        EXPECT_EQ(html.count(QLatin1String("<th>")), 1025);
        EXPECT_EQ(html.count(QLatin1String("<td>x</td>")), 513);
        EXPECT_EQ(html.count(QLatin1String("<td></td>")), 513 * 1024);
        EXPECT_TRUE(html.contains(QLatin1String(c.After))) << html.right(200).toStdString();
    }
    // At the bound itself nothing changes.
    const QByteArray atBound = PaddedTable(1025, 513);
    EXPECT_EQ(BoundCmarkTables(atBound), atBound);
    EXPECT_EQ(TableRows(Html(PaddedTable(1025, 514))), 1 + 513);
}

// The 40 KB text that took the library gigabytes: a header of 4,000 columns over 12,000
// lines. 3,999 padded cells a line: the table takes 132 of them.
TEST(CmarkTablesTest, FortyKilobyteTableStaysSmall)
{
    const QByteArray text =
        QByteArray("a|").repeated(4000) + '\n' + QByteArray("-|").repeated(4000) + '\n' + QByteArray("a\n").repeated(12000);
    const QString html = Html(text);
    EXPECT_EQ(TableRows(html), 1 + 132);
    EXPECT_EQ(html.count(QLatin1String("<td")), 4000 * 132);
    EXPECT_TRUE(html.contains(QLatin1String("</table>\n<p>a\na\n")));
    EXPECT_LT(html.size(), 8 << 20);
}

// Tables that each stay below the bound add up: once the note holds more padded cells, a
// short row ends its table, and a full one does not.
TEST(CmarkTablesTest, PaddedCellsAreBoundedForTheWholeNote)
{
    const QByteArray first = PaddedTable(1025, 300);
    const QByteArray second = PaddedTable(1025, 300) + '|' + QByteArray("b|").repeated(1025) + '\n';
    const QString html = Html(first + "\n" + second);
    const qsizetype between = html.indexOf(QLatin1String("</table>"));
    ASSERT_GT(between, 0);
    EXPECT_EQ(TableRows(html.left(between)), 1 + 300);
    // 307,200 cells in the first table; the second takes lines while the note holds at most 0x80000.
    EXPECT_EQ(TableRows(html.mid(between)), 1 + 213);
}

// Once the note holds more padded cells than the bound, a full row still joins the open table:
// only a short one ends it.
TEST(CmarkTablesTest, FullRowsStayInTablesPastTheWholeNoteBound)
{
    // 513 rows of 1,024 padded cells each: past the bound for the note.
    const QByteArray first = PaddedTable(1025, 513);
    const QByteArray second = PaddedTable(1025, 0) + '|' + QByteArray("b|").repeated(1025) + "\nx\n";
    const QString html = Html(first + "\n" + second);
    const qsizetype between = html.indexOf(QLatin1String("</table>"));
    ASSERT_GT(between, 0);
    EXPECT_EQ(TableRows(html.left(between)), 1 + 513);
    const QString last = html.mid(between + 8);
    EXPECT_EQ(TableRows(last), 1 + 1);
    EXPECT_EQ(last.count(QLatin1String("<td>b</td>")), 1025);
    EXPECT_TRUE(last.endsWith(QLatin1String("</table>\n<p>x</p>\n"))) << last.right(60).toStdString();
}

// A paragraph line of more cells than the widest table makes the library read too much: a
// delimiter row under that paragraph stays text, as does a table that wide.
TEST(CmarkTablesTest, TablesUnderAWideParagraphLineStayText)
{
    const auto text = [](int ACells) {
        return QByteArray("c|").repeated(ACells) + "\na|b\n-|-\nd|e\n";
    };
    const QString html = Html(text(CmarkMaxTableColumns + 1));
    EXPECT_FALSE(html.contains(QLatin1String("<table")));
    EXPECT_TRUE(html.endsWith(QLatin1String("c|\na|b\n-|-\nd|e</p>\n"))) << html.right(40).toStdString();

    EXPECT_EQ(BoundCmarkTables(text(CmarkMaxTableColumns)), text(CmarkMaxTableColumns));
    EXPECT_EQ(TableRows(Html(text(CmarkMaxTableColumns))), 2);
}

TEST(CmarkTablesTest, TablesWiderThanTheBoundStayText)
{
    const QByteArray text = QByteArray("a|").repeated(CmarkMaxTableColumns + 1) + '\n' +
                            QByteArray("-|").repeated(CmarkMaxTableColumns + 1) + "\nb\n";
    const QString html = Html(text);
    EXPECT_FALSE(html.contains(QLatin1String("<table")));
    EXPECT_TRUE(html.startsWith(QLatin1String("<p>a|a|a|"))) << html.left(40).toStdString();
    EXPECT_TRUE(html.contains(QLatin1String("|a|\n-|-|"))) << "the delimiter row shows as written";
    EXPECT_TRUE(html.endsWith(QLatin1String("-|-|\nb</p>\n")));

    const QByteArray widest = QByteArray("a|").repeated(CmarkMaxTableColumns) + '\n' +
                              QByteArray("-|").repeated(CmarkMaxTableColumns) + "\nb\n";
    EXPECT_EQ(BoundCmarkTables(widest), widest);
}

// The library drops a row's cells beyond the table's width: they are left out before it reads
// them. A line of more cells than the library counts is no row, as there.
TEST(CmarkTablesTest, WideRowsConvertAsTheLibraryConvertsThem)
{
    for (const QByteArray &text : {QByteArray("a|b\n-|-\n") + QByteArray("c|").repeated(6000) + "\nd\n",
                                   QByteArray("> a|b\n> -|-\n> ") + QByteArray("|c").repeated(6000) + "|\n> d\n",
                                   QByteArray("a|b\n-|-\n# ") + QByteArray("c|").repeated(6000) + "\nd\n"}) {
        SCOPED_TRACE(text.left(12).toStdString());
        EXPECT_NE(BoundCmarkTables(text), text);
        EXPECT_EQ(Html(text).toUtf8(), LibraryHtml(text));
    }

    const QString html = Html("a|b\n-|-\n" + QByteArray("c|").repeated(70000) + "\nd\n");
    EXPECT_TRUE(html.startsWith(QLatin1String("<table>\n<thead>")));
    EXPECT_FALSE(html.contains(QLatin1String("<tbody>")));
    EXPECT_TRUE(html.contains(QLatin1String("</table>\n<p>c|c|c|")));
    EXPECT_TRUE(html.endsWith(QLatin1String("c|\nd</p>\n")));
}

// Delimiter rows of other widths under a long paragraph make the library read the paragraph
// again at each; past a budget they are escaped, and the text shows as before.
TEST(CmarkTablesTest, RepeatedHeaderReadingsKeepTheText)
{
    const QByteArray text = "x\n" + QByteArray("-|-\n-|-|-\n").repeated(1500);
    EXPECT_NE(BoundCmarkTables(text), text);
    EXPECT_EQ(Html(text).toUtf8(), LibraryHtml(text));
}
