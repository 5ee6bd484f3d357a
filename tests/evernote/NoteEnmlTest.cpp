// New-note bodies: plain text and both Markdown dialects become documents that are valid
// against Evernote's ENML 2 DTD (the program's own check and the fake service's), with their
// text kept.
#include "evernote/EnmlDtd.h"
#include "evernote/NewNote.h"
#include "evernote/NoteConversion.h"
#include "evernote/NoteEnml.h"
#include "foundation/CommonLib.h"

#include <FakeEnml.h>
#include <FakeEvernote.h>

#include <QCryptographicHash>
#include <QDir>
#include <QLocale>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <libxml/globals.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlmemory.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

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
                  {"Fruit", "Count", "apple", "3", "pear", "5"}, {"<table", "<td"}, {}},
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
        TBodyCase{"CommonMarkRawHtml", TMarkdownDialect::CommonMark, RawHostile,
                  {"Before", "after", "click text", "bad link", "good link", "marked words", "done item",
                   "open item"},
                  {"alert", "script", "class=", "id=", "onclick", "data-x", "role=", "javascript", "<section",
                   "<mark", "color: red", "<form", "<input"},
                  {"<en-todo checked=\"true\"/>", "<en-todo checked=\"false\"/>", "href=\"https://ok.example/\""}},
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
    EXPECT_EQ(EnmlValidationErrors(QByteArray::fromStdString(document)), "") << document;
    const QString text = QString::fromStdString(EnmlPlainText(document)).simplified();
    for (const QString &kept : c.Kept)
        EXPECT_TRUE(text.contains(kept.simplified())) << kept.toStdString() << " missing in: " << text.toStdString();
    for (const QString &gone : c.Gone)
        EXPECT_FALSE(body.contains(gone, Qt::CaseInsensitive)) << gone.toStdString() << " stayed in: "
                                                               << body.toStdString();
    for (const QString &present : c.Present)
        EXPECT_TRUE(body.contains(present)) << present.toStdString() << " missing in: " << body.toStdString();
}

