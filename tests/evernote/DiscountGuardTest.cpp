// The guard before Discount: ordinary texts convert exactly as without it, and runs of
// openers that Discount would follow to the paragraph's end are taken out of its way with
// the same HTML as result.
#include "evernote/DiscountGuard.h"
#include "evernote/EnmlDtd.h"
#include "evernote/NoteEnml.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QStringList>

#include <iostream>
#include <iterator>
#include <random>

namespace {

QByteArray Guarded(const QByteArray &AText)
{
    return GuardedClassicDiscountHtml(AText);
}

QByteArray Times(const QByteArray &AText, int ACount)
{
    return AText.repeated(ACount);
}

// Runs of "`", each longer than the one before: none opens a code span.
QByteArray Rising(int ACount)
{
    QByteArray text;
    for (int n = 1; n <= ACount; ++n)
        text += Times("`", n) + " ";
    return text;
}

// A document of pieces that meet in the guard's decisions: Markdown's marks, raw HTML (blocks
// on one line too), automatic links, link definitions, escapes (at a line's end too), code
// spans holding link syntax, images with quotes in their alt text, definitions that go on with
// more than a title (which Discount drops), tabs, line ends of each kind
// (a last line of CRs too), the user's own mark-like text and characters that XML forbids; now
// and then a long run of one of the openers that the guard takes out of Discount's way, or of
// letters that make a long look.
QByteArray GeneratedMarkdown(std::mt19937 &ARandom)
{
    static const char *const pieces[] = {
        "word", "a", "x", "B", " ", " ", " ", "  ", "\t", "\n", "\n", "\n\n", "\r\n", "\r", "  \n",
        "*", "**", "_", "`", "``", "```", "#", "# ", "## ", "=", "-", "---", "> ", ">", "- ", "* ", "1. ", "    ",
        "[", "[", "]", "]", "(", ")", "](", "![", "]: ", "[r]", "[R]", "[r]: http://e.example/r \"t\"\n",
        "\n[r]: <http://e.example/>\n", "[ ]", "[x]", "->", "<-",
        "<", "<", ">", "</", "<b>", "</b>", "<div>", "</div>", "\n<div>\n", "<p>", "<!--", "-->", "<a href=\"", "\"",
        "'", "<img src=", "<script>", "<http://e.example/", "<https:", "<mailto:", "mailto:", "@", "a@b.example", ".",
        "\\", "\\", "\\\\", "\\[", "\\]", "\\<", "\\`", "\\(", "&", "&amp;", "&#", ";", "%", "%EF%BF%BE", "%EF%BF%BF",
        "%ef%bf%bf", "%Ef%bF%Be", "%EF\\%BF%BF", "%EF%BF", "%BF", "\xEF\xBF\xBE", "\xEF\xBF\xBF", "\xEF\xBF\xBD",
        "\x01", "", "\x7f", "\xC3\xA9", "\xE6\x97\xA5", "\xF0\x9F\x98\x80", "\xE2\x80\xAE",
        "<!--\\\n", "\\\n", "\\ \n", "`[](`", "`[x](u`", "``](``", "`[`", "![a\"", "![\"b\" c=\"d](p.png)",
        "](p \"t\")",
        "<div>a</div><div>", "</div><p>", "</p>", "<div>a</div><!--", "</div><hr>", "<b.c=", "<p.c=", "\n\r",
        // Definitions after a line-end backslash, with more than a title after them, with a
        // title or a size.
        "\\\n[r]: http://e.example/%EF%BF%BF%EF%BF%BE\n", "\\\n[id0]:%EF%BF%BF%EF%BF%BE\n",
        "\n[r]: http://e.example/r more words\n", "\n[r]: http://e.example/r \"t\" more\n",
        "\n[r]: http://e.example/\n",
        "\n  \"t\" more\n", "\n  (t)\n", " =10x20 ", " =big ", " 't'", " (t)", "\n[r]:",
    };
    static const char *const runs[] = {"<", "[", "`", "\\\\[", "[x](", "\"b", "<a href=", "word ", "]", ")", "\\", "x"};
    std::uniform_int_distribution<int> count(1, 60);
    std::uniform_int_distribution<size_t> piece(0, std::size(pieces) - 1);
    std::uniform_int_distribution<size_t> run(0, std::size(runs) - 1);
    std::uniform_int_distribution<int> chance(0, 99);
    std::uniform_int_distribution<int> runLength(20, 90);
    QByteArray text;
    for (int n = count(ARandom); n > 0; --n) {
        if (chance(ARandom) < 6) {
            text += QByteArray(runs[run(ARandom)]).repeated(runLength(ARandom));
            continue;
        }
        const char *p = pieces[piece(ARandom)];
        text += *p ? QByteArray(p) : QByteArray(1, '\0'); // "" stands for NUL
    }
    if (chance(ARandom) < 5)
        text += "\n\r";
    return text;
}

// The text that Discount alone should see: what XML forbids (and the other control characters)
// as U+FFFD.
QByteArray WithReplacements(const QByteArray &AText)
{
    QByteArray out;
    for (qsizetype i = 0; i < AText.size(); ++i) {
        const auto c = static_cast<unsigned char>(AText[i]);
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F) {
            out += "\xEF\xBF\xBD";
        } else if (c == 0xEF && i + 2 < AText.size() && AText[i + 1] == '\xBF' &&
                   (AText[i + 2] == '\xBE' || AText[i + 2] == '\xBF')) {
            out += "\xEF\xBF\xBD";
            i += 2;
        } else {
            out += char(c);
        }
    }
    return out;
}

