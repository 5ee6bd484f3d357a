// The classic dialect is Markdown.pl's syntax: none of Discount's own extensions turns the
// user's text into something else. Task lists stay text in both dialects.
#include "evernote/NoteEnml.h"

#include <FakeEnml.h>

#include <gtest/gtest.h>

namespace {

// One input of the parameterised test; each list is checked on its own, and an empty list skips
// its check.
struct TSyntaxCase {
    const char *Name;
    QString Source;
    QStringList Kept;    // text that the note shows as the user wrote it
    QStringList Absent;  // mark-up of an extension
    QStringList Present = {}; // mark-up of Markdown.pl's own syntax
};

// Lets gtest print a failing parameter by its name instead of as a byte dump of the struct.
void PrintTo(const TSyntaxCase &ACase, std::ostream *AOut)
{
    *AOut << ACase.Name;
}

class ClassicMarkdownTest : public ::testing::TestWithParam<TSyntaxCase> {};

// The last argument names each instance after its Name, so every Name must be unique and usable as
// a test name. HeaderBlock has no Absent entries and checks only its text. UnderscoresInWords has
// only a Present entry, because Markdown.pl puts emphasis between underscores inside a word.
INSTANTIATE_TEST_SUITE_P(
    Extensions, ClassicMarkdownTest,
    ::testing::Values(
        TSyntaxCase{"PipeTable", "| Fruit | Count |\n|-------|------:|\n| apple | 3 |\n",
                    {"| Fruit | Count |", "| apple | 3 |"}, {"<table", "<td"}},
        TSyntaxCase{"Strikethrough", "keep ~~these~~ words\n", {"keep ~~these~~ words"}, {"<del", "<s>", "<strike"}},
        TSyntaxCase{"TaskList", "- [x] written\n- [X] read\n- [ ] posted\n",
                    {"[x] written", "[X] read", "[ ] posted"}, {"\u2611", "\u2610", "<en-todo"}, {"<li>"}},
        TSyntaxCase{"NestedTaskList", "> - first\n>     1. [x] nested\n", {"[x] nested"}, {"\u2611"}},
        TSyntaxCase{"SmartPunctuation", "\"double\" 'single' a -- b --- c... (c) (tm) 1/2\n",
                    {"\"double\" 'single' a -- b --- c... (c) (tm) 1/2"},
                    {"\u201c", "\u2018", "\u2013", "\u2014", "\u2026", "\u00a9", "\u2122", "\u00bd"}},
        TSyntaxCase{"Superscript", "e=mc^2 and a^(b)\n", {"e=mc^2 and a^(b)"}, {"<sup"}},
        TSyntaxCase{"LetterList", "a. one\nb. two\n", {"a. one b. two"}, {"<ol"}},
        TSyntaxCase{"DefinitionList", "=term=\n    meaning\n", {"=term=", "meaning"}, {"<dl", "<dt", "<dd"}},
        TSyntaxCase{"PseudoProtocols", "[x](id:anchor) [y](class:c) [z](abbr:long) [w](lang:fr) [v](raw:v)\n",
                    {"id:anchor", "class:c", "abbr:long", "lang:fr", "raw:v"}, {"<abbr", "<span"}},
        TSyntaxCase{"ClassQuote", ">%note%\n> quoted\n", {"%note%", "quoted"}, {"<div"}, {"<blockquote>"}},
        TSyntaxCase{"HeaderBlock", "% Title\n% Author\n% 2024\n\nBody\n", {"% Title % Author % 2024", "Body"}, {}},
        TSyntaxCase{"CentredParagraph", "->centred<-\n\n- ->item<-\n", {"->centred<-", "->item<-"}, {"text-align"}},
        TSyntaxCase{"UnderscoresInWords", "snake_case_name\n", {}, {}, {"snake<em>case</em>name"}}),
    [](const ::testing::TestParamInfo<TSyntaxCase> &AInfo) { return std::string(AInfo.param.Name); });

} // namespace

TEST_P(ClassicMarkdownTest, ExtensionStaysText)
{
    // Each instance of this one test body runs with its own case from the list above.
    const TSyntaxCase &c = GetParam();
    // Converts with the classic dialect and wraps the body as a full ENML document with no
    // resources. CheckEnml must then return an empty string, with the document printed on failure.
    const QString body = ContentToEnmlBody(c.Source, TMarkdownDialect::DaringFireball);
    const std::string document = EnmlDocument(body, {}).toStdString();
    EXPECT_EQ(CheckEnml(document), "") << document;
    // Kept strings are matched against plain text with runs of whitespace collapsed, so the
    // LetterList lines "a. one" and "b. two" read as "a. one b. two".
    const QString text = QString::fromStdString(EnmlPlainText(document)).simplified();
    for (const QString &kept : c.Kept)
        EXPECT_TRUE(text.contains(kept)) << kept.toStdString() << " missing in: " << text.toStdString();
    // Absent and Present look at the body mark-up, not the plain text, since tags vanish from the
    // text.
    for (const QString &absent : c.Absent)
        EXPECT_FALSE(body.contains(absent)) << absent.toStdString() << " in: " << body.toStdString();
    for (const QString &present : c.Present)
        EXPECT_TRUE(body.contains(present)) << present.toStdString() << " missing in: " << body.toStdString();
}

TEST(MarkdownDialectTest, TaskListsStayTextInBothDialects)
{
    // Both dialects run the same checks; SCOPED_TRACE adds the dialect's number to any failure
    // message.
    for (const TMarkdownDialect dialect : {TMarkdownDialect::DaringFireball, TMarkdownDialect::CommonMark}) {
        SCOPED_TRACE(static_cast<int>(dialect));
        // Each task line must come out as a list item holding its literal bracket text.
        const QString html = MarkdownToHtml("- [x] done\n- [ ] open\n", dialect);
        EXPECT_TRUE(html.contains("<li>[x] done</li>")) << html.toStdString();
        EXPECT_TRUE(html.contains("<li>[ ] open</li>")) << html.toStdString();
        EXPECT_FALSE(html.contains("<input")) << html.toStdString();
        const QString body = ContentToEnmlBody("- [x] done\n", dialect);
        EXPECT_FALSE(body.contains("en-todo")) << body.toStdString();
    }
}