namespace {

// Raw HTML and mark-up of many kinds, each posted as plain text and in both Markdown dialects.
struct TRawCase {
    const char *Name;
    QString Source;
    QStringList Kept;     // words that stay in every dialect
    QStringList Removed;  // words of removed elements: gone from Markdown, kept as plain text
    QStringList Absent;   // mark-up that no Markdown body may hold
    QStringList Rendered = {}; // text that Markdown bodies show (entities as their characters)
};

void PrintTo(const TRawCase &ACase, std::ostream *AOut)
{
    *AOut << ACase.Name;
}

class NoteEnmlRawHtmlTest : public ::testing::TestWithParam<TRawCase> {};

const char *const EveryCellAttribute =
    R"(align="left" char="." charoff="1" valign="top" abbr="ab" rowspan="1" colspan="1" nowrap )"
    R"(bgcolor="#eee" width="10" height="10" scope="col" axis="ax" headers="h1" id="x" class="y" )"
    R"x(style="color:red" title="tip" lang="en" xml:lang="en" dir="ltr" onclick="evil()")x";

INSTANTIATE_TEST_SUITE_P(
    Kinds, NoteEnmlRawHtmlTest,
    ::testing::Values(
        TRawCase{"BlockStartingParagraphs",
                 "<div>Divwords here</div>\n\n<details><summary>Summarywords</summary>Detailswords</details>\n\n"
                 "<b>Boldwords</b> start a paragraph\n",
                 {"Divwords", "Summarywords", "Detailswords", "Boldwords", "paragraph"}, {}, {"<details", "<summary"}},
        TRawCase{"InlineTagsAndBreak",
                 "A line with <b>boldpart</b>, <span lang=\"fr\">spanpart</span>,<br>breakpart and "
                 "<kbd>kbdpart</kbd> <mark>markpart</mark> <u>upart</u>.\n",
                 {"boldpart", "spanpart", "breakpart", "kbdpart", "markpart", "upart"}, {}, {"<mark"}},
        TRawCase{"HtmlBlockRunsToBlankLine",
                 "<div>\n*Blockone* words\nBlocktwo words\n<p align=\"center\">Blockthree</p>\n</div>\nBlockfour\n\n"
                 "After the block\n",
                 {"Blockone", "Blocktwo", "Blockthree", "Blockfour", "After"}, {}, {}},
        TRawCase{"Forms",
                 "<form action=\"https://x.example/\" method=\"post\"><fieldset><legend>Legendword</legend>"
                 "<label for=\"a\">Labelword</label> <input type=\"text\" name=\"a\"> "
                 "<select name=\"s\"><optgroup label=\"g\"><option>Optionword</option></optgroup></select> "
                 "<textarea>Textareaword</textarea> <button type=\"submit\">Buttonword</button> "
                 "<input type=\"checkbox\" checked> Checkedword</fieldset></form>\n",
                 {"Legendword", "Labelword", "Optionword", "Textareaword", "Buttonword", "Checkedword"}, {},
                 {"<form", "<input", "<select", "<option", "<textarea", "<button", "<label", "<fieldset", "<legend"}},
        TRawCase{"Sections",
                 "<section><header>Headerword</header><article><h2 id=\"h\">Headingword</h2><nav>Navword</nav>"
                 "<aside>Asideword</aside><figure><figcaption>Captionword</figcaption></figure>"
                 "<main>Mainword</main><time datetime=\"2024\">Timeword</time></article>"
                 "<footer>Footerword</footer></section>\n",
                 {"Headerword", "Headingword", "Navword", "Asideword", "Captionword", "Mainword", "Timeword",
                  "Footerword"},
                 {},
                 {"<section", "<article", "<header", "<nav", "<aside", "<figure", "<main", "<time", "<footer", "id="}},
        TRawCase{"Entities",
                 "Entities&nbsp;here &copy;&mdash;&hellip;&euro;&#169;&#x263A;&trade; and &amp; &lt;tag&gt; "
                 "<span title=\"a &quot;quoted&quot; &amp; title\">Entityword</span>\n",
                 {"Entities", "here", "&", "Entityword"}, {}, {"&nbsp;", "&copy;"},
                 {"\u00a9\u2014\u2026\u20ac\u00a9\u263a\u2122", "<tag>"}},
        TRawCase{"TableWithEveryCellAttribute",
                 QString("<table summary=\"s\" width=\"100\" border=\"1\" cellspacing=\"0\" cellpadding=\"2\" "
                         "align=\"left\" bgcolor=\"#fff\" frame=\"box\" rules=\"all\"><caption>Captionword</caption>"
                         "<colgroup span=\"2\"><col width=\"10\" span=\"1\"></colgroup>"
                         "<thead><tr><th %1>Headcell</th></tr></thead>"
                         "<tbody><tr valign=\"top\"><td %1>Bodycell</td></tr></tbody>"
                         "<tfoot><tr><td %1>Footcell</td></tr></tfoot></table>\n")
                     .arg(EveryCellAttribute),
                 {"Captionword", "Headcell", "Bodycell", "Footcell"}, {},
                 {"scope=", "axis=", "headers=", "frame=", "rules=", "onclick", "class=", "id="}},
        TRawCase{"TitleAndXmp",
                 "<title>Titleword</title>\n\nText with <title>Inlinetitle</title> inside.\n\n"
                 "<xmp>Xmpword <b>xmpbold</b></xmp>\n\nAfter <xmp>inlinexmp</xmp> end\n",
                 {"Titleword", "Inlinetitle", "Xmpword", "xmpbold", "inlinexmp", "end"}, {}, {"<title", "<xmp"}},
        TRawCase{"LinksOfEveryScheme",
                 "[webword](https://e.example/a?b=1&c=2) [mailword](mailto:a@b.example) "
                 "[ftpword](ftp://f.example/) [noteword](evernote:///view/1/s1/g/g/) "
                 "[jsword](javascript:alert(1)) [dataword](data:text/html;base64,PHNjcmlwdD4=) "
                 "[vbword](vbscript:msgbox) <https://auto.example/autoword> "
                 "<a href=\" JaVaScRiPt:evil()\" accesskey=\"k\" tabindex=\"1\">rawjsword</a> "
                 "<a href=\"&#100;ata:text/html,x\" name=\"n\" target=\"_blank\">rawdataword</a> "
                 "<img src=\"data:image/png;base64,AAAA\" alt=\"Altword\" ismap> "
                 "<map name=\"m\" style=\"s\"><area href=\"javascript:x\" alt=\"a\" accesskey=\"q\"></map>"
                 "Mapword<br lang=\"en\" clear=\"all\">\n",
                 {"webword", "mailword", "ftpword", "noteword", "jsword", "dataword", "vbword", "autoword",
                  "rawjsword", "rawdataword", "Mapword"},
                 {},
                 {"javascript", "vbscript", "data:", "accesskey", "tabindex"}},
        TRawCase{"Code",
                 "Inline `a <b> & c` code and ``<script>x</script>``\n\n```html\n<div class=\"c\">Fenced & "
                 "<b>raw</b></div>\n```\n\n    <xmp>indented</xmp>\n",
                 {"a <b> & c", "<script>x</script>", "Fenced &", "raw", "<xmp>indented</xmp>"},
                 {},
                 {"<script"}},
        TRawCase{"RemovedWithTheirContent",
                 "Keptword <script>Scriptword()</script> <style>Styleword{}</style> "
                 "<iframe src=\"https://x.example/\">Iframeword</iframe> <noscript>Noscriptword</noscript> "
                 "<svg><text>Svgword</text></svg> <math><mi>Mathword</mi></math> "
                 "<object data=\"x\">Objectword</object> <template>Templateword</template> Lastword\n",
                 {"Keptword", "Lastword"},
                 {"Scriptword", "Styleword", "Iframeword", "Noscriptword", "Svgword", "Mathword", "Objectword",
                  "Templateword"},
                 {"<script", "<style", "<iframe", "<svg", "<math", "<object", "<template"}},
        TRawCase{"OwnElementsAndFixedAttributes",
                 "<en-note bgcolor=\"red\">Noteword</en-note> <en-todo checked=\"maybe\"/>Todoword "
                 "<en-media hash=\"x\" type=\"y\">Mediaword</en-media> <en-crypt>Cryptword</en-crypt>\n\n"
                 "<pre xml:space=\"default\" width=\"10\">Preword</pre>\n\n<DIV ALIGN=\"center\" DIR=\"rtl\">Upperword</DIV>\n",
                 {"Noteword", "Todoword", "Mediaword", "Cryptword", "Preword", "Upperword"}, {},
                 {"<en-note", "<en-media", "<en-crypt", "checked=\"maybe\"", "xml:space"}}),
    [](const ::testing::TestParamInfo<TRawCase> &AInfo) { return std::string(AInfo.param.Name); });

} // namespace

TEST_P(NoteEnmlRawHtmlTest, ValidAgainstTheDtdWithEveryReadableWord)
{
    const TRawCase &c = GetParam();
    for (const TMarkdownDialect dialect :
         {TMarkdownDialect::None, TMarkdownDialect::DaringFireball, TMarkdownDialect::CommonMark}) {
        SCOPED_TRACE(static_cast<int>(dialect));
        const QString body = ContentToEnmlBody(c.Source, dialect);
        const QByteArray document = EnmlDocument(body, {}).toUtf8();
        EXPECT_EQ(EnmlValidationErrors(document), "") << document.toStdString();
        EXPECT_EQ(CheckEnml(document.toStdString()), "") << document.toStdString();
        const QString text = QString::fromStdString(EnmlPlainText(document.toStdString())).simplified();
        for (const QString &kept : c.Kept)
            EXPECT_TRUE(text.contains(kept.simplified())) << kept.toStdString() << " missing in: " << text.toStdString();
        for (const QString &removed : c.Removed)
            EXPECT_EQ(text.contains(removed), dialect == TMarkdownDialect::None)
                << removed.toStdString() << " in: " << text.toStdString();
        if (dialect == TMarkdownDialect::None)
            continue;
        for (const QString &absent : c.Absent)
            EXPECT_FALSE(body.contains(absent, Qt::CaseInsensitive)) << absent.toStdString() << " stayed in: "
                                                                     << body.toStdString();
        for (const QString &rendered : c.Rendered)
            EXPECT_TRUE(text.contains(rendered)) << rendered.toStdString() << " missing in: " << text.toStdString();
    }
}