// The words of HTML: letters and digits outside tags, character references read (the names of
// those of markup characters left out).
QStringList WordsOf(const QByteArray &AHtml)
{
    QString text = QString::fromUtf8(AHtml);
    text.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
    static const QRegularExpression reference(QStringLiteral("&#(x?)([0-9a-fA-F]+);"));
    QString read;
    qsizetype last = 0;
    for (auto it = reference.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        read += text.mid(last, match.capturedStart() - last);
        read += QChar(char16_t(match.captured(2).toUInt(nullptr, match.captured(1).isEmpty() ? 10 : 16)));
        last = match.capturedEnd();
    }
    read += text.mid(last);
    static const QRegularExpression markup(QStringLiteral("&(lt|gt|amp|quot);"));
    read.replace(markup, QStringLiteral(" "));
    return read.split(QRegularExpression(QStringLiteral("[^\\p{L}\\p{N}]+")), Qt::SkipEmptyParts);
}

// What Discount alone should make of a text where it does not drop what follows a would-be
// link definition: a character that Discount copies (U+E000, which the generator never makes)
// between the "]" and ":" of a line (or what follows an HTML block on it) that goes on with more than its address, a size and a title,
// and before the opening quote of the next line when that would be the title and goes on after
// it; that character taken out of the HTML again. (Discount drops CR, but a last line of CRs
// alone, and expands tabs.)
QByteArray AloneKeepingDefinitionsText(const QByteArray &AText)
{
    static const QRegularExpression definition(
        QStringLiteral("^(?: {0,3}|.*>)\\[[^\\[\\]]*\\](:)[ \t]*[^ \t]*[ \t]*(?:(=[^ \t]*)[ \t]*)?(.*)$"));
    static const QRegularExpression size(QStringLiteral("^=[0-9]*x?[0-9]*$"));
    static const QRegularExpression title(QStringLiteral("^(?:\".*\"|'.*'|\\(.*\\))[ \t]*$"));
    static const QRegularExpression titleLine(QStringLiteral("^[ \t]+([\"'(].*)$"));
    const QByteArray keep = "\xEE\x80\x80";
    QByteArray text = WithReplacements(AText);
    const QByteArray lastLine = text.mid(text.lastIndexOf('\n') + 1);
    const bool lastLineOfCrs = !lastLine.isEmpty() && lastLine.count('\r') == lastLine.size();
    text.replace('\r', QByteArray());
    if (lastLineOfCrs)
        text += '\r';
    // Discount's tab stops count bytes: the character that goes in must move none.
    QList<QByteArray> lines = text.split('\n');
    for (QByteArray &line : lines) {
        QByteArray expanded;
        for (const char c : std::as_const(line))
            if (c == '\t')
                expanded += QByteArray(4 - expanded.size() % 4, ' ');
            else
                expanded += c;
        line = expanded;
    }
    // Byte for character, so that the positions are the text's.
    for (qsizetype n = 0; n < lines.size(); ++n) {
        const QRegularExpressionMatch match = definition.match(QString::fromLatin1(lines[n]));
        if (!match.hasMatch())
            continue;
        const QString rest = match.captured(3);
        const bool badSize = match.hasCaptured(2) && !size.match(match.captured(2)).hasMatch();
        if (badSize || (!rest.isEmpty() && !title.match(rest).hasMatch())) {
            lines[n].insert(match.capturedStart(1), keep);
        } else if (rest.isEmpty() && n + 1 < lines.size()) {
            const QRegularExpressionMatch next = titleLine.match(QString::fromLatin1(lines[n + 1]));
            if (next.hasMatch() && !title.match(next.captured(1)).hasMatch())
                lines[n + 1].insert(next.capturedStart(1), keep);
        }
    }
    const QByteArray html = ClassicDiscountHtml(lines.join('\n'));
    return QByteArray(html).replace(keep, "").replace("%EE%80%80", "").replace("&#238;&#128;&#128;", "");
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
        "Use `code`, ``a ` b``, `` `x` ``, ```triple```, and \\`escaped\\` ticks.\n",
        "A `span\nover lines` and `unclosed tick\n\nNext ``` paragraph ` with `` runs and " + long64 + "\n",
        "```\nfenced or not\n```\n\n> ``` quoted " + long64 + "\n> ```` code ````\n",
        "[a `b` c](u) and [`x]`](u) and <a title=\"``\">`</a>` and `<b>` &amp; `&`\n",
        "    code ` block " + long64 + "\n\n* `item\n* item` two\n",
        // A run of three with only longer runs after it stays text; the longer ones pair.
        "A ``` alone, then " + long64 + " and ```` code ```` after.\n",
        "[x](http://e.example/a```b \"t ``` " + long64 + "\") and ![``` " + long64 + "](p.png)\n",
        "\\``` " + long64 + " and \\\\``` " + long64 + " and \\x``` " + long64 + "\n",
        "See [t`` x] " + long64 + " ```\n\n[t`` x]: http://e.example/\n",
        "Before <b title=\"```\">tag</b> ``" + long64 + "\n",
        "[[" + long64 + "](http://e.example/) and [" + long64 + " [x](y) ]](u) [[" + long64 + "]]\n",
        "[" + long64 + "] [r] and [" + long64 + "][r] and [x [r] " + long64 + "] [[r]" + long64 + "]\n\n"
        "[r]: http://e.example/\n",
        "[" + long64 + "]\n[r] and [" + long64 + "]\n  [r] and [[x]" + long64 + "]\n x\n\n[r]: http://e.example/\n",
        "> [" + long64 + "]\n> [r] and [[r]" + long64 + "]\n\n- [" + long64 + "]\n  [r]\n\n[r]: http://e.example/\n",
        "<a title=\"[\">[" + long64 + "</a>]" + long64 + "] and \\[[" + long64 + "]\n",
        // A run of "`" after a backslash, or after an escaped one.
        "\\```` " + long64 + "\n\n\\\\```` " + long64 + "\n",
        // An address in angle brackets that does not end.
        "[x](<http://e.example/" + Times("a", 80) + ") and [y]( <" + Times("b", 80) + ")\n",
        // Brackets inside automatic mail links.
        "<mailto:" + Times("[", 70) + "x@e.example> and [x <mailto:a](" + Times("b", 70) + ">\n",
        // A long label that names a definition.
        "[" + long64 + "] and more\n\n[" + long64 + "]: http://e.example/\n",
        // "](" in a code span opens no link: the quotes after it stand in an image's alt text.
        "Some `[](` code and ![photo\" style=\"position:fixed;top:0;left:0;width:100%;height:100%\" title=\"x](pic.png)"
        " after\n",
        "Some `[](` code and ![photo\" title=\"x](p>q.png) " + long64 + "\n",
        "Some `[](` code, <a href=\"u>x\" title=\"y\" z) " + long64 + "\n",
        "Some `[](` code and ![photo\" x\\> y](p.png) " + long64 + "\n",
        // A title of its quote alone, over a quote's line break.
        "> [a](\"\n> ) " + Times("<a href=", 10) + "\n",
        // A label and a reference over a line break after a blank.
        "[r]: http://e.example/\n\n[\"" + long64 + "] \n[r]\n",
        // A line of "[" that stays one after a backslash: no definition, whatever goes in place of
        // the "["s after the first.
        "a \\\n" + Times("[", 70) + "\\\\]: word\n",
        "<div>\n[a</div>[r]: http://e.example/r \"t\"\n\n[r] and [x\n",
        // A definition after an HTML block on the same line.
        "<div>`[](`</div>[r]: http://e.example/r \"t\"\n" + long64 + "[r])\n",
        // A broken "](" after a label that names a definition, and one that does not.
        "[\\\\[r](\n\n[r]: http://e.example/\n",
        // A would-be definition that goes on, inside an automatic mail link over an escaped line
        // break, where no mark survives: the guard stays out.
        "x <mailto:a\\\n[r]:b@e.example more " + Times("[", 70) + ">\n",
        // A definition's line between a label's brackets.
        "[a link\n[r]: http://e.example/ \"[\"\n](u)\n",
        // A title that ends before a link definition's line, which Discount takes out.
        "[x](p \"t" + Times(" \"b", 40) + "\"\n[r]: http://e.example/\n) " + long64 + "\n",
        // An HTML block that begins where another ends on the same line, one of another element
        // without its end.
        "<div>one</div><div>two <b.c=https://example.com/" + Times("x", 70) + " three</div>\n",
        "<div>one</div><p>two <p.c=https://example.com/" + Times("x", 70) + " three</p>\n",
        // A "<" after a blank begins no block; the blocks of the next line do.
        " <div>\n<div></div><hr></div></" + Times("x", 70) + "\n",
        // Discount reads a block's lines without their breaks: a run of "<" before the line of
        // the end tag decides whether its "<" begins it.
        "<div>\na\n\nb " + Times("<", 81) + "\n</div>\n",
        "<div></" + Times("<", 70) + "</div>\n",
        // Discount takes a last line of CRs alone for a blank line.
        "<!-- a comment -->\n\r",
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
        {Times("[a](<b", 600), "<"},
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
        {Times("`", 3000), "`"},
        {Times("[", 1500) + "x" + Times("]", 1500), "["},
        {Times("[a ", 600) + "x" + Times("] b", 600), "["},
        {Times("[", 800) + "[x](u)" + Times("]", 800) + "\n" + Times("[", 800) + "x" + Times("]", 800) + "\n[z]",
         "["},
        {Times("[", 1000) + "x" + Times("]", 1000) + "\n\n[x]: http://e.example/\n", "["},
        {Rising(70), "`"},
        {"`code` " + Times("`", 2000) + " x", "`"},
        {"[x](http://e.example/" + Times("`", 2000) + ")", "`"},
        {"> " + Times("`", 2000) + "\n> " + Times("`", 2100) + "\n", "`"},
        {"- " + Times("`", 2000) + " x\n\n    " + Times("`", 2000) + "\n", "`"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Text.left(40).toStdString());
        // What is left, Discount looks at no further than the text's end, a few characters on.
        EXPECT_LE(GuardDiscountInput(c.Text).count(c.Defused), 64);
        EXPECT_EQ(Guarded(c.Text), ClassicDiscountHtml(c.Text));
    }
}

