#include "DiscountGuard.h"

#include "DiscountHtmlBlocks.h"

#include <QHash>
#include <QSet>

extern "C" {
#include <mkdio.h>
}

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <tuple>
#include <utility>
#include <vector>

// The decisions below follow Discount 2.2's inline scanner (generate.c: maybe_tag_or_link,
// process_possible_link, linkylinky, parenthetical, linkyurl) closely enough to tell when
// its look-ahead must fail; where that is not certain the text is left as it is, which
// keeps the meaning and only costs time.

namespace {

// The marks, of U+FFFE (E) and U+FFFF (F), none the beginning of another, the frequent ones
// short (Discount's time grows with its text): EE for "<", EFE for "[", EFF for "`"; FE for
// '"' (which stands in a link's address, written three times as long), and F, some more F and E
// for the rarer ones: FFE for nothing, FFFE for "\<" (an escaped "<"), FFFFE for "'", FFFFFE
// for "%" and FFFFFF for "\%" (an escaped "%"). Discount writes them as they stand, except in a
// link's address, where it percent-encodes them and writes '"' as "%22", "\<" as "&lt;" and
// "\%" as "%".
#define MARK_E "\xEF\xBF\xBE"
#define MARK_F "\xEF\xBF\xBF"
constexpr char LessThanMark[] = MARK_E MARK_E;
constexpr char BracketMark[] = MARK_E MARK_F MARK_E;
constexpr char BacktickMark[] = MARK_E MARK_F MARK_F;
constexpr char DoubleQuoteMark[] = MARK_F MARK_E;
constexpr char NothingMark[] = MARK_F MARK_F MARK_E;
constexpr char EscapedLessThanMark[] = MARK_F MARK_F MARK_F MARK_E;
constexpr char SingleQuoteMark[] = MARK_F MARK_F MARK_F MARK_F MARK_E;
constexpr char PercentMark[] = MARK_F MARK_F MARK_F MARK_F MARK_F MARK_E;
constexpr char EscapedPercentMark[] = MARK_F MARK_F MARK_F MARK_F MARK_F MARK_F;
#undef MARK_E
#undef MARK_F

// What the output pass does at a position of the cleaned input.
enum : std::uint16_t {
    ReplaceLessThan = 1,
    ReplaceEscapedLessThan = 2, // the "<" of "\<", whose backslash is dropped
    DropBackslash = 4,
    ReplaceBracket = 8,
    NothingBefore = 16,
    ReplaceBacktick = 32,
    ReplaceQuote = 64, // a '"' or "'" that ends no link's title
    // These marks stand where Discount copies the text as it stands: the text would not be.
    OutputMarks = ReplaceLessThan | ReplaceEscapedLessThan | DropBackslash | ReplaceBracket | NothingBefore |
                  ReplaceBacktick | ReplaceQuote,
    // The "%" of the user's own text that reads as a mark percent-encoded ("%EF%BF%BE"),
    // alone or with the backslash before it: marks that stay where the text is copied.
    ReplacePercent = 128,
    ReplaceEscapedPercent = 256,
    DropPercentBackslash = 512,
    PercentMarks = ReplacePercent | ReplaceEscapedPercent | DropPercentBackslash,
    QuoteMarker = 1024,  // a block quote's ">" at a line's start: never text of a paragraph
    KeepAsIs = 2048,     // a link definition's "[", an HTML block's "<"
    Drop = 4096,         // a block mark nested deeper than MaxNesting
    InDefinition = 8192, // a line that may be a link definition's, or its title's
    InHtmlBlock = 16384, // copied as it stands
    Removed = 32768,     // a link definition's line, which Discount takes out of the text around it
};

// Discount nests a block (and a call of its parser) for each quote and list mark at a line's
// start and runs out of stack some ten thousand levels deep. A note keeps a hundred levels of
// blocks; the marks of a line beyond these are left out. (Indented lines can nest deeper still,
// but every level costs four more blanks on each line: a few thousand levels within the largest
// text, which Discount handles.)
constexpr int MaxNesting = 100;

// A "<" whose look ends within this many characters is left alone even when it stays text:
// ordinary text keeps every "<" that Discount sees, and the look costs little.
constexpr qsizetype ShortLook = 64;

bool IsSpace(char AChar)
{
    return std::isspace(static_cast<unsigned char>(AChar)) != 0;
}

bool IsAlnum(char AChar)
{
    return std::isalnum(static_cast<unsigned char>(AChar)) != 0;
}

// The length of the valid UTF-8 sequence at AText, or 0.
qsizetype Utf8Length(const unsigned char *AText, qsizetype ARest)
{
    const unsigned char c = AText[0];
    qsizetype n = 0;
    char32_t code = 0;
    if (c < 0x80)
        return 1;
    if (c >= 0xC2 && c <= 0xDF)
        n = 2, code = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF)
        n = 3, code = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4)
        n = 4, code = c & 0x07;
    else
        return 0;
    if (ARest < n)
        return 0;
    for (qsizetype k = 1; k < n; ++k) {
        if ((AText[k] & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (AText[k] & 0x3F);
    }
    const bool shortest = (n == 3 && code >= 0x800) || (n == 4 && code >= 0x10000) || n == 2;
    return shortest && !(code >= 0xD800 && code <= 0xDFFF) && code <= 0x10FFFF ? n : 0;
}

// The input as Discount reads it: CR dropped, each TAB expanded to the next column that is a
// multiple of 4, counted in bytes (so that a mark, longer than the character it stands for,
// moves no tab stop). U+FFFE and U+FFFF (the marks' own characters, which XML forbids), control
// characters but TAB, LF and CR (which Discount would drop, joining what stands around them)
// and bytes that are no UTF-8 become U+FFFD, of three bytes like the marks' characters. A last
// line of CRs alone stays a line (of one CR), as Discount reads it: a blank line.
QByteArray CleanInput(const QByteArray &AText)
{
    constexpr qsizetype tabStop = 4;
    const auto *p = reinterpret_cast<const unsigned char *>(AText.constData());
    const qsizetype size = AText.size();
    // At most three bytes for each byte.
    QByteArray out(3 * size + (tabStop - 1) * qsizetype(std::count(p, p + size, '\t')), Qt::Uninitialized);
    char *to = out.data();
    qsizetype column = 0;
    bool lineOfCrs = false;
    auto replacement = [&to, &column] {
        for (char b : {'\xEF', '\xBF', '\xBD'})
            *to++ = b;
        column += 3;
    };
    for (qsizetype i = 0; i < size;) {
        const unsigned char c = p[i];
        if (c == '\n') {
            *to++ = '\n';
            column = 0;
            lineOfCrs = false;
            ++i;
        } else if (c == '\t') {
            do
                *to++ = ' ';
            while (++column % tabStop);
            ++i;
        } else if (c == '\r') {
            lineOfCrs = lineOfCrs || to == out.constData() || to[-1] == '\n';
            ++i;
        } else if (c < 0x20 || c == 0x7F) {
            replacement();
            ++i;
        } else if (const qsizetype n = Utf8Length(p + i, size - i); n == 0) {
            replacement();
            ++i;
        } else if (n == 3 && p[i] == 0xEF && p[i + 1] == 0xBF && p[i + 2] >= 0xBE) {
            replacement();
            i += 3;
        } else {
            std::memcpy(to, p + i, size_t(n));
            to += n;
            column += n;
            i += n;
        }
    }
    if (lineOfCrs && (to == out.constData() || to[-1] == '\n'))
        *to++ = '\r';
    out.truncate(to - out.constData());
    return out;
}

// Discount's maybe_address: name, "@", a domain with a "." that does not start it.
bool IsMailAddress(const char *AText, qsizetype ASize)
{
    auto inName = [](char c) { return IsAlnum(c) || (c && std::strchr("._-+*", c)); };
    auto inDomain = [](char c) { return IsAlnum(c) || (c && std::strchr("._-+", c)); };
    while (ASize && inName(*AText))
        ++AText, --ASize;
    if (!(ASize && *AText == '@'))
        return false;
    ++AText, --ASize;
    if (ASize && *AText == '.')
        return false;
    bool dot = false;
    for (; ASize && inDomain(*AText); ++AText, --ASize)
        if (*AText == '.' && ASize > 1)
            dot = true;
    return ASize == 0 && dot;
}

bool StartsWithNoCase(const char *AText, qsizetype ASize, const char *APrefix)
{
    const qsizetype n = qsizetype(std::strlen(APrefix));
    if (ASize < n)
        return false;
    for (qsizetype i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(AText[i])) != APrefix[i])
            return false;
    return true;
}