namespace {

const TMarkdownDialect BothDialects[] = {TMarkdownDialect::DaringFireball, TMarkdownDialect::CommonMark};

// The words of a body as a reader sees them: blocks and line breaks part words, inline
// elements do not.
QStringList ReadableWords(const QString &ABody)
{
    static const QSet<QString> inlineNames{"a", "b",   "i",   "em",   "strong", "span",  "code", "del", "u",
                                           "s", "sub", "sup", "font", "kbd",    "small", "big",  "tt"};
    QXmlStreamReader xml(QStringLiteral("<en-note>") + ABody + QStringLiteral("</en-note>"));
    QString text;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
        case QXmlStreamReader::EndElement:
            if (!inlineNames.contains(xml.name().toString()))
                text += u'\n';
            break;
        case QXmlStreamReader::Characters: text += xml.text(); break;
        default: break;
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

// How deep the body's elements nest (en-note not counted); void elements do not count, as they
// hold nothing.
int ElementDepth(const QString &ABody)
{
    static const QSet<QString> voidNames{"br", "hr", "img", "area", "col", "en-todo", "en-media"};
    QXmlStreamReader xml(QStringLiteral("<en-note>") + ABody + QStringLiteral("</en-note>"));
    int depth = 0;
    int deepest = 0;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (voidNames.contains(xml.name().toString()))
            continue;
        if (token == QXmlStreamReader::StartElement)
            deepest = std::max(deepest, depth++);
        else if (token == QXmlStreamReader::EndElement)
            --depth;
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return deepest;
}

// The body of the content in the dialect, checked as the service and the DTD check it.
QString CheckedBody(const QString &ASource, TMarkdownDialect ADialect)
{
    const QString body = ContentToEnmlBody(ASource, ADialect);
    const QByteArray document = EnmlDocument(body, {}).toUtf8();
    EXPECT_EQ(EnmlValidationErrors(document).toStdString(), "") << document.toStdString();
    EXPECT_EQ(CheckEnml(document.toStdString()), "") << document.toStdString();
    return body;
}

// Elements dropped with their content: what stands between a start tag and its own end tag
// goes, nothing more.
struct TDroppedCase {
    const char *Name;
    QString Source;
    QStringList Kept;   // words a reader sees, each apart from the words around it
    QStringList Gone;   // words between a closed pair
    QStringList Absent; // mark-up that no body may hold
};

void PrintTo(const TDroppedCase &ACase, std::ostream *AOut)
{
    *AOut << ACase.Name;
}

class NoteEnmlDroppedTest : public ::testing::TestWithParam<TDroppedCase> {};

const QStringList Unsafe{"<script", "<style", "<iframe", "<object", "<embed", "<noscript", "<template", "<frame"};

INSTANTIATE_TEST_SUITE_P(
    Elements, NoteEnmlDroppedTest,
    ::testing::Values(
        TDroppedCase{"EmbedBetweenParagraphs", "before\n\n<embed src=\"x\">\n\nafter", {"before", "after"}, {}, Unsafe},
        TDroppedCase{"EmbedInline", "a <embed src=y> b <b>c</b>\n\nnext", {"a", "b", "c", "next"}, {}, Unsafe},
        TDroppedCase{"IframeLeftOpen", "Before\n\n<iframe src=x>\n\nLater *words*\n\nLast paragraph\n",
                     {"Before", "Later", "words", "Last", "paragraph"}, {}, Unsafe},
        TDroppedCase{"ObjectLeftOpen", "<object data=x>\n\nLater\n\n- Listed\n\nLast\n", {"Later", "Listed", "Last"},
                     {}, Unsafe},
        TDroppedCase{"NoscriptLeftOpen", "Intro\n\n<noscript>\n\nLater\n\nLast\n", {"Intro", "Later", "Last"}, {},
                     Unsafe},
        // What follows a script's start tag is script text: left open, it stays as plain text.
        TDroppedCase{"ScriptLeftOpen", "Before\n\n<script>\n\nAfter <b>bold</b> <img src=x onerror=alert(1)>\n",
                     {"Before", "After"}, {}, Unsafe + QStringList{"onerror=\""}},
        TDroppedCase{"ClosedPairs",
                     "Keep <template>Templateword</template> this <script>Scriptword()</script> and "
                     "<iframe src=x>Iframeword</iframe> <noscript>Noscriptword</noscript> end\n\nNext paragraph\n",
                     {"Keep", "this", "and", "end", "Next", "paragraph"},
                     {"Templateword", "Scriptword", "Iframeword", "Noscriptword"}, Unsafe},
        TDroppedCase{"ClosedPairThenLeftOpen",
                     "Keep <object data=a>Objectword</object> this\n\n<iframe src=b>\n\nStays\n",
                     {"Keep", "this", "Stays"}, {"Objectword"}, Unsafe},
        // The parent's end tag closes the object: what its attribute holds is no end tag.
        TDroppedCase{"EndTagInAParentsEndTag", "<div><object>Inside</div x=\"</object>\"> After words\n\nLast\n",
                     {"Inside", "After", "words", "Last"}, {}, Unsafe},
        // An end tag whose name only begins with the element's closes another element.
        TDroppedCase{"LongerEndTagName", "<objectx><object>Inside</objectx> After words\n\nLast\n",
                     {"Inside", "After", "words", "Last"}, {}, Unsafe},
        TDroppedCase{"LongerScriptEndTag", "Before <script>a()</scriptx>b()</script> After\n\nLast\n",
                     {"Before", "After", "Last"}, {"a()", "b()"}, Unsafe}),
    [](const ::testing::TestParamInfo<TDroppedCase> &AInfo) { return std::string(AInfo.param.Name); });

} // namespace

TEST_P(NoteEnmlDroppedTest, TakeOnlyWhatStandsBetweenTheirTags)
{
    const TDroppedCase &c = GetParam();
    for (const TMarkdownDialect dialect : BothDialects) {
        SCOPED_TRACE(static_cast<int>(dialect));
        const QString body = CheckedBody(c.Source, dialect);
        const QStringList words = ReadableWords(body);
        for (const QString &kept : c.Kept)
            EXPECT_TRUE(words.contains(kept)) << kept.toStdString() << " missing in: " << body.toStdString();
        for (const QString &gone : c.Gone)
            EXPECT_FALSE(body.contains(gone)) << gone.toStdString() << " stayed in: " << body.toStdString();
        for (const QString &absent : c.Absent)
            EXPECT_FALSE(body.contains(absent, Qt::CaseInsensitive)) << absent.toStdString() << " stayed in: "
                                                                     << body.toStdString();
    }
}

TEST(NoteEnmlTest, AnEndTagClosesOneElement)
{
    const struct {
        const char *Html;
        const char *Body;
    } cases[] = {
        // The inner object ends with its end tag, the outer one with the text: it was left open
        // and keeps its words.
        {"a<object data=x>Stays<object data=y>Goes</object>", "<p>aStays</p>"},
        {"<p>a<object data=x>Stays<object data=y>Goes</object></p>", "<p>aStays</p>"},
        {"<object data=x>Goes</object>Stays", "Stays"},
        {"<embed src=x></embed>Stays", "Stays"},
        {"<p>a<frame>Stays</p>", "<p>aStays</p>"},
        {"<div><iframe>Stays<div>Also</iframe>here</div></div>", "<div>Stays<div>Alsohere</div></div>"},
        {"<SCRIPT>Goes()</Script >Stays", "<p>Stays</p>"},
        // The div's end tag closes the object, which was left open; its attribute is no end tag.
        {"<div><object>Stays</div x=\"</object>\">b", "<div>Stays</div>\"&gt;b"},
        {"<objectx><object>Stays</objectx>After", "StaysAfter"},
        {"<object>Stays</object-x>After", "StaysAfter"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(HtmlToEnmlBody(c.Html).toStdString(), c.Body) << c.Html;
}

TEST(NoteEnmlTest, SectionLikeBlocksBecomeDivs)
{
    EXPECT_EQ(HtmlToEnmlBody("<section style=\"color:red\" class=\"c\" title=\"t\"><header>Intro</header>First"
                             "</section>")
                  .toStdString(),
              "<div style=\"color:red\" title=\"t\"><div>Intro</div>First</div>");
    for (const char *name : {"section", "header", "footer", "article", "main", "nav", "aside", "figure", "figcaption",
                             "details", "summary", "dialog", "menu"}) {
        const QString source = QStringLiteral("Lead <%1>Intro</%1>First\n\n<%1><%1>Inner</%1>Outer</%1>\n").arg(name);
        for (const TMarkdownDialect dialect : BothDialects) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(static_cast<int>(dialect)));
            const QString body = CheckedBody(source, dialect);
            const QStringList words = ReadableWords(body);
            for (const char *word : {"Intro", "First", "Inner", "Outer"})
                EXPECT_TRUE(words.contains(word)) << word << " not apart in: " << body.toStdString();
            EXPECT_FALSE(body.contains(QStringLiteral("<%1").arg(name))) << body.toStdString();
        }
    }
}

// Deeper than libxml2's 256 levels, where its HTML parser stops reading and its XML parser
// (the DTD check's) refuses the body: every word stays, apart from its neighbours.
TEST(NoteEnmlTest, DeepNestingKeepsEveryWord)
{
    const int depth = 300;
    QString divs, quotes, list;
    QStringList deepWords;
    for (int i = 1; i <= depth; ++i) {
        divs += QStringLiteral("<div>w%1").arg(i);
        quotes += QString(i, u'>') + QStringLiteral(" w%1\n").arg(i);
        list += QString(4 * (i - 1), u' ') + QStringLiteral("- w%1\n").arg(i);
        deepWords << QStringLiteral("w%1").arg(i);
    }
    divs += QStringLiteral("</div>").repeated(depth) + QStringLiteral("\n");
    const QString after = QStringLiteral("\nAfterword\n\nLast paragraph\n");
    for (const QString &source : {divs, quotes, list}) {
        for (const TMarkdownDialect dialect : BothDialects) {
            SCOPED_TRACE(source.left(40).toStdString() + " " + std::to_string(static_cast<int>(dialect)));
            const QString body = CheckedBody(source + after, dialect);
            const QStringList words = ReadableWords(body);
            for (const QString &word : deepWords + QStringList{"Afterword", "Last", "paragraph"})
                EXPECT_TRUE(words.contains(word)) << word.toStdString() << " missing in: " << body.toStdString();
            EXPECT_EQ(ElementDepth(body), 100);
        }
    }
}

// A NUL right after a tag ends libxml2's reading of HTML there: the words after it come as plain
// text, with the rest.
TEST(NoteEnmlTest, AParserThatStopsEarlyLeavesEveryWordAsPlainText)
{
    const QString html = QString::fromUtf8(QByteArray("<p>Before <b>bold</b></p>\0After <i>more</i> words\n", 50));
    ASSERT_EQ(html.size(), 50);
    const QString body = HtmlToEnmlBody(html);
    EXPECT_EQ(EnmlValidationErrors(EnmlDocument(body, {}).toUtf8()).toStdString(), "") << body.toStdString();
    const QString text = QString::fromStdString(EnmlPlainText(EnmlDocument(body, {}).toStdString()));
    for (const char *word : {"Before", "bold", "After", "more", "words"})
        EXPECT_TRUE(text.contains(word)) << word << " missing in: " << body.toStdString();
}

namespace {

// libxml2's allocator, failing every allocation of the given size or more, as one bounded in
// memory does first, and its reports of them silenced; the test's own are put back.
class TFailingXmlAllocator {
public:
    explicit TFailingXmlAllocator(size_t AFailFrom)
    {
        xmlMemGet(&FFree, &FMalloc, &FRealloc, &FStrdup);
        FailFrom() = AFailFrom;
        xmlMemSetup(std::free, Malloc, Realloc, FStrdup);
        FError = xmlGenericError;
        FErrorContext = xmlGenericErrorContext;
        xmlSetGenericErrorFunc(nullptr, Silent);
    }
    ~TFailingXmlAllocator()
    {
        xmlSetGenericErrorFunc(FErrorContext, FError);
        xmlMemSetup(FFree, FMalloc, FRealloc, FStrdup);
    }
    TFailingXmlAllocator(const TFailingXmlAllocator &) = delete;
    TFailingXmlAllocator &operator=(const TFailingXmlAllocator &) = delete;

private:
    static void Silent(void *, const char *, ...) {}
    static size_t &FailFrom()
    {
        static size_t failFrom = 0;
        return failFrom;
    }
    static void *Malloc(size_t ASize) { return ASize < FailFrom() ? std::malloc(ASize) : nullptr; }
    static void *Realloc(void *APointer, size_t ASize)
    {
        return ASize < FailFrom() ? std::realloc(APointer, ASize) : nullptr;
    }