TEST(DiscountGuardTest, ControlCharactersAndTheMarksOwnCharactersStandAsReplacements)
{
    EXPECT_EQ(GuardDiscountInput("a\x01" "b\r\nc\x0b\x0c" "d\x7f"), "a\xEF\xBF\xBD" "b\nc\xEF\xBF\xBD\xEF\xBF\xBD" "d\xEF\xBF\xBD");
    EXPECT_EQ(Guarded("a\xEF\xBF\xBF" "b\xEF\xBF\xBE" "c"), "<p>a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c</p>");
    // Bytes that are no UTF-8.
    EXPECT_EQ(GuardDiscountInput("a\xEF\xBF" "b\xC0\xAF" "c"),
              "a\xEF\xBF\xBD\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD" "c");
    EXPECT_EQ(Guarded("keep %EF%BF%BD and \xEF\xBF\xBD " + Times("<", 100)),
              ClassicDiscountHtml("keep %EF%BF%BD and \xEF\xBF\xBD " + Times("<", 100)));
}

// The guard's marks are made of U+FFFE and U+FFFF; Discount writes them percent-encoded in a
// link's address. What the user wrote in those forms stays as written, wherever it stands.
TEST(DiscountGuardTest, TheUsersOwnMarkLikeTextStaysAsWritten)
{
    const QByteArray long64 = Times("word ", 20);
    const QByteArray letters62 = Times("abcdefghij", 6) + "kl";
    const QByteArray texts[] = {
        "https://e.example/%EF%BF%BF/page\n",
        "<https://e.example/%EF%BF%BF/page> and <https://e.example/%EF%BF%BE%EF%BF%BEx>\n",
        "[x](https://e.example/%EF%BF%BF/page) and ![y](p%EF%BF%BE%EF%BF%BE.png \"t%EF%BF%BF\")\n",
        "a%EF%BF%BE%EF%BF%BEb and %EF%BF%BE%EF%BF%BF%EF%BF%BF%EF%BF%BF\n",
        "`a%EF%BF%BE%EF%BF%BEb` and ``%EF%BF%BF`` and <b title=\"%EF%BF%BF\">t</b>\n",
        "[x](http://e.example/a%EF%BF%BE%EF%BF%BEb \"t%EF%BF%BF\")\n",
        "<div>\n<%EF%BF%BFimg src=\"http://h.example/p\">\n</div>\n",
        "<div>\n<%EF%BF%BFscript>words</script>\n</div>\n",
        "<%EF%BF%BFscript>words</script> and <%EF%BF%BFb>bold</b>\n",
        "%ef%bf%bf and %Ef%bF%bE and %eF%BF%BE%EF%BF%bf\n",
        "[x](http://e.example/\\%EF%BF%BF) [y](http://e.example/%EF\\%BF\\%BF) and \\%EF%BF%BF\n",
        "[a][r] and [%ef%bf%bf] and [b][%EF%BF%BF]\n\n[r]: http://e.example/%EF%BF%BF \"%EF%BF%BE\"\n"
        "[%EF%BF%BF]: http://e.example/x\n",
        "<mailto:a%EF%BF%BF@e.example> and <a%EF%BF%BFb@e.example> " + long64 + "<" + long64 + "\n",
        "[x](http://e.example/%EF%BF%BF " + Times("<", 100) + ")\n",
        // An empty link's address opened over a line break in a quote, and an automatic mail
        // link over an escaped line break, in a quote too.
        ">[](\n><" + letters62 + ")a\n",
        "> x <mailto:x\\\n> b\\\n" + Times("[", 70) + ">\n",
        // Discount trims the blanks after the backslash at the line's end.
        "x <mailto:a\\ \n" + Times("[", 70) + "b@e.example> and <mailto:c\\  \n%EF%BF%BF@e.example>\n",
        // An automatic mail link, where no mark survives, inside what may be a tag and over a
        // definition and the blank line after it.
        "<-\n> <mailto:\\>`" + Times("[", 70) + ">\n",
        "x <mailto:a\\\n[r]: http://e.example/\n\n->" + Times("[", 70) + "@e.example>\n",
        // A comment's opening looked at over an escaped line break: text, and a tag up to a ">".
        "[<!--\\\nz %EF%BF%BF%EF%BF%BE and %EF%BF%BE%EF%BF%BE\n",
        "> [<!--\\\n> z %EF%BF%BF%EF%BF%BE and %EF%BF%BE%EF%BF%BE >\n",
    };
    for (const QByteArray &text : texts)
        EXPECT_EQ(Guarded(text), ClassicDiscountHtml(text)) << text.toStdString();
    // A definition after a line that ends in a backslash, where the guard acts elsewhere: the look
    // from a "<" over the line break passes the definition over, its address keeps every "%".
    const QByteArray afterBackslash[] = {
        "[\\\n[id0]:%EF%BF%BF%EF%BF%BE\n[id0]",
        "The files are in C:\\Users\\me\\\n[id]: https://e.com/%EF%BF%BF%EF%BF%BE\n[id]\n\nLater <" +
            Times("word ", 40) + "\n",
        "> a \\\n[id]: https://e.com/%ef%bf%bf\\%EF%BF%BE \"%EF%BF%BF\"\n\n[id] " + Times("[", 70) + "\n",
    };
    for (const QByteArray &text : afterBackslash) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_NE(GuardDiscountInput(text), text); // the guard acts
        EXPECT_EQ(Guarded(text), ClassicDiscountHtml(text));
    }
}

