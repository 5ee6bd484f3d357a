// New-note bodies: plain text and both Markdown dialects become documents that the fake
// service's ENML check (written from the published ENML rules) accepts, with their text kept.
#include "evernote/NewNote.h"
#include "evernote/NoteEnml.h"

#include <FakeEnml.h>
#include <FakeEvernote.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace edam = evernote::edam;

namespace {

struct TBodyCase {
    const char *Name;
    TMarkdownDialect Dialect;
    QString Source;
    QStringList Kept;    // readable text that must stay
    QStringList Gone;    // mark-up or text that must not reach the body
    QStringList Present; // mark-up the body must hold
};

void PrintTo(const TBodyCase &ACase, std::ostream *AOut)
{
    *AOut << ACase.Name;
}

class NoteEnmlBodyTest : public ::testing::TestWithParam<TBodyCase> {};

const QString RawHostile = QStringLiteral("Before <script>alert('x')</script> after\n\n"
                                          "<div class=\"c\" id=\"i\" onclick=\"evil()\" data-x=\"1\" role=\"note\">"
                                          "click text</div>\n\n"
                                          "<a href=\"javascript:evil()\">bad link</a> and <a href=\"https://ok.example/\">"
                                          "good link</a>\n\n"
                                          "<section><mark>marked words</mark></section>\n\n"
                                          "<style>p { color: red }</style>\n\n"
                                          "<form><input type=\"checkbox\" checked> done item "
                                          "<input type=\"checkbox\"> open item</form>\n");

const QString TableText = QStringLiteral("| Fruit | Count |\n|:------|------:|\n| apple | 3 |\n| pear | 5 |\n");
const QString FencedCode = QStringLiteral("```cpp\nint main() { return a < b && c > d; }\n```\n");

INSTANTIATE_TEST_SUITE_P(
    Dialects, NoteEnmlBodyTest,
    ::testing::Values(
        TBodyCase{"PlainEscapesAndControls", TMarkdownDialect::None,
                  QStringLiteral("Tom & Jerry <b>\r\nline two\x01\x0b end\nthird"),
                  {"Tom & Jerry <b>", "line two end", "third"},
                  {"\x01", "\x0b", "<b>"},
                  {"Tom &amp; Jerry &lt;b&gt;<br/>line two end<br/>third"}},
        TBodyCase{"DaringFireballTable", TMarkdownDialect::DaringFireball, TableText,
                  {"Fruit", "Count", "apple", "3", "pear", "5"}, {}, {"<table", "<td"}},
        TBodyCase{"CommonMarkTable", TMarkdownDialect::CommonMark, TableText,
                  {"Fruit", "Count", "apple", "3", "pear", "5"}, {}, {"<table", "<th", "<td"}},
        TBodyCase{"DaringFireballStrike", TMarkdownDialect::DaringFireball, QStringLiteral("keep ~~gone~~ words"),
                  {"keep", "gone", "words"}, {}, {}},
        TBodyCase{"CommonMarkStrike", TMarkdownDialect::CommonMark, QStringLiteral("keep ~~gone~~ words"),
                  {"keep", "gone", "words"}, {}, {"<del>gone</del>"}},
        TBodyCase{"DaringFireballFencedCode", TMarkdownDialect::DaringFireball, FencedCode,
                  {"int main() { return a < b && c > d; }"}, {"class="}, {}},
        TBodyCase{"CommonMarkFencedCode", TMarkdownDialect::CommonMark, FencedCode,
                  {"int main() { return a < b && c > d; }"}, {"class=", "language-"}, {"<pre><code>"}},
        TBodyCase{"DaringFireballRawHtml", TMarkdownDialect::DaringFireball, RawHostile,
                  {"Before", "after", "click text", "bad link", "good link", "marked words", "done item",
                   "open item"},
                  {"alert", "script", "class=", "id=", "onclick", "data-x", "role=", "javascript", "<section",
                   "<mark", "color: red", "<form", "<input"},
                  {"<en-todo checked=\"true\"/>", "<en-todo checked=\"false\"/>", "href=\"https://ok.example/\""}},
        // By default cmark-gfm leaves raw HTML out (blocks whole, inline tags without their text).
        TBodyCase{"CommonMarkRawHtml", TMarkdownDialect::CommonMark, RawHostile,
                  {"Before", "after", "bad link", "good link"},
                  {"<script", "class=", "onclick", "javascript", "<input", "<form", "<div"},
                  {}},
        TBodyCase{"DaringFireballTaskList", TMarkdownDialect::DaringFireball,
                  QStringLiteral("- [x] written\n- [ ] posted\n"), {"written", "posted"}, {"<input"}, {"<li"}},
        TBodyCase{"CommonMarkTaskList", TMarkdownDialect::CommonMark, QStringLiteral("- [x] written\n- [ ] posted\n"),
                  {"written", "posted"}, {"<input"}, {"<li"}}),
    [](const ::testing::TestParamInfo<TBodyCase> &AInfo) { return std::string(AInfo.param.Name); });

} // namespace