    xmlFreeFunc FFree = nullptr;
    xmlMallocFunc FMalloc = nullptr;
    xmlReallocFunc FRealloc = nullptr;
    xmlStrdupFunc FStrdup = nullptr;
    xmlGenericErrorFunc FError = nullptr;
    void *FErrorContext = nullptr;
};

// libxml2 2.9 loses some of its buffers on the paths where an allocation fails: the leak check
// looks past what is allocated while the allocator fails, and at everything else.
class TLibraryLeaksIgnored {
public:
#if defined(__SANITIZE_ADDRESS__)
    TLibraryLeaksIgnored() { __lsan_disable(); }
    ~TLibraryLeaksIgnored() { __lsan_enable(); }
#else
    TLibraryLeaksIgnored() = default;
#endif
    TLibraryLeaksIgnored(const TLibraryLeaksIgnored &) = delete;
    TLibraryLeaksIgnored &operator=(const TLibraryLeaksIgnored &) = delete;
};

} // namespace

// The HTML parser out of memory: there is no body (std::bad_alloc, which the converter reports
// as such), never part of it or the HTML as text.
TEST(NoteEnmlTest, AParserOutOfMemoryMakesNoBody)
{
    QString html;
    for (int i = 0; i < 20000; ++i)
        html += QStringLiteral("<table><tr><th>a</th><th>b</th></tr><tr><td>%1</td><td>2</td></tr></table>\n").arg(i);
    html += QStringLiteral("<p>") + QString(200000, u'w') + QStringLiteral("</p>");
    const QString whole = HtmlToEnmlBody(html);
    for (size_t failFrom : {size_t(1) << 12, size_t(1) << 16, size_t(1) << 20}) {
        SCOPED_TRACE(failFrom);
        [[maybe_unused]] const TLibraryLeaksIgnored ignored;
        TFailingXmlAllocator failing(failFrom);
        EXPECT_THROW(HtmlToEnmlBody(html), std::bad_alloc);
    }
    TFailingXmlAllocator enough(size_t(1) << 26);
    EXPECT_EQ(HtmlToEnmlBody(html), whole);
}

TEST(NoteEnmlTest, TheDtdDecidesElementsAndAttributes)
{
    // The shipped DTD is Evernote's own, notice included.
    EXPECT_TRUE(EnmlDtdText().contains("Copyright (c) 2007-2009 Evernote Corp."));
    const QHash<QString, QSet<QString>> &declared = EnmlDeclaredAttributes();
    EXPECT_TRUE(declared.contains("en-note"));
    EXPECT_TRUE(declared.contains("var"));
    EXPECT_FALSE(declared.contains("title"));
    EXPECT_FALSE(declared.contains("xmp"));
    EXPECT_TRUE(declared.value("td").contains("abbr"));
    EXPECT_FALSE(declared.value("th").contains("scope"));
    EXPECT_TRUE(declared.value("a").contains("xml:lang"));
    EXPECT_FALSE(declared.value("map").contains("style"));
    EXPECT_FALSE(declared.value("pre").contains("xml:space")) << "a fixed value is nothing to keep";

    // What the converter keeps of each element is what the DTD declares for it, less what the
    // service prohibits everywhere.
    const QString body = HtmlToEnmlBody(
        "<a href=\"https://x.example/\" hreflang=\"en\" accesskey=\"k\" tabindex=\"2\" xml:lang=\"en\">a</a>"
        "<map name=\"m\" style=\"s\" title=\"t\">m</map><br lang=\"en\" style=\"s\" clear=\"all\">"
        "<th scope=\"col\" abbr=\"h\">h</th><table frame=\"box\" summary=\"s\"></table><title>t</title>");
    EXPECT_EQ(body, "<a href=\"https://x.example/\" hreflang=\"en\" xml:lang=\"en\">a</a>"
                    "<map name=\"m\" title=\"t\">m</map><br style=\"s\" clear=\"all\"/>"
                    "<th abbr=\"h\">h</th><table summary=\"s\"></table>t");
}

TEST(NoteEnmlTest, ChecksRefuseWhatTheDtdAndTheServiceForbid)
{
    const struct {
        const char *Body;
        bool DtdValid;
        bool ServiceAccepts;
    } cases[] = {
        {"<p>fine <b>bold</b> <a href=\"https://x.example/\" title=\"t\">link</a></p>", true, true},
        {"<div style=\"color:red\"><en-todo checked=\"true\"/>x</div>", true, true},
        {"<p>named&nbsp;entities &copy; of the DTD</p>", false, true},
        {"<pre xml:space=\"preserve\">x</pre>", true, true},
        {"<p class=\"c\">x</p>", false, false},
        {"<p id=\"i\">x</p>", false, false},
        {"<p onmouseover=\"x()\">x</p>", false, false},
        {"<p data-x=\"1\">x</p>", false, false},
        {"<p role=\"note\">x</p>", false, false},
        {"<td checked=\"true\">x</td>", false, false},
        {"<section>x</section>", false, false},
        {"<svg></svg>", false, false},
        {"<script>x</script>", false, false},
        {"<input type=\"checkbox\"/>", false, false},
        {"<title>x</title>", false, false},
        {"<xmp>x</xmp>", false, false},
        {"<th scope=\"col\">x</th>", false, false},
        {"<td axis=\"a\" headers=\"h\">x</td>", false, false},
        {"<table frame=\"box\" rules=\"all\"></table>", false, false},
        {"<map style=\"s\">x</map>", false, false},
        {"<br lang=\"en\"/>", false, false},
        {"<pre xml:space=\"default\">x</pre>", false, false},
        {"<en-todo checked=\"yes\"/>", false, false},
        {"<en-todo style=\"s\"/>", false, false},
        {"<p>a\x01</p>", false, false},
        {"<p>unclosed", false, false},
        // Declared by the DTD, refused by the service.
        {"<a href=\"https://x.example/\" accesskey=\"k\">x</a>", true, false},
        {"<a href=\"javascript:x()\">x</a>", true, false},
        {"<en-media type=\"image/png\" hash=\"abc\"/>", true, false},
    };
    for (const auto &c : cases) {
        const std::string doc = EnmlDocument(QString::fromUtf8(c.Body), {}).toStdString();
        EXPECT_EQ(EnmlValidationErrors(QByteArray::fromStdString(doc)).isEmpty(), c.DtdValid)
            << c.Body << ": " << EnmlValidationErrors(QByteArray::fromStdString(doc)).toStdString();
        EXPECT_EQ(CheckEnml(doc).empty(), c.ServiceAccepts) << c.Body << ": " << CheckEnml(doc);
    }
    EXPECT_FALSE(EnmlValidationErrors("<?xml version=\"1.0\"?><p>x</p>").isEmpty()) << "the root is en-note";
    EXPECT_FALSE(CheckEnml("<?xml version=\"1.0\"?><p>x</p>").empty());
    EXPECT_TRUE(EnmlValidationErrors(EnmlDocument("<title>x</title>", {}).toUtf8()).contains("title"));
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
    input.Body = PlainTextToEnmlBody("a & b");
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

// The service takes at most 5,242,880 bytes of content (EDAM_NOTE_CONTENT_LEN_MAX): more is
// refused before anything is sent, in bytes of the converted document, not characters typed,
// by the conversion for a post and again once the attachments' lines are in.
TEST(NoteEnmlTest, BuildNewNoteRefusesContentLargerThanTheServiceTakes)
{
    const qsizetype max = 5242880;
    const qsizetype frame = EnmlDocument({}, {}).toUtf8().size();
    const QString sep = QLocale().groupSeparator();
    TNewNoteInput input;
    input.Title = "Pasted log";
    input.Created = QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9), Qt::LocalTime);
    edam::Note note;
    const QString most(max - frame, u'a');
    const TConvertedContent fits = ConvertNoteContent(most, TMarkdownDialect::None, TConversionPurpose::Post);
    ASSERT_TRUE(fits.Ok) << fits.Problem.toStdString();
    input.Body = fits.Body;
    ASSERT_EQ(BuildNewNote(input, note), "");
    EXPECT_EQ(note.content.size(), size_t(max));
    EXPECT_EQ(CheckEnml(note.content), "");