// The second "%" of "%EF%BF%BE" or "%EF%BF%BF" at APos (in any case; a backslash before the
// second or third "%", which Discount drops in a link's address, may stand between), or -1.
qsizetype PercentMarkSecondAt(const char *AText, qsizetype ASize, qsizetype APos)
{
    qsizetype p = APos;
    qsizetype second = -1;
    for (const char *part : {"%ef", "%bf", "%b"}) {
        if (p > APos && p < ASize && AText[p] == '\\')
            ++p;
        if (!StartsWithNoCase(AText + p, ASize - p, part))
            return -1;
        if (second < 0 && p > APos)
            second = p;
        p += qsizetype(std::strlen(part));
    }
    return p < ASize && (AText[p] == 'e' || AText[p] == 'E' || AText[p] == 'f' || AText[p] == 'F') ? second : -1;
}

// Whether the prepared text still holds the user's "%EF%BF%BE" or "%EF%BF%BF" whole, which
// would read as a mark once Discount has written it.
bool HoldsPercentMark(const QByteArray &AText)
{
    const char *data = AText.constData();
    for (const char *p = data; (p = static_cast<const char *>(std::memchr(p, '%', size_t(AText.size() - (p - data)))));
         ++p)
        if (PercentMarkSecondAt(data, AText.size(), p - data) >= 0)
            return true;
    return false;
}

// Discount's process_possible_link: the text between "<" and ">" makes an automatic link when
// it is a mail link or, failing that, a web link (which Discount writes percent-encoded).
bool IsMailLink(const char *AText, qsizetype ASize)
{
    return (ASize > 7 && StartsWithNoCase(AText, ASize, "mailto:")) || IsMailAddress(AText, ASize);
}

bool IsWebLink(const char *AText, qsizetype ASize)
{
    for (const char *scheme : {"https:", "http:", "news:", "ftp:"})
        if (StartsWithNoCase(AText, ASize, scheme))
            return true;
    return false;
}