// A line that begins like a link definition but goes on with more than its address, a size and a
// title stays text with every character, where Discount alone drops what follows the address
// (and its next line when that would be the title); the label it names is no definition.
TEST(DiscountGuardTest, WouldBeDefinitionsThatGoOnStayText)
{
    const struct {
        QByteArray Text;
        QByteArray Html;
    } cases[] = {
        {"[1]: http://example.com see the second chapter", "<p>[1]: http://example.com see the second chapter</p>"},
        {"Intro line\n[1]: http://example.com some description\nNext line\n",
         "<p>Intro line\n[1]: http://example.com some description\nNext line</p>"},
        {"First.\n\n[1]: http://x words here\n\nLast [1].", "<p>First.</p>\n\n<p>[1]: http://x words here</p>\n\n"
                                                          "<p>Last [1].</p>"},
        {"- item\n[1]: http://x words\n- two", "<ul>\n<li>item\n[1]: http://x words</li>\n<li>two</li>\n</ul>\n"},
        {"- item\n\n  [1]: http://x words\n- two",
         "<ul>\n<li><p>item</p>\n\n<p>[1]: http://x words</p></li>\n<li>two</li>\n</ul>\n"},
        {"> [1]: http://x words\n> more", "<blockquote><p>[1]: http://x words\nmore</p></blockquote>"},
        {"[1]: http://x \"t\" more\n\n[1]", "<p>[1]: http://x \"t\" more</p>\n\n<p>[1]</p>"},
        {"[1]: http://x \"open title", "<p>[1]: http://x \"open title</p>"},
        {"   [1]:http://x (a) b", "<p>   [1]:http://x (a) b</p>"},
        {"[1]: http://x 'it's", "<p>[1]: http://x 'it's</p>"},
        {"[1]: http://x \"", "<p>[1]: http://x \"</p>"},
        {"[1]: http://x =big words\n\n![1]", "<p>[1]: http://x =big words</p>\n\n<p>![1]</p>"},
        {"[1]: <http://x y>", "<p>[1]: &lt;http://x y></p>"},
        {"[a link\n[r]: http://e.example/ [\n](u)\n", "<p>[a link\n[r]: http://e.example/ <a href=\"u\">\n</a></p>"},
        // The next line, which would be the title, stays text; the definition has none.
        {"[1]: http://x\n  \"t\" more\n\n[1]", "<p>  \"t\" more</p>\n\n<p><a href=\"http://x\">1</a></p>"},
        // Where the guard sees more: a long run of "<" after it.
        {"[1]: http://x see\n\n" + Times("<", 100), "<p>[1]: http://x see</p>\n\n<p>" + Times("&lt;", 100) + "</p>"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Guarded(c.Text), c.Html) << c.Text.toStdString();
    const QString body = ContentToEnmlBody(QStringLiteral("[1]: http://example.com see the second chapter"),
                                           TMarkdownDialect::DaringFireball);
    EXPECT_TRUE(body.contains(QLatin1String("[1]: http://example.com see the second chapter"))) << body.toStdString();
}

// Real definitions, with or without a title, stay definitions.
TEST(DiscountGuardTest, DefinitionsStayDefinitions)
{
    const QByteArray texts[] = {
        "[1]: http://x\n\n[1]",
        "[1]: http://x \"T\"\n\n[1]",
        "[1]: http://x 'T'  \n\n[1]",
        "[1]: http://x (T)\n\n[1]",
        "[1]:http://x \"a \"quoted\" T\"\n\n[1]",
        "[1]: <http://x>\n\n[1]",
        "   [1]: http://x\n      \"T\"\n\n[1]",
        "[1]: http://x =10x20 \"T\"\n\n![1]",
        "[1]: http://x =10x\n\n![1]",
        "[1]: http://x \"\"\n\n[1]",
        "Intro\n[1]: http://x \"T\"\nNext [1]",
        "- item\n[1]: http://x (T)\n- two [1]",
        "[1]: http://x\n\n  \"not a title\" words\n\n[1]",
        "[1]: http://x \"T\"\n\n[1] " + Times("<", 100),
    };
    for (const QByteArray &text : texts) {
        const QByteArray html = Guarded(text);
        EXPECT_EQ(html, ClassicDiscountHtml(text)) << text.toStdString();
        EXPECT_TRUE(html.contains("=\"http://x\"") || html.contains("=\"&lt;http://x>\"")) << html.toStdString();
        EXPECT_FALSE(html.contains("]:")) << html.toStdString();
    }
}

// A character that XML forbids stands for itself as U+FFFD: it joins no "<" and letters into
// a tag.
TEST(DiscountGuardTest, CharactersThatXmlForbidsJoinNothing)
{
    const QByteArray replacement = "\xEF\xBF\xBD";
    const QByteArray texts[] = {
        "<\xEF\xBF\xBE" "b>bold</b>",
        "<\xEF\xBF\xBF" "img src=\"http://h.example/p\">",
        QByteArray("<\0script>words</script>", 23),
        "<\x01" "b>bold</b> a\x02\x03" "b",
        "[x](http://e.example/\xEF\xBF\xBF)",
        // Each stands for three bytes, and Discount's tab stops count bytes.
        "x\x01\ty\n\n    a\xEF\xBF\xBE\tb\n",
    };
    for (const QByteArray &text : texts) {
        QByteArray sound = text;
        for (const QByteArray &forbidden : {QByteArray("\xEF\xBF\xBE"), QByteArray("\xEF\xBF\xBF"),
                                            QByteArray(1, '\0'), QByteArray("\x01"), QByteArray("\x02"),
                                            QByteArray("\x03")})
            sound.replace(forbidden, replacement);
        EXPECT_EQ(Guarded(text), ClassicDiscountHtml(sound)) << text.toStdString();
    }
    // A lone UTF-16 surrogate in the editor's text, in both dialects.
    const QString text = QStringLiteral("<") + QChar(0xD800) + QStringLiteral("p>first words ") +
                         QStringLiteral("<") + QChar(0xDC00) + QStringLiteral(" more words\n\nafter");
    for (TMarkdownDialect dialect : {TMarkdownDialect::DaringFireball, TMarkdownDialect::CommonMark}) {
        const QString body = ContentToEnmlBody(text, dialect);
        for (const char *words : {"first words", "more words", "after"})
            EXPECT_TRUE(body.contains(QLatin1String(words))) << words << " " << body.toStdString();
        EXPECT_TRUE(body.contains(QChar(0xFFFD))) << body.toStdString();
    }
}

// The guard against Discount alone on generated documents: the same HTML, but where Discount
// makes a check box or a centred paragraph, which the guard keeps as text (the same words there
// too, and the check box's "x"), and where it drops what follows a would-be link definition,
// which the guard keeps as text too. SORVANEL_GUARD_DOCUMENTS and SORVANEL_GUARD_SEED make a
// longer run by hand (best in a Release build), which reports its figures.
TEST(DiscountGuardTest, GeneratedDocumentsConvertAsWithoutTheGuard)
{
    const int documents = qEnvironmentVariableIsSet("SORVANEL_GUARD_DOCUMENTS")
                              ? qEnvironmentVariableIntValue("SORVANEL_GUARD_DOCUMENTS")
                              : 3000;
    const auto seed = unsigned(qEnvironmentVariableIsSet("SORVANEL_GUARD_SEED")
                                   ? qEnvironmentVariableIntValue("SORVANEL_GUARD_SEED")
                                   : 46);
    std::mt19937 random(seed);
    int boxes = 0;       // where Discount makes a check box or centres
    int definitions = 0; // where Discount drops what follows a would-be definition
    int failures = 0;
    int wordFailures = 0; // of them where Discount makes a check box or centres, in other words
    for (int n = 0; n < documents; ++n) {
        const QByteArray text = GeneratedMarkdown(random);
        const QByteArray guarded = Guarded(text);
        QByteArray alone = ClassicDiscountHtml(WithReplacements(text));
        if (guarded == alone)
            continue;
        if (const QByteArray kept = AloneKeepingDefinitionsText(text); kept != alone) {
            ++definitions;
            alone = kept;
            if (guarded == alone)
                continue;
        }
        QString fault;
        if (alone.contains("github_checkbox") || alone.contains("text-align:center")) {
            ++boxes;
            QStringList extra = WordsOf(guarded);
            for (const QString &word : WordsOf(alone))
                if (!extra.removeOne(word))
                    fault += word + QStringLiteral(" lost; ");
            extra.removeAll(QStringLiteral("x"));
            if (!extra.isEmpty())
                fault += extra.join(u' ') + QStringLiteral(" added");
            if (fault.isEmpty())
                continue;
            ++wordFailures;
        }
        // The first few in full; a long run counts the rest.
        if (++failures <= 5)
            ADD_FAILURE() << "differs from Discount alone: " << fault.toStdString() << "\n"
                          << text.toStdString() << "\n"
                          << alone.toStdString() << "\n"
                          << guarded.toStdString();
    }
    EXPECT_EQ(failures, 0);
    // The generator reaches the intended differences.
    EXPECT_GT(boxes, 0);
    EXPECT_GT(definitions, 0);
    if (qEnvironmentVariableIsSet("SORVANEL_GUARD_DOCUMENTS"))
        std::cout << documents << " documents from seed " << seed << ": " << boxes
                  << " differ where Discount makes a check box or centres (" << wordFailures
                  << " of them in other words too), " << definitions
                  << " where it drops what follows a would-be definition, " << failures - wordFailures
                  << " otherwise" << std::endl;
}

// Runs far longer than Discount's look that the guard spares; their speed up to the largest
// text is the Markdown benchmark's. (Under AddressSanitizer, Discount's buffers, which grow by a
// hundred bytes at a time, take time with the square of a line's length.)
TEST(DiscountGuardTest, LargeTextsKeepEveryCharacter)
{
    const QString text = QString(8000, u'<') + QStringLiteral("\n\n") + QString::fromLatin1(Times("[x](", 2000)) +
                         QStringLiteral("\n\n") + QString::fromLatin1(Times("<a href=", 1000)) + QStringLiteral("\n\n") +
                         QString::fromLatin1(Times("\\\\[", 2000)) + QStringLiteral("\n\n[x](a \"b") +
                         QString::fromLatin1(Times("\"b", 2000)) + u')';
    const QString body = ContentToEnmlBody(text, TMarkdownDialect::DaringFireball);
    EXPECT_EQ(body.count(QStringLiteral("&lt;")), 8000 + 1000);
    EXPECT_EQ(body.count(QStringLiteral("[x](")), 2000);
    EXPECT_EQ(body.count(QStringLiteral("a href=")), 1000 + 1);
    EXPECT_EQ(body.count(QStringLiteral("\\[")), 2000);
    EXPECT_EQ(body.count(QStringLiteral("%22b")), 2000 + 1);
}

// Discount nests a block for each quote and list mark and runs out of stack some ten thousand
// levels deep; the note keeps a hundred levels anyway.
TEST(DiscountGuardTest, DeeplyNestedBlocksKeepEveryWord)
{
    const QByteArray cases[] = {
        Times(">", 100000) + " deep words",
        Times("> ", 100000) + "deep words",
        Times("- ", 100000) + "deep words",
        Times("1. ", 100000) + "deep words",
        Times("> - ", 50000) + "deep words",
        Times(">", 100000) + " deep\n" + Times(">", 150000) + " words\nlazy line",
    };
    for (const QByteArray &text : cases) {
        SCOPED_TRACE(text.left(12).toStdString());
        const QString body =
            ContentToEnmlBody(QString::fromLatin1("Before\n\n" + text + "\n\nAfter\n"), TMarkdownDialect::DaringFireball);
        for (const char *word : {"Before", "deep", "words", "After"})
            EXPECT_TRUE(body.contains(QLatin1String(word))) << word;
        if (text.contains("lazy")) {
            EXPECT_TRUE(body.contains(QLatin1String("lazy line")));
        }
        EXPECT_EQ(EnmlValidationErrors(EnmlDocument(body, {}).toUtf8()).toStdString(), "");
    }
}