    const QString tooLarge = "The note's content is 5" + sep + "242" + sep +
                             "881 bytes after conversion; the service takes at most 5" + sep + "242" + sep + "880.";
    input.Body += u'a';
    EXPECT_EQ(BuildNewNote(input, note), tooLarge);
    EXPECT_EQ(ConvertNoteContent(most + u'a', TMarkdownDialect::None, TConversionPurpose::Post).Problem, tooLarge);
    // "&" takes five bytes once converted, "\u00e9" two.
    for (const auto &[text, dialect] : {std::pair{QString((max - frame) / 5 + 1, u'&'), TMarkdownDialect::None},
                                        std::pair{QString((max - frame) / 2 + 1, u'\u00e9'), TMarkdownDialect::CommonMark}}) {
        const TConvertedContent converted = ConvertNoteContent(text, dialect, TConversionPurpose::Post);
        EXPECT_FALSE(converted.Ok);
        EXPECT_TRUE(converted.Problem.startsWith("The note's content is 5" + sep + "242" + sep))
            << converted.Problem.left(200).toStdString();
        EXPECT_TRUE(ConvertNoteContent(text, dialect, TConversionPurpose::Preview).Ok);
    }
}

// The program's check reads what the converter made, whatever libxml2's defaults would allow:
// a paragraph of 11 MB is more than the service takes, but no reason to call the body invalid.
TEST(NoteEnmlTest, TheDtdCheckReadsAParagraphLongerThanTenMegabytes)
{
    const QByteArray document = EnmlDocument("<p>" + QString(11 << 20, u'x') + "</p>", {}).toUtf8();
    EXPECT_EQ(EnmlValidationErrors(document).left(200).toStdString(), "");
}