TEST_P(NoteEnmlBodyTest, ServiceAcceptsTheBodyAndItsTextStays)
{
    const TBodyCase &c = GetParam();
    const QString body = ContentToEnmlBody(c.Source, c.Dialect);
    const std::string document = EnmlDocument(body, {}).toStdString();
    EXPECT_EQ(CheckEnml(document), "") << document;
    const QString text = QString::fromStdString(EnmlPlainText(document)).simplified();
    for (const QString &kept : c.Kept)
        EXPECT_TRUE(text.contains(kept.simplified())) << kept.toStdString() << " missing in: " << text.toStdString();
    for (const QString &gone : c.Gone)
        EXPECT_FALSE(body.contains(gone, Qt::CaseInsensitive)) << gone.toStdString() << " stayed in: "
                                                               << body.toStdString();
    for (const QString &present : c.Present)
        EXPECT_TRUE(body.contains(present)) << present.toStdString() << " missing in: " << body.toStdString();
}

TEST(NoteEnmlTest, FakeCheckRefusesWhatEnmlForbids)
{
    const struct {
        const char *Body;
        bool Accepted;
    } cases[] = {
        {"<p>fine <b>bold</b> <a href=\"https://x.example/\" title=\"t\">link</a></p>", true},
        {"<div style=\"color:red\"><en-todo checked=\"true\"/>x</div>", true},
        {"<p class=\"c\">x</p>", false},
        {"<p id=\"i\">x</p>", false},
        {"<p onmouseover=\"x()\">x</p>", false},
        {"<p data-x=\"1\">x</p>", false},
        {"<p role=\"note\">x</p>", false},
        {"<td checked=\"true\">x</td>", false},
        {"<section>x</section>", false},
        {"<svg></svg>", false},
        {"<script>x</script>", false},
        {"<input type=\"checkbox\"/>", false},
        {"<a href=\"javascript:x()\">x</a>", false},
        {"<en-todo checked=\"yes\"/>", false},
        {"<en-media type=\"image/png\" hash=\"abc\"/>", false},
        {"<p>a\x01</p>", false},
    };
    for (const auto &c : cases) {
        const std::string doc = EnmlDocument(QString::fromUtf8(c.Body), {}).toStdString();
        EXPECT_EQ(CheckEnml(doc).empty(), c.Accepted) << c.Body << ": " << CheckEnml(doc);
    }
}

TEST(NoteEnmlTest, DocumentWrapsBodyAndMediaLines)
{
    const QByteArray hash = QCryptographicHash::hash("png bytes", QCryptographicHash::Md5);
    const QString line = EnmlMediaLine("image/png", hash);
    EXPECT_EQ(line, "<en-media type=\"image/png\" hash=\"" + QString::fromLatin1(hash.toHex()) + "\" />");
    const QString doc = EnmlDocument("Hello", {line});
    EXPECT_TRUE(doc.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?><!DOCTYPE en-note SYSTEM "
                               "\"http://xml.evernote.com/pub/enml2.dtd\"><en-note>Hello\r\n<en-media"));
    EXPECT_TRUE(doc.endsWith(" />\r\n</en-note>"));
    EXPECT_TRUE(EnmlDocument("x", {}).endsWith("dtd\"><en-note>x</en-note>"));
    EXPECT_EQ(CheckEnml(doc.toStdString()), "");
}