// A link definition's label as Discount compares them: letter case and kind of blank aside.
QByteArray LabelKey(const char *AText, qsizetype ASize)
{
    QByteArray key(AText, ASize);
    for (char &c : key)
        c = IsSpace(c) ? ' ' : char(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

class TGuard {
public:
    explicit TGuard(QByteArray AText) : FText(std::move(AText)), FSize(FText.size()), FFlags(size_t(FSize), 0)
    {
        FData = FText.constData();
    }

    QByteArray Run()
    {
        // Discount's inline text never reaches past a blank line, except where a link
        // definition was: it takes the definition out with the blank lines after it. Each run
        // of lines between the other blank lines holds whole paragraphs.
        if (!FindDefinitions())
            return FText; // unsure: no marks at all
        std::vector<std::pair<qsizetype, qsizetype>> runs;
        qsizetype runStart = -1;
        bool afterDefinition = false;
        bool definitionLine = false;
        for (qsizetype start = 0; start < FSize;) {
            const qsizetype end = LineEnd(start);
            if (IsBlankLine(start, end)) {
                if (runStart >= 0 && !afterDefinition) {
                    runs.emplace_back(runStart, start);
                    runStart = -1;
                }
            } else {
                if (runStart < 0)
                    runStart = start;
                // A definition's title may stand on the line after it.
                const bool titleLine = definitionLine;
                afterDefinition = MarkLine(start, end, definitionLine) || (FFlags[size_t(start)] & Removed);
                if (definitionLine || titleLine)
                    for (qsizetype i = start; i < end; ++i)
                        FFlags[size_t(i)] |= InDefinition;
            }
            start = end + 1;
        }
        if (runStart >= 0)
            runs.emplace_back(runStart, FSize);
        if (!FindHtmlBlocks() || !DefusePercents())
            return FText; // unsure: no marks at all
        for (const auto &[start, end] : runs)
            GuardRun(start, end);
        if (FKeptInMailLink)
            return FText; // unsure: no marks at all
        for (qsizetype i = 0; i < FSize; ++i)
            if (FFlags[size_t(i)] & InHtmlBlock)
                FFlags[size_t(i)] &= std::uint16_t(~OutputMarks);
        // Discount takes the definitions out before it looks at a block in a quote or a list.
        for (const qsizetype pos : FKeptAsText)
            FFlags[size_t(pos)] |= NothingBefore;
        QByteArray out = Output();
        // No text of the user's may be taken for a mark: where one is left whole, no marks at all.
        if (FMarked && HoldsPercentMark(out)) {
            FMarked = false;
            return FText;
        }
        return out;
    }

    bool Marked() const { return FMarked; }

private:
    QByteArray FText;
    const char *FData = nullptr;
    qsizetype FSize;
    std::vector<std::uint16_t> FFlags;
    QSet<QByteArray> FDefinitions; // the labels of the link definitions, as LabelKey
    qsizetype FLongestDefinition = 0;
    bool FBacktickLabels = false; // a definition's label holds a "`"
    bool FMarked = false;         // the output holds a mark
    std::vector<qsizetype> FHtmlBlocks; // the "<" of each line that may begin an HTML block
    std::vector<qsizetype> FKeptAsText; // where a mark keeps a would-be definition text, in order
    bool FKeptInMailLink = false;       // one of them may lie in an automatic mail link

    qsizetype LineEnd(qsizetype AStart) const
    {
        const void *nl = std::memchr(FData + AStart, '\n', size_t(FSize - AStart));
        return nl ? static_cast<const char *>(nl) - FData : FSize;
    }

    bool IsBlankLine(qsizetype AStart, qsizetype AEnd) const
    {
        for (qsizetype i = AStart; i < AEnd; ++i)
            if (FData[i] != ' ')
                return false;
        return true;
    }

    // A line's block marks ("> ", "- ", "1. ") and what follows them. True for a line that
    // Discount may take for a link definition; ADefinition for one that may hold one.
    bool MarkLine(qsizetype AStart, qsizetype AEnd, bool &ADefinition)
    {
        ADefinition = false;
        qsizetype p = AStart;
        bool listItem = false;
        bool marks = false;
        qsizetype spaces = 0;
        int nesting = 0; // marks each within a few blanks of the one before
        // The blanks before a mark and the mark itself, left out when nested too deep.
        auto nest = [this, &nesting, &spaces](qsizetype AMarkStart, qsizetype AMarkEnd) {
            if (nesting < 0)
                return;
            if (spaces >= 4) {
                nesting = -1;
                return;
            }
            if (++nesting <= MaxNesting)
                return;
            for (qsizetype i = AMarkStart - spaces; i < AMarkEnd; ++i)
                FFlags[size_t(i)] |= Drop;
        };
        while (p < AEnd) {
            spaces = 0;
            while (p < AEnd && FData[p] == ' ')
                ++spaces, ++p;
            if (p >= AEnd)
                return false;
            if (FData[p] == '>') {
                // Deeper indented or after a list item's mark (a paragraph takes in a list item
                // that follows it), the ">" may be a paragraph's text; it counts as one then.
                if (spaces < 4 && !listItem)
                    FFlags[size_t(p)] |= QuoteMarker;
                marks = true;
                nest(p, p + 1);
                ++p;
                continue;
            }
            if (const qsizetype mark = DiscountListMarkEnd(FData, p, AEnd); mark > p) {
                listItem = marks = true;
                nest(p, mark);
                p = mark;
                continue;
            }
            break;
        }
        const qsizetype rest = AEnd - p;
        if (listItem && rest >= 3 && FData[p] == '[' && FData[p + 2] == ']' &&
            (FData[p + 1] == ' ' || FData[p + 1] == 'x' || FData[p + 1] == 'X'))
            FFlags[size_t(p)] |= NothingBefore;
        if (rest >= 2 && FData[p] == '-' && FData[p + 1] == '>')
            FFlags[size_t(p)] |= NothingBefore;
        if (rest >= 1 && FData[p] == '<' && BeginsHtmlBlock(p + 1, AEnd)) {
            FFlags[size_t(p)] |= KeepAsIs;
            FHtmlBlocks.push_back(p);
        }
        if (rest < 1 || FData[p] != '[')
            return false;
        // Discount's isfootnote: the first bracket after "[" on the line is "]" and ":" follows.
        // Lines inside quotes and lists count too, which only leaves more alone.
        qsizetype q = p + 1;
        while (q < AEnd && FData[q] != '[' && FData[q] != ']')
            ++q;
        if (q < AEnd && FData[q] == '[') {
            // With the "["s before its first "]" marks, the line would be one: a mark between
            // that "]" and a ":" after it keeps it none (unless it ends a definition's label
            // after a block on the same line).
            while (q < AEnd && FData[q] != ']')
                ++q;
            if (q + 1 < AEnd && FData[q + 1] == ':' && !(FFlags[size_t(q)] & Removed))
                FFlags[size_t(q + 1)] |= NothingBefore;
            return false;
        }
        if (q + 1 >= AEnd || FData[q] != ']' || FData[q + 1] != ':')
            return false;
        FFlags[size_t(p)] |= KeepAsIs;
        ADefinition = true;
        AddDefinition(p, q);
        return !marks && spaces < 4;
    }

    // The label of a definition between the "[" at AOpen and the "]" at AClose.
    void AddDefinition(qsizetype AOpen, qsizetype AClose)
    {
        FDefinitions.insert(LabelKey(FData + AOpen + 1, AClose - AOpen - 1));
        FBacktickLabels = FBacktickLabels || std::memchr(FData + AOpen + 1, '`', size_t(AClose - AOpen - 1));
        FLongestDefinition = qMax(FLongestDefinition, AClose - AOpen - 1);
    }

    qsizetype PercentMarkSecond(qsizetype APos) const { return PercentMarkSecondAt(FData, FSize, APos); }

    // The user's own "%EF%BF%BE" and "%EF%BF%BF" would read as marks where Discount copies
    // them (and in a link's address, where it writes a mark so): their second "%" becomes a
    // mark. Inside an automatic mail link Discount writes each byte as a character reference,
    // which no mark survives; where such a text may lie inside one (after a "<" with no blank
    // or ">" between, a backslash taking the next character along as in Discount's look, over
    // the quote marks of the next line too) no mark goes in at all. False then.
    bool DefusePercents()
    {
        bool afterLessThan = false;
        qsizetype previous = -1; // the character before, definitions' lines left out
        qsizetype lastNonBlank = -1;
        for (qsizetype i = 0; i < FSize; ++i) {
            const char c = FData[i];
            // A definition's line holds no automatic link, and the look of one passes it over.
            const bool definition = FFlags[size_t(i)] & Removed;
            const bool escaped = previous >= 0 && FData[previous] == '\\';
            // Discount trims the blanks at a line's end.
            const bool lineEndEscaped = c == '\n' && lastNonBlank >= 0 && FData[lastNonBlank] == '\\';
            if (!definition) {
                previous = i;
                if (c != ' ')
                    lastNonBlank = i;
            }
            if (definition) {
                if (const qsizetype second = c == '%' ? PercentMarkSecond(i) : -1; second >= 0)
                    MarkPercent(second);
            } else if (lineEndEscaped) {
                // The look goes on over the definitions' lines, whose own "%" still want marks.
                while (i + 1 < FSize && (FData[i + 1] == ' ' || (FFlags[size_t(i + 1)] & (QuoteMarker | Removed)))) {
                    ++i;
                    const bool percent = FData[i] == '%' && (FFlags[size_t(i)] & Removed);
                    if (const qsizetype second = percent ? PercentMarkSecond(i) : -1; second >= 0)
                        MarkPercent(second);
                }
            } else if (c == ' ' && lastNonBlank >= 0 && FData[lastNonBlank] == '\\') {
                // Blanks after a backslash: on to the line's end, which Discount trims, or a
                // boundary unless the backslash takes this one along.
                qsizetype q = i;
                while (q + 1 < FSize && FData[q + 1] == ' ')
                    ++q;
                if (q + 1 < FSize && FData[q + 1] == '\n')
                    i = q;
                else if (!escaped)
                    afterLessThan = false;
            } else if ((IsSpace(c) || c == '>') && !escaped) {
                afterLessThan = false;
            } else if (c == '<') {
                afterLessThan = true;
            } else if (const qsizetype second = c == '%' ? PercentMarkSecond(i) : -1; second >= 0) {
                if (afterLessThan)
                    return false;
                MarkPercent(second);
            }
        }
        return true;
    }

    void MarkPercent(qsizetype APos)
    {
        if (FData[APos - 1] == '\\') {
            FFlags[size_t(APos - 1)] |= DropPercentBackslash;
            FFlags[size_t(APos)] |= ReplaceEscapedPercent;
        } else {
            FFlags[size_t(APos)] |= ReplacePercent;
        }
    }

    // Where a tag's name that starts at AFrom ends, as Discount reads it: at ">", "/" or a blank.
    qsizetype TagNameEnd(qsizetype AFrom, qsizetype AEnd) const
    {
        while (AFrom < AEnd && FData[AFrom] != '>' && FData[AFrom] != '/' && !IsSpace(FData[AFrom]))
            ++AFrom;
        return AFrom;
    }

    // The name in lower case of the tag whose "<" is at ALessThan.
    QByteArray TagName(qsizetype ALessThan) const
    {
        const qsizetype end = TagNameEnd(ALessThan + 1, FSize);
        return QByteArray(FData + ALessThan + 1, end - ALessThan - 1).toLower();
    }

    // Discount's isopentag: a comment or a block element of its list begins an HTML block,
    // which may reach past blank lines and is copied as it stands.
    bool BeginsHtmlBlock(qsizetype AFrom, qsizetype AEnd) const
    {
        if (AEnd - AFrom >= 3 && std::strncmp(FData + AFrom, "!--", 3) == 0)
            return true;
        const qsizetype end = TagNameEnd(AFrom, AEnd);
        static const char *const names[] = {"address", "bdo",  "blockquote", "center", "dfn",       "div",
                                            "dl",      "form", "h1",         "h2",     "h3",        "h4",
                                            "h5",      "h6",   "hr",         "iframe", "listing",   "map",
                                            "nobr",    "object", "ol",       "p",      "plaintext", "pre",
                                            "script",  "style", "table",     "ul",     "wbr",       "xmp"};
        for (const char *name : names)
            if (qsizetype(std::strlen(name)) == end - AFrom && StartsWithNoCase(FData + AFrom, end - AFrom, name))
                return true;
        return false;
    }

    // Discount's htmlblock: an HTML block reaches from its first line to the end of the tag
    // that closes its element (counting the element's tags of the same name, over lines), or
    // for a comment to the end of the first line where "-->" ends it; a block without its end
    // is Markdown. Each block's text gets InHtmlBlock: Discount copies it as it stands. The rest
    // of the line after an element's block is a line of its own, which may begin another block.
    // False where finding the ends would take more than a few passes over the text (a great many
    // blocks without an end): the guard is unsure then.
    bool FindHtmlBlocks()
    {
        qsizetype budget = 8 * FSize + 1024;
        // A "<" after blanks or block marks may begin no block: one at a line's start inside
        // its block is looked at too.
        qsizetype covered = -1;
        qsizetype coveredFromLineStart = -1;
        std::vector<std::pair<qsizetype, qsizetype>> blocks;
        std::vector<qsizetype> onSameLine; // blocks that begin where another ends
        for (const qsizetype first : FHtmlBlocks) {
            const bool lineStart = first == 0 || FData[first - 1] == '\n';
            if (first <= coveredFromLineStart || (first <= covered && !lineStart))
                continue;
            for (qsizetype start = first; start >= 0;) {
                const qsizetype end = HtmlBlockEnd(start, budget);
                if (budget < 0)
                    return false;
                if (end < 0)
                    break;
                blocks.emplace_back(start, end);
                covered = qMax(covered, end);
                if (lineStart)
                    coveredFromLineStart = qMax(coveredFromLineStart, end);
                const qsizetype next = end + 1;
                start = next < FSize && FData[next] == '<' && BeginsHtmlBlock(next + 1, LineEnd(next)) ? next : -1;
                if (start >= 0)
                    onSameLine.push_back(start);
            }
        }
        FHtmlBlocks.insert(FHtmlBlocks.end(), onSameLine.cbegin(), onSameLine.cend());
        KeepHtmlBlockTags();
        for (const auto &[start, end] : blocks)
            for (qsizetype i = start; i <= end; ++i)
                FFlags[size_t(i)] |= InHtmlBlock;
        return true;
    }

    // Discount's compile_document, which takes the link definitions out of the text: lines
    // that begin an HTML block at their first column are passed over with the block; after
    // one without its end, no line is a definition. A definition's title may take the next
    // line. Each line taken out gets Removed. False where the guard is unsure.
    bool FindDefinitions()
    {
        qsizetype budget = 8 * FSize + 1024;
        for (qsizetype line = 0; line < FSize;) {
            const qsizetype end = LineEnd(line);
            if (FData[line] == '<' && end - line >= 3 && BeginsHtmlBlock(line + 1, end)) {
                const qsizetype blockEnd = HtmlBlockEnd(line, budget);
                if (budget < 0)
                    return false;
                if (blockEnd < 0)
                    return true;
                // The rest of the block's last line is a line of its own.
                line = blockEnd + 1 < FSize && FData[blockEnd + 1] == '\n' ? blockEnd + 2 : blockEnd + 1;
                continue;
            }
            qsizetype next = DefinitionEnd(line, end);
            // The blank lines after a definition go with it.
            while (next > line && next < FSize && IsBlankLine(next, LineEnd(next)))
                next = LineEnd(next) < FSize ? LineEnd(next) + 1 : FSize;
            for (qsizetype i = line; i < next; ++i)
                FFlags[size_t(i)] |= Removed;
            if (next > line && line > 0 && FData[line - 1] != '\n') {
                // After a block on the same line, where no line of the text begins.
                const qsizetype open = line + qsizetype(std::strspn(FData + line, " "));
                const auto *close = static_cast<const char *>(std::memchr(FData + open, ']', size_t(end - open)));
                AddDefinition(open, close - FData);
            }
            line = next > line ? next : end + 1;
        }
        return true;
    }

    // Discount's isfootnote and addfootnote: where the definition on the line [ALine, AEnd)
    // ends (after the line break of its last line), or ALine for no definition.
    //
    // Discount takes the label, the address (up to a blank), a size "=WxH" and a title in '"',
    // "'" or "()" up to the last closing one of the line, or of the next line when that is
    // indented and this one ends after the address, and drops whatever else stands on these
    // lines. A definition is a label, an address and an optional title: a line that goes on with
    // more keeps a mark between its "]" and ":" and stays text, every word of it; a next line of
    // that kind gets a mark before its opening quote and stays text after the definition.
    qsizetype DefinitionEnd(qsizetype ALine, qsizetype AEnd)
    {
        qsizetype p = ALine;
        while (p < AEnd && FData[p] == ' ')
            ++p;
        if (p - ALine > 3 || p >= AEnd || FData[p] != '[')
            return ALine;
        qsizetype q = p + 1;
        while (q < AEnd && FData[q] != '[' && FData[q] != ']')
            ++q;
        if (q + 1 >= AEnd || FData[q] != ']' || FData[q + 1] != ':')
            return ALine;
        const qsizetype colon = q + 1;
        q += 2;
        auto skipBlanks = [this, &q, AEnd] {
            while (q < AEnd && IsSpace(FData[q]))
                ++q;
        };
        auto skipWord = [this, &q, AEnd] {
            while (q < AEnd && !IsSpace(FData[q]))
                ++q;
        };
        skipBlanks();
        skipWord();
        skipBlanks();
        if (q < AEnd && FData[q] == '=') {
            const qsizetype size = q;
            skipWord();
            if (!IsImageSize(size, q)) {
                KeepAsText(colon);
                return ALine;
            }
            skipBlanks();
        }
        const qsizetype lineEnd = AEnd < FSize ? AEnd + 1 : AEnd;
        if (q < AEnd) {
            if (!IsWholeTitle(q, AEnd)) {
                KeepAsText(colon);
                return ALine;
            }
            return lineEnd;
        }
        if (lineEnd >= FSize)
            return lineEnd;
        const qsizetype nextEnd = LineEnd(lineEnd);
        qsizetype t = lineEnd;
        while (t < nextEnd && IsSpace(FData[t]))
            ++t;
        if (t == lineEnd || t >= nextEnd || !TitleCloser(FData[t]))
            return lineEnd;
        if (!IsWholeTitle(t, nextEnd)) {
            KeepAsText(t);
            return lineEnd;
        }
        return nextEnd < FSize ? nextEnd + 1 : nextEnd;
    }

    // Discount's tgood: the character that closes a title opened by AChar, or none.
    static char TitleCloser(char AChar)
    {
        return AChar == '"' || AChar == '\'' ? AChar : AChar == '(' ? ')' : '\0';
    }

    // [AFrom, AEnd) is a title and nothing more: its closing character ends it, blanks aside.
    bool IsWholeTitle(qsizetype AFrom, qsizetype AEnd) const
    {
        const char closer = TitleCloser(FData[AFrom]);
        qsizetype last = AEnd - 1;
        while (last > AFrom && IsSpace(FData[last]))
            --last;
        return closer && last > AFrom && FData[last] == closer;
    }

    // The word [AFrom, ATo) after an address is an image's size: "=", the width, "x" and the
    // height, either number left out.
    bool IsImageSize(qsizetype AFrom, qsizetype ATo) const
    {
        qsizetype p = AFrom + 1;
        while (p < ATo && std::isdigit(static_cast<unsigned char>(FData[p])))
            ++p;
        if (p < ATo && FData[p] == 'x')
            ++p;
        while (p < ATo && std::isdigit(static_cast<unsigned char>(FData[p])))
            ++p;
        return p == ATo;
    }

    // A mark before APos keeps Discount from reading a definition, or its title, there.
    void KeepAsText(qsizetype APos)
    {
        FFlags[size_t(APos)] |= NothingBefore;
        FKeptAsText.push_back(APos);
    }

    // Discount looks for an element's block's end through the rest of the text, reading
    // comments and the element's tags: a mark in place of their "<" would change where a block
    // ends, or whether it has one. After the first line that may begin such a block, these
    // "<" (of the elements that begin one) stay.
    void KeepHtmlBlockTags()
    {
        QSet<QByteArray> names;
        qsizetype first = -1;
        for (const qsizetype start : FHtmlBlocks) {
            if (FSize - start >= 4 && std::strncmp(FData + start, "<!--", 4) == 0)
                continue; // a comment's block ends at a line's "-->"
            first = first < 0 ? start : first;
            names.insert(TagName(start));
        }
        if (first < 0)
            return;
        qsizetype longest = 0;
        for (const QByteArray &name : std::as_const(names))
            longest = qMax(longest, name.size());
        for (qsizetype i = first; i < FSize; ++i) {
            if (FData[i] != '<')
                continue;
            qsizetype p = i + 1;
            bool keep = p < FSize && FData[p] == '!';
            if (p < FSize && FData[p] == '/')
                ++p;
            for (const QByteArray &name : std::as_const(names))
                keep = keep || StartsWithNoCase(FData + p, FSize - p, name.constData());
            // Discount reads the first characters after a "<" along, a "<" among them too ("<<",
            // "</<", "<di<"), over line breaks (it reads the block's lines without them): which
            // "<" begins a tag depends on the ones before it.
            for (qsizetype k = i; keep && !(FFlags[size_t(k)] & KeepAsIs);) {
                FFlags[size_t(k)] |= KeepAsIs;
                qsizetype reader = -1; // the "<" that reads this one along
                for (qsizetype before = k - 1, read = 0; before >= 0 && read <= longest + 2; --before) {
                    if (FData[before] == '<' && ReadsAlong(before, k, names)) {
                        reader = before;
                        break;
                    }
                    read += FData[before] != '\n';
                }
                if (reader < 0)
                    break;
                k = reader;
            }
        }
    }

    // Whether Discount's look for a block's end, reading a tag at the "<" at AFrom, reads the
    // character at ATo along: the next one, after "</" or "<!" one more (after "<!-" one more
    // again), and one more for each that goes on a name of ANames (line breaks left out).
    bool ReadsAlong(qsizetype AFrom, qsizetype ATo, const QSet<QByteArray> &ANames) const
    {
        auto next = [this](qsizetype APos) {
            do
                ++APos;
            while (APos < FSize && FData[APos] == '\n');
            return APos;
        };
        qsizetype p = next(AFrom);
        if (p >= ATo)
            return p == ATo;
        if (FData[p] == '!') {
            p = next(p);
            return p == ATo || (p < ATo && FData[p] == '-' && next(p) == ATo);
        }
        if (FData[p] == '/')
            p = next(p);
        for (const QByteArray &name : ANames) {
            qsizetype q = p;
            for (qsizetype n = 0;
                 q < ATo && n < name.size() && std::tolower(static_cast<unsigned char>(FData[q])) == name[n]; ++n)
                q = next(q);
            if (q == ATo)
                return true;
        }
        return false;
    }

    // The last character of the HTML block that begins at the "<" at AStart, or -1.
    qsizetype HtmlBlockEnd(qsizetype AStart, qsizetype &ABudget) const
    {
        if (FSize - AStart >= 4 && std::strncmp(FData + AStart, "<!--", 4) == 0) {
            for (qsizetype line = AStart; line < FSize;) {
                const qsizetype end = LineEnd(line);
                ABudget -= end - line + 1;
                const char *found = std::search(FData + line, FData + end, "-->", "-->" + 3);
                if (found != FData + end) {
                    qsizetype after = found - FData + 3;
                    while (after < end && FData[after] == ' ')
                        ++after;
                    if (after == end)
                        return end - 1 >= AStart ? end - 1 : AStart;
                }
                line = end + 1;
            }
            return -1;
        }
        const QByteArray name = TagName(AStart);
        if (name == "hr")
            return LineEnd(AStart) - 1;
        // Discount reads the block's lines as one string, without their line breaks.
        qsizetype p = AStart;
        auto next = [this, &p, &ABudget]() -> int {
            while (p < FSize && FData[p] == '\n')
                ++p;
            --ABudget;
            return p < FSize ? static_cast<unsigned char>(FData[p++]) : -1;
        };
        int depth = 0;
        for (int c = next(); c >= 0 && ABudget >= 0; c = next()) {
            if (c != '<')
                continue;
            c = next();
            if (c == '!') {
                if (next() == '-' && next() == '-') {
                    // A comment: to its "-->".
                    for (c = next(); c >= 0; c = next())
                        if (c == '-' && next() == '-' && next() == '>')
                            break;
                }
                continue;
            }
            const bool closing = c == '/';
            if (closing)
                c = next();
            qsizetype i = 0;
            for (; i < name.size() && c >= 0 && std::tolower(c) == name[i]; ++i)
                c = next();
            // What ends the comparison is not read again, not even a "<".
            if (i < name.size() || (c >= 0 && std::isalnum(c)))
                continue;
            depth += closing ? -1 : 1;
            if (depth == 0) {
                while (c >= 0 && c != '>')
                    c = next();
                return c >= 0 ? p - 1 : -1;
            }
        }
        return -1;
    }

    bool IsDefinedLabel(qsizetype AFrom, qsizetype ATo) const
    {
        return ATo - AFrom <= FLongestDefinition && FDefinitions.contains(LabelKey(FData + AFrom, ATo - AFrom));
    }

    // A "]" ends a label that names a definition right before APos, or one blank before (in
    // Discount's view, which drops a quote's marks and a list item's indent at a line's start).
    bool FollowsDefinedLabel(qsizetype AStart, qsizetype APos, const QHash<qsizetype, qsizetype> &ACloseToOpen) const
    {
        if (ACloseToOpen.isEmpty())
            return false;
        qsizetype close = APos - 1;
        while (close >= AStart && (IsSpace(FData[close]) || (FFlags[size_t(close)] & (QuoteMarker | Removed))))
            --close;
        const auto open = ACloseToOpen.constFind(close);
        return open != ACloseToOpen.cend() && IsDefinedLabel(*open + 1, close);
    }

    // Discount matches a "[" with its "]" by counting, skipping a bracket right after a
    // backslash; a stack gives the same pairs. For each "[" of the run in order: its "]" or -1
    // (positions fit: Discount takes no more than INT_MAX bytes).
    std::vector<std::int32_t> MatchBrackets(qsizetype AStart, qsizetype AEnd) const
    {
        std::vector<std::int32_t> closers;
        std::vector<std::int32_t> open;
        const auto brackets = size_t(std::count(FData + AStart, FData + AEnd, '['));
        closers.reserve(brackets);
        open.reserve(brackets);
        for (qsizetype i = AStart; i < AEnd; ++i) {
            if (!IsBracket(AStart, i))
                continue;
            if (FData[i] == '[') {
                open.push_back(std::int32_t(closers.size()));
                closers.push_back(-1);
            } else if (!open.empty()) {
                closers[size_t(open.back())] = std::int32_t(i);
                open.pop_back();
            }
        }
        return closers;
    }

    // (A definition's line, which Discount takes out of the text, holds none.)
    bool IsBracket(qsizetype AStart, qsizetype APos) const
    {
        return (FData[APos] == '[' || FData[APos] == ']') && !(APos > AStart && FData[APos - 1] == '\\') &&
               !(FFlags[size_t(APos)] & Removed);
    }

    // The backslashes right before APos, back to AStart at most.
    qsizetype BackslashesBefore(qsizetype AStart, qsizetype APos) const
    {
        qsizetype backslashes = 0;
        while (APos - backslashes - 1 >= AStart && FData[APos - backslashes - 1] == '\\')
            ++backslashes;
        return backslashes;
    }

    // A "[" after an even number of backslashes: Discount's text reads them in pairs, each an
    // escaped backslash, and tries the "[" as a label's opening; the bracket counting above
    // skips it (after a backslash), which sets Discount looking to the paragraph's end.
    bool IsOpenerAfterEscapedBackslash(qsizetype AStart, qsizetype APos) const
    {
        const qsizetype backslashes = BackslashesBefore(AStart, APos);
        return backslashes > 0 && backslashes % 2 == 0 && !(FFlags[size_t(APos)] & Removed);
    }

    // For each such "[" in order: the "]" where Discount's count from it ends, or -1. The
    // count starts at one and follows the brackets that the counting above matches, so it
    // ends at the first "]" that brings the running count below its value at the "[".
    std::vector<std::int32_t> MatchOpenersAfterEscapedBackslash(qsizetype AStart, qsizetype AEnd) const
    {
        std::vector<std::int32_t> closers;
        std::vector<std::pair<qsizetype, size_t>> open; // running count at the "[", its index
        qsizetype count = 0;
        for (qsizetype i = AStart; i < AEnd; ++i) {
            if (FData[i] == '[' && IsOpenerAfterEscapedBackslash(AStart, i)) {
                open.emplace_back(count, closers.size());
                closers.push_back(-1);
            } else if (IsBracket(AStart, i)) {
                count += FData[i] == '[' ? 1 : -1;
                while (!open.empty() && open.back().first == count + 1) {
                    closers[open.back().second] = std::int32_t(i);
                    open.pop_back();
                }
            }
        }
        return closers;
    }

    // Discount tries each '"' and "'" in a link's address as its title's opening and looks to
    // the paragraph's end for the same quote with ")" after it. A quote after the last such
    // end (ALastTitleEnd) opens no title, nor lies in one: a mark in its place, which Discount
    // writes in the address as it writes the quote, spares the look. Marks go into the
    // address from AFrom ("](" before) on, up to its ")", and where it starts no earlier than
    // ALooked; ALooked moves on to the ")". An address in angle brackets is left alone.
    void MarkQuotesInAddress(qsizetype AFrom, qsizetype AEnd, qsizetype ALastTitleEnd, qsizetype &ALooked)
    {
        qsizetype p = AFrom;
        while (p < AEnd && IsSpace(FData[p]))
            ++p;
        if (p < AEnd && FData[p] == '<')
            return;
        for (p = qMax(p, ALooked); p < AEnd && FData[p] != ')'; ++p) {
            const char c = FData[p];
            if (c == '\\' && p + 1 < AEnd && std::ispunct(static_cast<unsigned char>(FData[p + 1]))) {
                ++p;
            } else if ((c == '"' || c == '\'') && p > ALastTitleEnd && AEnd - p > ShortLook &&
                       !(FFlags[size_t(p)] & (InDefinition | Removed))) {
                FFlags[size_t(p)] |= ReplaceQuote;
            }
        }
        ALooked = qMax(ALooked, p);
    }

    // Where Discount's first look from a "<" ends (maybe_tag_or_link): at a ">", a blank or
    // the paragraph's end, a backslash taking the next character along. A "<" inside the look
    // looks to the same end.
    struct TLook {
        qsizetype End = -1;
        enum { AtGt, AtSpace, AtEnd } Stop = AtEnd;
        qsizetype LastBad = -1; // the last character there that a tag's name cannot hold
        bool OverLines = false; // over an escaped line break
    };

    TLook LookFrom(qsizetype APos, qsizetype AEnd) const
    {
        TLook look;
        qsizetype p = APos + 1;
        for (;;) {
            if (p >= AEnd) {
                look.Stop = TLook::AtEnd;
                break;
            }
            if (FFlags[size_t(p)] & Removed) {
                ++p;
                continue;
            }
            const char d = FData[p];
            if (d == '>') {
                look.Stop = TLook::AtGt;
                break;
            }
            if (d == '\\') {
                look.LastBad = p;
                // Discount trims the blanks at a line's end.
                qsizetype q = p + 1;
                while (q < AEnd && FData[q] == ' ')
                    ++q;
                if (q < AEnd && FData[q] == '\n') {
                    look.OverLines = true;
                    for (p = q + 1; p < AEnd && (FData[p] == ' ' || (FFlags[size_t(p)] & QuoteMarker));)
                        ++p;
                    continue;
                }
                p += p + 1 < AEnd ? 2 : 1;
                continue;
            }
            if (IsSpace(d)) {
                look.Stop = TLook::AtSpace;
                break;
            }
            if (d != '/' && d != '-' && d != '_' && !IsAlnum(d))
                look.LastBad = p;
            ++p;
        }
        look.End = qMin(p, AEnd);
        return look;
    }

    // Discount tries each run of n "`" as a code span's opening: it looks to the paragraph's
    // end for a run of n, else takes the longest shorter run; failing, it writes one "`" and
    // tries again from the next (minutes for a few hundred KB of them). A run with only longer
    // runs after it in the paragraph fails; one with only shorter runs before it can be no
    // earlier opening's end nor lie inside its span. Such a run is text wherever Discount's
    // paragraphs begin and end within the run of lines, and marks in its place change no other
    // run's match.
    void GuardBackticks(qsizetype AStart, qsizetype AEnd)
    {
        if (FBacktickLabels)
            return; // a reference with a mark in its label would name no definition
        std::vector<std::pair<qsizetype, qsizetype>> runs; // start, length
        for (qsizetype i = AStart; i < AEnd; ++i) {
            if (FData[i] != '`')
                continue;
            const qsizetype start = i;
            while (i + 1 < AEnd && FData[i + 1] == '`')
                ++i;
            runs.emplace_back(start, i + 1 - start);
        }
        std::vector<bool> longestSoFar(runs.size());
        qsizetype longest = 0;
        for (size_t k = 0; k < runs.size(); ++k) {
            longestSoFar[k] = runs[k].second > longest;
            longest = qMax(longest, runs[k].second);
        }
        qsizetype shortestAfter = std::numeric_limits<qsizetype>::max();
        for (size_t k = runs.size(); k-- > 0;) {
            const auto [start, length] = runs[k];
            // A backslash before the run (or one further, see AfterEscape) changes how
            // Discount reads its first "`".
            const bool escaped = (start - 1 >= AStart && FData[start - 1] == '\\') ||
                                 (start - 2 >= AStart && FData[start - 2] == '\\');
            if (longestSoFar[k] && length < shortestAfter && !escaped && AEnd - start > ShortLook)
                for (qsizetype i = start; i < start + length; ++i)
                    FFlags[size_t(i)] |= ReplaceBacktick;
            shortestAfter = qMin(shortestAfter, length);
        }
    }

    // One run of lines [AStart, AEnd).
    void GuardRun(qsizetype AStart, qsizetype AEnd)
    {
        GuardBackticks(AStart, AEnd);
        const std::vector<std::int32_t> closers = MatchBrackets(AStart, AEnd);
        const std::vector<std::int32_t> escapedClosers = MatchOpenersAfterEscapedBackslash(AStart, AEnd);
        QHash<qsizetype, qsizetype> closeToOpen; // only needed when there are definitions
        qsizetype lastParen = -1;
        qsizetype lastTitleEnd = -1; // the last quote that blanks and ")" follow
        for (qsizetype i = AStart, k = 0, e = 0; i < AEnd; ++i) {
            if (FData[i] == ')') {
                lastParen = i;
                // Discount takes a definition's lines and a quote's marks out from between.
                qsizetype q = i - 1;
                while (q >= AStart && (IsSpace(FData[q]) || (FFlags[size_t(q)] & (Removed | QuoteMarker))))
                    --q;
                if (q >= AStart && (FData[q] == '"' || FData[q] == '\''))
                    lastTitleEnd = q;
            }
            if (FData[i] != '[')
                continue;
            const qsizetype close = IsBracket(AStart, i)                       ? closers[size_t(k++)]
                                    : IsOpenerAfterEscapedBackslash(AStart, i) ? escapedClosers[size_t(e++)]
                                                                               : -1;
            if (close >= 0 && !FDefinitions.isEmpty())
                closeToOpen.insert(close, i);
        }
        // Where quotes in links' addresses are looked at from; the looks over escaped line breaks.
        qsizetype quotesLooked = AStart;
        QSet<qsizetype> namedLabelEnds; // of labels before a broken "](" that name a definition
        std::vector<std::tuple<qsizetype, qsizetype, qsizetype>> overLines; // "<", the look's end, the tag's

        std::vector<std::pair<qsizetype, bool>> enclosing; // the "["s around: their "]", marked
        qsizetype unmarkedEnclosing = 0;
        qsizetype nextNewline = AStart;
        qsizetype consumed = AStart - 1; // the end of the last tag or automatic link
        qsizetype opener = 0;
        qsizetype escapedOpener = 0;
        qsizetype nextGt = AStart;
        TLook look;
        for (qsizetype i = AStart; i < AEnd; ++i) {
            const char c = FData[i];
            const bool afterEscapedBackslash = c == '[' && IsOpenerAfterEscapedBackslash(AStart, i);
            if (c == '[' && (IsBracket(AStart, i) || afterEscapedBackslash)) {
                const qsizetype close =
                    afterEscapedBackslash ? escapedClosers[size_t(escapedOpener++)] : closers[size_t(opener++)];
                while (!enclosing.empty() && enclosing.back().first >= 0 && enclosing.back().first < i) {
                    unmarkedEnclosing -= enclosing.back().second ? 0 : 1;
                    enclosing.pop_back();
                }
                const bool leftToText = unmarkedEnclosing == 0; // by every "[" around
                if (!(i <= consumed || (FFlags[size_t(i)] & (KeepAsIs | Removed)))) {
                    if (close < 0) {
                        // Right after a label, this "[" makes its reference fail; without it the
                        // label would name a definition by itself.
                        if (!FollowsDefinedLabel(AStart, i, closeToOpen) && !AfterEscape(AStart, i))
                            FFlags[size_t(i)] |= ReplaceBracket;
                    } else if (close + 1 < AEnd && FData[close + 1] == '(') {
                        if (lastParen < close + 1 && !IsDefinedLabel(i + 1, close)) {
                            // Not a link: "](" is broken; the label names no definition either.
                            if (!namedLabelEnds.contains(close))
                                FFlags[size_t(close + 1)] |= NothingBefore;
                        } else {
                            if (lastParen < close + 1) {
                                // The label names a definition: Discount tries the broken "]("
                                // and fails, where a mark before "(" (which another "[" that
                                // this "]" ends, after "\\", may want) would make it a reference.
                                FFlags[size_t(close + 1)] &= std::uint16_t(~NothingBefore);
                                namedLabelEnds.insert(close);
                            }
                            if (leftToText)
                                MarkQuotesInAddress(close + 2, AEnd, lastTitleEnd, quotesLooked);
                        }
                    } else if (leftToText && close - i > ShortLook && !AfterEscape(AStart, i) &&
                               !FollowsDefinedLabel(AStart, i, closeToOpen) &&
                               NamesNoDefinition(i, close, AEnd, nextNewline)) {
                        // Discount matches "[" and "]" by counting: a "[" inside one that it
                        // tries must stay, so that the "]"s count the same. A "[" that every
                        // "[" around it leaves to text is text when no link follows its "]".
                        FFlags[size_t(i)] |= ReplaceBracket;
                    }
                }
                const bool marked = FFlags[size_t(i)] & ReplaceBracket;
                unmarkedEnclosing += marked ? 0 : 1;
                enclosing.emplace_back(close, marked);
                continue;
            }
            if (c != '<' || (FFlags[size_t(i)] & Removed))
                continue;

            if (i >= look.End)
                look = LookFrom(i, AEnd);
            const qsizetype size = look.End - (i + 1);
            if (i <= consumed) {
                // Inside what may be a tag: should it be none, an automatic mail link may begin
                // here and reach beyond it, where no mark survives.
                if (look.End > consumed && !look.OverLines && look.Stop == TLook::AtGt &&
                    IsMailLink(FData + i + 1, size)) {
                    Consume(i, look.End, true);
                    consumed = look.End;
                }
                continue;
            }
            bool text = true;
            qsizetype cost = look.End - i;
            if (look.OverLines) {
                // Discount leaves the next line's quote marks out of the look: it may end
                // elsewhere, in an automatic mail link too. No mark goes inside; a "<" there
                // looks on from itself. A comment's tag may reach to the next ">": no mark goes
                // there either but the marks of the user's "%", which Discount copies as they
                // stand, in a tag as in text.
                text = false;
                const qsizetype lookTo = qMin(look.End, AEnd - 1);
                qsizetype to = lookTo;
                if (size >= 3 && std::strncmp(FData + i + 1, "!--", 3) == 0) {
                    nextGt = qMax(nextGt, look.End);
                    while (nextGt < AEnd &&
                           (FData[nextGt] != '>' || (FFlags[size_t(nextGt)] & (QuoteMarker | Removed))))
                        ++nextGt;
                    to = qMin(nextGt, AEnd - 1);
                    consumed = nextGt;
                }
                overLines.emplace_back(i, lookTo, to);
                look.End = i + 1;
            } else if (look.Stop == TLook::AtEnd || size == 0) {
                // no end at all, or "<>" and "< "
            } else if (look.LastBad <= i || (size >= 3 && std::strncmp(FData + i + 1, "!--", 3) == 0)) {
                // Tag-like: a tag when a ">" follows before the paragraph ends. The ">"s looked
                // for only move on.
                nextGt = qMax(nextGt, look.End);
                while (nextGt < AEnd && (FData[nextGt] != '>' || (FFlags[size_t(nextGt)] & (QuoteMarker | Removed))))
                    ++nextGt;
                if (nextGt < AEnd) {
                    text = false;
                    Consume(i, nextGt, false);
                    consumed = nextGt;
                } else {
                    cost = AEnd - i;
                }
            } else if (look.Stop == TLook::AtGt) {
                const bool mail = IsMailLink(FData + i + 1, size);
                if (mail || IsWebLink(FData + i + 1, size)) {
                    text = false;
                    Consume(i, look.End, mail);
                    consumed = look.End;
                }
            }
            if (text && cost > ShortLook && !(FFlags[size_t(i)] & KeepAsIs) && !FollowsLinkOpening(AStart, i))
                MarkLessThan(AStart, AEnd, i);
        }
        for (const auto &[from, lookTo, to] : overLines) {
            Consume(from, lookTo, true);
            Consume(lookTo, to, false);
        }
    }

    // "[...]" at [AOpen, AClose] without "(" after it can only be a reference; there is none
    // without definitions, nor when the label names none and no second label follows. A label
    // over lines is left alone: Discount's loses the marks of the quotes.
    bool NamesNoDefinition(qsizetype AOpen, qsizetype AClose, qsizetype AEnd, qsizetype &ANextNewline) const
    {
        if (FDefinitions.isEmpty())
            return true;
        // Discount takes a second label after one blank (on the next line, after the marks of
        // the quotes and the indent of the list items it drops).
        qsizetype next = AClose + 1;
        // Discount trims the blanks at a line's end.
        qsizetype blanks = next;
        while (blanks < AEnd && FData[blanks] == ' ')
            ++blanks;
        if (blanks < AEnd && FData[blanks] == '\n')
            next = blanks;
        if (next < AEnd && IsSpace(FData[next]))
            ++next;
        while (next < AEnd && (FFlags[size_t(next)] & Removed))
            ++next;
        if (next < AEnd && (FData[next] == '[' || (FData[next - 1] == '\n' && (FData[next] == ' ' || FData[next] == '>'))))
            return false;
        ANextNewline = qMax(ANextNewline, AOpen);
        while (ANextNewline < AClose && FData[ANextNewline] != '\n')
            ++ANextNewline;
        return ANextNewline >= AClose && !IsDefinedLabel(AOpen + 1, AClose);
    }

    // A "<" that stays text, and its backslash when it is escaped.
    void MarkLessThan(qsizetype AStart, qsizetype AEnd, qsizetype APos)
    {
        if (BackslashesBefore(AStart, APos) % 2 == 0) {
            if (!AfterEscape(AStart, APos))
                FFlags[size_t(APos)] |= ReplaceLessThan;
        } else if (!AfterEscape(AStart, APos - 1) && !(APos + 1 < AEnd && std::strchr("#]\"'", FData[APos + 1]))) {
            // Discount drops the backslash of "\<" at the end of the text, also of a heading
            // that ends in closing "#"s, of a label and of a title; elsewhere it stays.
            FFlags[size_t(APos - 1)] |= DropBackslash;
            FFlags[size_t(APos)] |= ReplaceEscapedLessThan;
        }
    }

    // Discount copies a tag as it stands and writes a web link's address percent-encoded:
    // the marks of the user's "%" stay, the others go. It writes an automatic mail link's
    // address as character references, which no mark survives (AMail). The lines of a
    // definition in between are none of it: Discount has taken them out.
    void Consume(qsizetype AFrom, qsizetype ATo, bool AMail)
    {
        // A would-be definition kept as text there would lose its mark to the references.
        if (AMail) {
            const auto kept = std::upper_bound(FKeptAsText.cbegin(), FKeptAsText.cend(), AFrom);
            FKeptInMailLink = FKeptInMailLink || (kept != FKeptAsText.cend() && *kept <= ATo);
        }
        const auto marks = std::uint16_t(AMail ? OutputMarks | PercentMarks : OutputMarks);
        for (qsizetype i = AFrom + 1; i <= ATo; ++i)
            if (!(FFlags[size_t(i)] & Removed))
                FFlags[size_t(i)] &= ~marks;
    }

    // In a link's address Discount reads a backslash with the next character when the one
    // after that is punctuation: a mark two places after a backslash would change that (unless
    // the backslash goes into a mark itself).
    // That changes nothing when the character between is a backslash itself.
    bool AfterEscape(qsizetype AStart, qsizetype APos) const
    {
        return APos - 2 >= AStart && FData[APos - 2] == '\\' && FData[APos - 1] != '\\' &&
               !(FFlags[size_t(APos - 2)] & DropBackslash);
    }

    // "](<" and "]: <" begin an address in angle brackets, also over a line break (after the
    // quote marks that Discount leaves out); not after a "](" broken by a mark, which Discount
    // reads as text.
    bool FollowsLinkOpening(qsizetype AStart, qsizetype APos) const
    {
        qsizetype p = APos - 1;
        while (p >= AStart && (IsSpace(FData[p]) || (FFlags[size_t(p)] & (QuoteMarker | Removed))))
            --p;
        return p > AStart && (FData[p] == '(' || FData[p] == ':') && FData[p - 1] == ']' &&
               !(FData[p] == '(' && (FFlags[size_t(p)] & NothingBefore));
    }

    // The mark that takes the place of the character AChar, or none.
    static const char *MarkFor(std::uint16_t AFlags, char AChar)
    {
        if (AFlags & ReplaceLessThan)
            return LessThanMark;
        if (AFlags & ReplaceEscapedLessThan)
            return EscapedLessThanMark;
        if (AFlags & ReplaceBracket)
            return BracketMark;
        if (AFlags & ReplaceBacktick)
            return BacktickMark;
        if (AFlags & ReplacePercent)
            return PercentMark;
        if (AFlags & ReplaceEscapedPercent)
            return EscapedPercentMark;
        if (AFlags & ReplaceQuote)
            return AChar == '"' ? DoubleQuoteMark : SingleQuoteMark;
        return nullptr;
    }

    QByteArray Output()
    {
        constexpr auto marks = std::uint16_t(OutputMarks | PercentMarks);
        constexpr auto dropped = std::uint16_t(DropBackslash | DropPercentBackslash);
        qsizetype length = FSize;
        for (qsizetype i = 0; i < FSize; ++i) {
            const std::uint16_t flags = FFlags[size_t(i)];
            if (flags & Drop) {
                --length;
                continue;
            }
            if (!(flags & marks))
                continue;
            FMarked = true;
            if (flags & NothingBefore)
                length += qsizetype(std::strlen(NothingMark));
            if (flags & dropped)
                --length;
            else if (const char *mark = MarkFor(flags, FData[i]))
                length += qsizetype(std::strlen(mark)) - 1;
        }
        QByteArray out(length, Qt::Uninitialized);
        char *to = out.data();
        auto put = [&to](const char *AMark) {
            const size_t size = std::strlen(AMark);
            std::memcpy(to, AMark, size);
            to += size;
        };
        for (qsizetype i = 0; i < FSize; ++i) {
            const std::uint16_t flags = FFlags[size_t(i)];
            if (flags & Drop)
                continue;
            if (!(flags & marks)) {
                *to++ = FData[i];
                continue;
            }
            if (flags & NothingBefore)
                put(NothingMark);
            if (flags & dropped)
                continue;
            if (const char *mark = MarkFor(flags, FData[i]))
                put(mark);
            else
                *to++ = FData[i];
        }
        return out;
    }
};

enum TMark { NoMark, MarkE, MarkF };

// The mark character at AText, read plainly or from percent escapes of its bytes; AEscaped
// tells which.
TMark MarkAt(const char *AText, qsizetype ARest, qsizetype &ALength, bool &AEscaped)
{
    static const char *const plain[] = {"\xEF\xBF\xBE", "\xEF\xBF\xBF"};
    static const char *const escaped[] = {"%EF%BF%BE", "%EF%BF%BF"};
    for (int k = 0; k < 2; ++k) {
        if (ARest >= 3 && std::memcmp(AText, plain[k], 3) == 0) {
            ALength = 3;
            AEscaped = false;
            return k ? MarkF : MarkE;
        }
        if (ARest >= 9 && std::memcmp(AText, escaped[k], 9) == 0) {
            ALength = 9;
            AEscaped = true;
            return k ? MarkF : MarkE;
        }
    }
    ALength = 0;
    return NoMark;
}

// Markdown.pl's syntax: Discount's own extensions off (smart quotes and dashes, A^B, "_"
// kept inside words, tables, ~~struck~~, pseudo-protocols such as id: and abbr:, a "% title"
// header block, >%class% blocks, lettered and definition lists), and raw HTML tags with "-"
// or "_" in their names let through as Markdown.pl does. Fenced code and footnotes are off
// unless asked for. Check boxes and centred paragraphs have no flag: the guard keeps them
// text.
constexpr mkd_flag_t ClassicFlags = MKD_NOPANTS | MKD_NOSUPERSCRIPT | MKD_NORELAXED | MKD_NOTABLES |
                                    MKD_NOSTRIKETHROUGH | MKD_NO_EXT | MKD_NOHEADER | MKD_NODIVQUOTE |
                                    MKD_NOALPHALIST | MKD_NODLIST | MKD_GITHUBTAGS;

} // namespace

QByteArray ClassicDiscountHtml(const QByteArray &AMarkdown)
{
    static std::mutex lock;
    std::lock_guard guard(lock);
    MMIOT *doc = mkd_string(AMarkdown.constData(), int(AMarkdown.size()), ClassicFlags);
    if (!doc)
        return {};
    QByteArray html;
    if (mkd_compile(doc, ClassicFlags)) {
        char *out = nullptr;
        const int size = mkd_document(doc, &out);
        if (size > 0 && out)
            html = QByteArray(out, size);
    }
    mkd_cleanup(doc);
    return html;
}

namespace {

TDiscountGuarded Guard(const QByteArray &AMarkdown)
{
    QByteArray text = CleanInput(AMarkdown);
    if (text.size() > INT_MAX)
        return {std::move(text), false};
    TGuard guard(std::move(text));
    QByteArray out = guard.Run();
    return {std::move(out), guard.Marked()};
}

// The last character of the tag at APos when it is one that Discount writes for a link or an
// image, or -1. Discount writes the values of their attributes without '"' and "<" (but ">"
// as it stands in an address and for "\>"). (A tag that the user wrote, copied as it stands,
// holds no mark.) The look ends at the next "<".
qsizetype LinkTagEnd(const char *AHtml, qsizetype ASize, qsizetype APos)
{
    qsizetype p = APos;
    auto literal = [&](const char *AText) {
        const auto n = qsizetype(std::strlen(AText));
        if (ASize - p < n || std::memcmp(AHtml + p, AText, size_t(n)) != 0)
            return false;
        p += n;
        return true;
    };
    // A value on to its closing '"'.
    auto value = [&] {
        for (; p < ASize && AHtml[p] != '"'; ++p)
            if (AHtml[p] == '<')
                return false;
        return p++ < ASize;
    };
    if (literal("<a href=\"")) {
        if (!value() || (literal(" title=\"") && !value()))
            return -1;
        return literal(">") ? p - 1 : -1;
    }
    if (!literal("<img src=\"") || !value())
        return -1;
    for (const char *attribute : {" height=\"", " width=\"", " title=\""})
        if (literal(attribute) && !value())
            return -1;
    return literal(" alt=\"") && value() && literal(" />") ? p - 1 : -1;
}

// The HTML of a prepared text with every mark turned back into what Discount writes for the
// character it stands for there. Only whole marks count, each read plainly or percent-encoded
// throughout; the user's own text holds none in either form. A plain mark stands in text, or in
// an image's alt text or a link's title, where Discount writes '"' as "&quot;".
QByteArray Restore(const QByteArray &AHtml)
{
    QByteArray out;
    out.reserve(AHtml.size());
    const char *p = AHtml.constData();
    const qsizetype size = AHtml.size();
    // The last "<" and whether an odd number of '"' follow it; the tag there, once looked at.
    qsizetype tagStart = -1;
    bool oddQuotes = false;
    qsizetype tagLookedAt = -1;
    qsizetype tagEnd = -1;
    for (qsizetype i = 0; i < size;) {
        if (p[i] != '\xEF' && p[i] != '%') {
            if (p[i] == '<')
                tagStart = i, oddQuotes = false;
            else if (p[i] == '"')
                oddQuotes = !oddQuotes;
            // On to the next character that matters, in one piece.
            qsizetype next = i + 1;
            while (next < size && p[next] != '\xEF' && p[next] != '%' && p[next] != '<' && p[next] != '"')
                ++next;
            if (next == i + 1)
                out += p[i];
            else
                out.append(p + i, next - i);
            i = next;
            continue;
        }
        // Read a whole mark: E and one or two more, or up to six F ended by E (by the sixth F).
        qsizetype length = 0;
        bool escaped = false;
        TMark first = NoMark;
        const char *text = nullptr;
        for (int count = 1; count <= 6 && !text; ++count) {
            qsizetype n = 0;
            bool e = false;
            const TMark mark = MarkAt(p + i + length, size - i - length, n, e);
            if (mark == NoMark || (count > 1 && e != escaped))
                break;
            first = count == 1 ? mark : first;
            length += n;
            escaped = e;
            if (first == MarkE) {
                if (count == 2 && mark == MarkE)
                    text = "&lt;";
                else if (count == 3)
                    text = mark == MarkE ? "[" : "`";
            } else if (mark == MarkE || count == 6) {
                // By the number of Fs.
                static const char *const plain[] = {"", "\"", "", "\\&lt;", "'", "%", "\\%"};
                static const char *const encoded[] = {"", "%22", "", "&lt;", "'", "%", "%"};
                const int fs = mark == MarkE ? count - 1 : count;
                if (fs == 1 && !escaped && oddQuotes && tagLookedAt != tagStart) {
                    tagLookedAt = tagStart;
                    tagEnd = LinkTagEnd(p, size, tagStart);
                }
                const bool inValue = fs == 1 && !escaped && oddQuotes && i < tagEnd;
                text = escaped ? encoded[fs] : inValue ? "&quot;" : plain[fs];
            }
        }
        if (!text) {
            out += p[i++];
            continue;
        }
        out += text;
        i += length;
    }
    return out;
}

} // namespace

TDiscountGuarded GuardForDiscount(const QByteArray &AMarkdown)
{
    return Guard(AMarkdown);
}

QByteArray GuardDiscountInput(const QByteArray &AMarkdown)
{
    return Guard(AMarkdown).Text;
}

QByteArray ClassicDiscountHtml(const TDiscountGuarded &AGuarded)
{
    const QByteArray html = ClassicDiscountHtml(AGuarded.Text);
    return AGuarded.Marked ? Restore(html) : html;
}

QByteArray GuardedClassicDiscountHtml(const QByteArray &AMarkdown)
{
    return ClassicDiscountHtml(Guard(AMarkdown));
}