namespace {

// Attributes a1="x" a2="x" ... of one start tag, as many as the parser would take seconds on
// were they not cut down first; one to a line, as the editor takes them.
QString ManyAttributes(int ACount)
{
    QString text;
    for (int i = 1; i <= ACount; ++i)
        text += QStringLiteral("\na%1=\"x\"").arg(i);
    return text;
}

} // namespace

// A tag with thousands of attributes keeps what the body takes of it, and what was no tag to
// the parser (a comment, a script's text, an end tag's rest) stays as the parser reads it.
TEST(NoteEnmlTest, ManyAttributesLoseOnlyWhatNobodyReads)
{
    const QString many = ManyAttributes(3000);
    const struct {
        QString Html;
        const char *Body;
    } cases[] = {
        {"<p" + many + " style=\"color:red\" a1=\"y\" title=\"t\">Words here</p>",
         "<p style=\"color:red\" title=\"t\">Words here</p>"},
        {"<td nowrap" + many + " b=\"1\"=v>Cell</td>", "<td nowrap=\"nowrap\">Cell</td>"},
        {"<div title='<p" + many + ">'>Inside</div>", nullptr},
        {"<!-- <p" + many + "> -->After", "<p>After</p>"},
        {"<div>Before</div x=\"<p" + many + " y=\">After", nullptr},
        {"Lead <body" + many + " bgcolor=\"red\">More", "<p>Lead </p>More"},
        {"<input type=\"checkbox\"" + many + " checked> Done", "<en-todo checked=\"true\"/> Done"},
    };
    for (const auto &c : cases) {
        const QString body = HtmlToEnmlBody(c.Html);
        EXPECT_EQ(EnmlValidationErrors(EnmlDocument(body, {}).toUtf8()).toStdString(), "") << body.left(300).toStdString();
        if (c.Body) {
            EXPECT_EQ(body.toStdString(), c.Body);
        }
    }
    // The title keeps every attribute as its text.
    const QString title = HtmlToEnmlBody("<div title='<p" + many + ">'>Inside</div>");
    EXPECT_TRUE(title.contains("a3000=&quot;x&quot;")) << title.right(200).toStdString();
    // The rest of an end tag up to its ">" is no text; what follows is.
    const QString endTag = HtmlToEnmlBody("<div>Before</div x=\"<p" + many + " y=\">After");
    EXPECT_TRUE(endTag.contains("After")) << endTag.right(200).toStdString();
    // A script left open is text: every attribute in it stays as written.
    const QString script = HtmlToEnmlBody("Words <script><p" + many + ">Later");
    for (const char *word : {"Words", "a1=\"x\"", "a3000=\"x\"", "Later"})
        EXPECT_TRUE(script.contains(word)) << word;
    // Markdown in both dialects, with the DTD's check and the service's.
    for (const TMarkdownDialect dialect : BothDialects) {
        const QString markdown = CheckedBody("Intro\n\n<p" + many + " title=\"t\">Raw words</p>\n\nOutro\n", dialect);
        const QStringList words = ReadableWords(markdown);
        for (const char *word : {"Intro", "Raw", "words", "Outro"})
            EXPECT_TRUE(words.contains(word)) << word << " missing in: " << markdown.left(300).toStdString();
        EXPECT_FALSE(markdown.contains("a1=")) << markdown.left(300).toStdString();
    }
}