TEST(NoteEnmlTest, MimeTypesByExtension)
{
    const struct {
        const char *Path;
        const char *Mime;
    } cases[] = {{"/a/b.PNG", "image/png"},    {"x.jpeg", "image/jpeg"},  {"x.jpg", "image/jpeg"},
                 {"x.gif", "image/gif"},       {"x.wav", "audio/wav"},    {"song.mp3", "audio/mpeg"},
                 {"film.mpg", "video/mpeg"},   {"x.amr", "audio/amr"},    {"doc.pdf", "application/pdf"},
                 {"noext", "application/octet-stream"}, {"x.docx", "application/octet-stream"}};
    for (const auto &c : cases)
        EXPECT_EQ(MimeTypeOfFile(c.Path), c.Mime) << c.Path;
}

TEST(NoteEnmlTest, TagLineRoundTrip)
{
    EXPECT_EQ(TagLineText({"alpha", "Beta", "say \"hi\"", "a,b"}), "alpha, Beta, \"say \"\"hi\"\"\", \"a,b\"");
    EXPECT_EQ(SplitTagLine("alpha, Beta, \"say \"\"hi\"\"\", \"a,b\""),
              (QStringList{"alpha", "Beta", "say \"hi\"", "a,b"}));
    EXPECT_EQ(SplitTagLine(" one ,, two "), (QStringList{"one", "two"}));
    EXPECT_TRUE(SplitTagLine("").isEmpty());
}

TEST(NoteEnmlTest, BuildNewNoteReadsEachFileOnceAndRefusesBadInput)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString png = dir.filePath("pic one.png");
    const QString mp3 = dir.filePath("song.mp3");
    {
        QFile f(png);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("\x89PNG fake image bytes");
    }
    {
        QFile f(mp3);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("ID3 fake audio");
    }
    TNewNoteInput input;
    input.Title = "  Trip  ";
    input.NotebookGuid = "nb-1";
    input.Created = QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9, 999), Qt::LocalTime);
    input.Content = "a & b";
    input.TagLine = "one, two";
    input.Files = {png, dir.filePath("vanished.txt"), mp3};
    edam::Note note;
    ASSERT_EQ(BuildNewNote(input, note), "");
    EXPECT_EQ(note.title, "Trip");
    EXPECT_EQ(note.notebookGuid, "nb-1");
    EXPECT_EQ(note.created % 1000, 0);
    EXPECT_EQ(note.created, note.updated);
    EXPECT_EQ(note.tagNames, (std::vector<std::string>{"two", "one"}));
    ASSERT_EQ(note.resources.size(), 2u);
    EXPECT_EQ(note.resources[0].attributes.fileName, "pic one.png");
    EXPECT_EQ(note.resources[0].mime, "image/png");
    EXPECT_EQ(note.resources[1].mime, "audio/mpeg");
    for (const auto &r : note.resources) {
        EXPECT_EQ(r.data.bodyHash, TFakeEvernote::Md5(r.data.body));
        EXPECT_EQ(r.data.size, int(r.data.body.size()));
        EXPECT_NE(note.content.find(QByteArray::fromStdString(r.data.bodyHash).toHex().toStdString()),
                  std::string::npos);
    }
    EXPECT_EQ(CheckEnml(note.content), "");

    input.Title = QString(300, 'x');
    EXPECT_NE(BuildNewNote(input, note), "");
    input.Title = "line\nbreak";
    EXPECT_NE(BuildNewNote(input, note), "");
    input.Title = "ok";
    // A folder in a file's place cannot be read, not even by root.
    const QString locked = dir.filePath("unreadable.bin");
    ASSERT_TRUE(QDir().mkpath(locked));
    input.Files = {locked};
    const QString problem = BuildNewNote(input, note);
    EXPECT_TRUE(problem.contains(locked)) << problem.toStdString();
}