namespace {

// A tag of 300 attributes in a comment, which the parser reads as no tag at all, before a
// start tag of thousands; AValue follows each name in the comment.
QString DecoyBefore(const QString &AHtml, const QString &AValue = {})
{
    QString decoy = QStringLiteral("<!-- <i");
    for (int i = 0; i < 300; ++i)
        decoy += QStringLiteral(" d%1%2").arg(i).arg(AValue);
    return decoy + QStringLiteral("> -->") + AHtml;
}

} // namespace

// A tag that the parser does not read as one (in a comment) keeps its attributes and leaves
// the others cut down: it does not send the parser through every attribute of the note.
TEST(NoteEnmlTest, ATagInACommentLeavesTheOthersCutDown)
{
    const QString many = ManyAttributes(5000);
    const QString html = DecoyBefore("<p" + many + " title=\"t\">Words here</p>");
    const QByteArray parsed = HtmlAsParsed(html);
    EXPECT_TRUE(parsed.contains(" d299>")) << parsed.left(300).toStdString();
    EXPECT_TRUE(parsed.contains("a256=")) << parsed.left(300).toStdString();
    EXPECT_FALSE(parsed.contains("a257=")) << parsed.left(300).toStdString();
    EXPECT_EQ(HtmlToEnmlBody(html).toStdString(), "<p title=\"t\">Words here</p>");
    // In both dialects, and from a note of a few tags as well.
    for (const TMarkdownDialect dialect : BothDialects) {
        const QString markdown = DecoyBefore("\n\nIntro\n\n<p" + many + " title=\"t\">Raw words</p>\n");
        EXPECT_FALSE(HtmlAsParsed(MarkdownToHtml(markdown, dialect)).contains("a257="));
        const QStringList words = ReadableWords(CheckedBody(markdown, dialect));
        for (const char *word : {"Intro", "Raw", "words"})
            EXPECT_TRUE(words.contains(word)) << word;
    }
    // Attributes that could end the comment early cannot go back in without the parser reading
    // on differently: every word stays, as plain text.
    const QString quoted = DecoyBefore("<p" + many + " title=\"t\">Words here</p>", "=\"-->\"");
    EXPECT_TRUE(HtmlAsParsed(quoted).isEmpty());
    const QString body = HtmlToEnmlBody(quoted);
    for (const char *word : {"d0=\"--&gt;\"", "a5000=\"x\"", "Words here"})
        EXPECT_TRUE(body.contains(word)) << word << " missing in: " << body.left(300).toStdString();
}

namespace {

QString Repeated(const QString &AText, int ACount)
{
    return AText.repeated(ACount);
}

// ACount paragraphs of an old HTML page, each a "<p>" without its end tag, and a blank line.
QString OldPage(int ACount, const QString &AIndent = {})
{
    QString text;
    for (int i = 0; i < ACount; ++i)
        text += AIndent + QStringLiteral("<p>This is paragraph %1 of an old page, it has no end tag.\n\n").arg(i);
    return text;
}

// ABlocks "<div>" and a blank line, then blank lines up to ASize.
QString BlocksThenBlankLines(int ABlocks, int ASize)
{
    const QString blocks = Repeated("<div>\n\n", ABlocks);
    return blocks + QString(ASize - blocks.size(), u'\n');
}

QString WithCrLf(QString AText)
{
    return AText.replace(QLatin1String("\n"), QLatin1String("\r\n"));
}

} // namespace

// The classic dialect's converter searches for the end of each HTML block it tries to the end
// of the text (or of the quote that holds it): a text of many blocks without their end is
// refused in words, before anything is converted, when that search would take more than a few
// seconds. Lines where Discount tries no block (in a code block, within a paragraph, in a small
// list item) cost nothing; CR LF reads as LF. The comments give Discount 2.2.7's own time.
TEST(NoteEnmlTest, TextsThatTheClassicConverterWouldTakeLongOnAreRefused)
{
    const QString refused[] = {
        Repeated("<div>\n\n", 30000), // 6 s
        Repeated("<!--\n\n", 30000),  // 6 s
        Repeated("<p>\n\n", 30000),
        Repeated("<table>\n\n", 30000),
        Repeated("<script>\n\n", 30000),
        "Intro\n\n" + Repeated("<div>\nwords <b>bold</b>\n\n", 15000) + "</div>\n", // 4 s
        "> " + Repeated("<div>\n> \n> ", 30000),                                  // 7 s
        // In a quote, "</div" and "x" on the next line are no end tag.
        Repeated("> <div>\n> \n> </div\n> x\n> \n", 30000),
        // One quote across its blank lines.
        Repeated("> <div>\n>\n> <div>\n\n", 20000), // 10 s
        Repeated("<div><div></div>\n\n", 30000),    // 13 s
        Repeated("<p></p>", 60000),                 // 23 s: each block's end copies the rest of the line
        BlocksThenBlankLines(608, 640 << 10),       // 12 s
        WithCrLf(BlocksThenBlankLines(608, 640 << 10)),
        OldPage(13000), // 4 s
        WithCrLf(OldPage(13000)),
    };
    for (const QString &text : refused) {
        SCOPED_TRACE(text.left(40).toStdString());
        const QString refusal = MarkdownRefusal(text, TMarkdownDialect::DaringFireball);
        EXPECT_TRUE(refusal.contains("CommonMark")) << refusal.toStdString();
        EXPECT_EQ(MarkdownRefusal(text, TMarkdownDialect::CommonMark), "");
        EXPECT_EQ(MarkdownRefusal(text, TMarkdownDialect::None), "");
    }
    EXPECT_TRUE(MarkdownRefusal(refused[0], TMarkdownDialect::DaringFireball)
                    .contains(FormatThousands(30000) + " lines open an HTML block"));
    EXPECT_TRUE(MarkdownRefusal(refused[10], TMarkdownDialect::DaringFireball).contains("a line holds"));

    QString codeSample = "Code:\n\n";
    const char *const tags[] = {"<p>", "<td>", "<li>", "<br>"};
    for (int i = 0; codeSample.size() < 1 << 20; ++i)
        codeSample += QStringLiteral("    %1cell %2\n").arg(tags[i % 4]).arg(i);
    const QString converted[] = {
        OldPage(2500), // 0.2 s
        WithCrLf(OldPage(2500)),
        OldPage(2500, "    "), // a code sample: no block
        WithCrLf(OldPage(2500, "    ")),
        codeSample,
        BlocksThenBlankLines(40, 640 << 10), // 1 s
        WithCrLf(BlocksThenBlankLines(40, 640 << 10)),
        Repeated("<p></p>", 20000), // 0.6 s
        // Lines within a paragraph begin no block.
        "Intro words\n" + Repeated("<p>a line of an old page\n", 100000),
        // Each search ends with its list item.
        Repeated("* <div>\n\n  <div>\n\n", 15000),
        // A few hundred blocks without their end, in a large text.
        Repeated("<p>A paragraph of words as old HTML writes it, without its end tag.\n\n", 300) +
            Repeated("Plain words on a line of their own.\n", 100000),
        // Blocks with their end, as many as fit.
        Repeated("<div>one</div>\n\n<p>two\n\nthree</p>\n<!-- a comment -->\n<table><tr><td>x</td></tr></table>\n",
                 40000),
        Repeated("<div>\n<div>inner</div>\n</div>\n", 100000),
        // Tags broken over lines, their attributes indented.
        Repeated("<div\n  class=\"a\"\n>\n  <p\n    title=\"x\"\n  >text</p\n  >\n</div\n>\n", 40000),
        // A block whose end comes at the text's end, and lines that are no block.
        Repeated("<div>\n\n", 100) + Repeated("</div>\n", 100) + Repeated("text <div> in a line\n", 100000),
    };
    for (const QString &text : converted) {
        SCOPED_TRACE(text.left(40).toStdString());
        EXPECT_EQ(MarkdownRefusal(text, TMarkdownDialect::DaringFireball), "");
    }

    for (const TConversionPurpose purpose : {TConversionPurpose::Post, TConversionPurpose::Preview}) {
        const TConvertedContent classic = ConvertNoteContent(refused[0], TMarkdownDialect::DaringFireball, purpose);
        EXPECT_FALSE(classic.Ok);
        EXPECT_EQ(classic.Problem, MarkdownRefusal(refused[0], TMarkdownDialect::DaringFireball));
        EXPECT_TRUE(ConvertNoteContent(refused[0], TMarkdownDialect::CommonMark, purpose).Ok);
    }
}
