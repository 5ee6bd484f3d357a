#include "DiscountGuard.h"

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
#include <vector>

// The decisions below follow Discount 2.2's inline scanner (generate.c: maybe_tag_or_link,
// process_possible_link, linkylinky, parenthetical, linkyurl) closely enough to tell when
// its look-ahead must fail; where that is not certain the text is left as it is, which
// keeps the meaning and only costs time.

namespace {

// The marks, of U+FFFE (E) and U+FFFF (F), none the beginning of another: F stands for nothing,
// EE for "<", EFE for "[", EFFE for "\<" (an escaped "<"), EFFF for "`". Discount writes the
// "\<" mark as "\&lt;" in text and as "&lt;" in a link's address, where it percent-encodes the
// mark.
#define MARK_E "\xEF\xBF\xBE"
#define MARK_F "\xEF\xBF\xBF"
constexpr char NothingMark[] = MARK_F;
constexpr char LessThanMark[] = MARK_E MARK_E;
constexpr char BracketMark[] = MARK_E MARK_F MARK_E;
constexpr char EscapedLessThanMark[] = MARK_E MARK_F MARK_F MARK_E;
constexpr char BacktickMark[] = MARK_E MARK_F MARK_F MARK_F;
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
    OutputMarks =
        ReplaceLessThan | ReplaceEscapedLessThan | DropBackslash | ReplaceBracket | NothingBefore | ReplaceBacktick,
    QuoteMarker = 64, // a block quote's ">" at a line's start: never text of a paragraph
    KeepAsIs = 128, // a link definition's "[", an HTML block's "<"
    Drop = 256, // a block mark nested deeper than MaxNesting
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

bool IsMarkChar(const char *AText, qsizetype ARest)
{
    return ARest >= 3 && AText[0] == '\xEF' && AText[1] == '\xBF' && (AText[2] == '\xBE' || AText[2] == '\xBF');
}

// The input as Discount reads it: control characters but LF dropped, each TAB expanded to
// the next column that is a multiple of 4, counted in bytes (so that a mark, longer than the
// character it stands for, moves no tab stop); and without the marks' characters, which count
// for the columns as Discount would count them.
QByteArray CleanInput(const QByteArray &AText)
{
    constexpr qsizetype tabStop = 4;
    const char *p = AText.constData();
    const qsizetype size = AText.size();
    QByteArray out(size + (tabStop - 1) * qsizetype(std::count(p, p + size, '\t')), Qt::Uninitialized);
    char *to = out.data();
    qsizetype column = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const unsigned char c = static_cast<unsigned char>(p[i]);
        if (c == '\n') {
            *to++ = '\n';
            column = 0;
        } else if (c == '\t') {
            do
                *to++ = ' ';
            while (++column % tabStop);
        } else if (c < 0x20) {
            continue;
        } else if (IsMarkChar(p + i, size - i)) {
            i += 2;
            column += 3;
        } else {
            *to++ = char(c);
            ++column;
        }
    }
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

// Discount's process_possible_link: the text between "<" and ">" makes an automatic link.
bool IsAutomaticLink(const char *AText, qsizetype ASize)
{
    if (ASize > 7 && StartsWithNoCase(AText, ASize, "mailto:"))
        return true;
    if (IsMailAddress(AText, ASize))
        return true;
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
        std::vector<std::pair<qsizetype, qsizetype>> runs;
        qsizetype runStart = -1;
        bool afterDefinition = false;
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
                afterDefinition = MarkLine(start, end);
            }
            start = end + 1;
        }
        if (runStart >= 0)
            runs.emplace_back(runStart, FSize);
        for (const auto &[start, end] : runs)
            GuardRun(start, end);
        return Output();
    }

private:
    QByteArray FText;
    const char *FData = nullptr;
    qsizetype FSize;
    std::vector<std::uint16_t> FFlags;
    QSet<QByteArray> FDefinitions; // the labels of the link definitions, as LabelKey
    qsizetype FLongestDefinition = 0;
    bool FBacktickLabels = false; // a definition's label holds a "`"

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
    // Discount may take for a link definition.
    bool MarkLine(qsizetype AStart, qsizetype AEnd)
    {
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
            if (std::strchr("*+-", FData[p]) && p + 1 < AEnd && FData[p + 1] == ' ') {
                listItem = marks = true;
                nest(p, p + 2);
                p += 2;
                continue;
            }
            qsizetype q = p;
            while (q < AEnd && FData[q] >= '0' && FData[q] <= '9')
                ++q;
            if (q > p && q + 1 < AEnd && FData[q] == '.' && FData[q + 1] == ' ') {
                listItem = marks = true;
                nest(p, q + 2);
                p = q + 2;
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
        if (rest >= 1 && FData[p] == '<' && BeginsHtmlBlock(p + 1, AEnd))
            FFlags[size_t(p)] |= KeepAsIs;
        if (rest < 1 || FData[p] != '[')
            return false;
        // Discount's isfootnote: the first bracket after "[" on the line is "]" and ":" follows.
        // Lines inside quotes and lists count too, which only leaves more alone.
        qsizetype q = p + 1;
        while (q < AEnd && FData[q] != '[' && FData[q] != ']')
            ++q;
        if (q + 1 >= AEnd || FData[q] != ']' || FData[q + 1] != ':')
            return false;
        FFlags[size_t(p)] |= KeepAsIs;
        FDefinitions.insert(LabelKey(FData + p + 1, q - p - 1));
        FBacktickLabels = FBacktickLabels || std::memchr(FData + p + 1, '`', size_t(q - p - 1));
        FLongestDefinition = qMax(FLongestDefinition, q - p - 1);
        return !marks && spaces < 4;
    }

    // Discount's isopentag: a comment or a block element of its list begins an HTML block,
    // which may reach past blank lines and is copied as it stands.
    bool BeginsHtmlBlock(qsizetype AFrom, qsizetype AEnd) const
    {
        if (AEnd - AFrom >= 3 && std::strncmp(FData + AFrom, "!--", 3) == 0)
            return true;
        qsizetype end = AFrom;
        while (end < AEnd && FData[end] != '>' && FData[end] != '/' && !IsSpace(FData[end]))
            ++end;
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
        while (close >= AStart && (IsSpace(FData[close]) || (FFlags[size_t(close)] & QuoteMarker)))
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

    bool IsBracket(qsizetype AStart, qsizetype APos) const
    {
        return (FData[APos] == '[' || FData[APos] == ']') && !(APos > AStart && FData[APos - 1] == '\\');
    }

    // Where Discount's first look from a "<" ends (maybe_tag_or_link): at a ">", a blank or
    // the paragraph's end, a backslash taking the next character along. A "<" inside the look
    // looks to the same end.
    struct TLook {
        qsizetype End = -1;
        enum { AtGt, AtSpace, AtEnd } Stop = AtEnd;
        qsizetype LastBad = -1; // the last character there that a tag's name cannot hold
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
            const char d = FData[p];
            if (d == '>') {
                look.Stop = TLook::AtGt;
                break;
            }
            if (d == '\\') {
                look.LastBad = p;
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
        QHash<qsizetype, qsizetype> closeToOpen; // only needed when there are definitions
        qsizetype lastParen = -1;
        for (qsizetype i = AStart, k = 0; i < AEnd; ++i) {
            if (FData[i] == ')')
                lastParen = i;
            if (FData[i] == '[' && IsBracket(AStart, i) && closers[size_t(k++)] >= 0 && !FDefinitions.isEmpty())
                closeToOpen.insert(closers[size_t(k - 1)], i);
        }

        std::vector<std::pair<qsizetype, bool>> enclosing; // the "["s around: their "]", marked
        qsizetype unmarkedEnclosing = 0;
        qsizetype nextNewline = AStart;
        qsizetype consumed = AStart - 1; // the end of the last tag or automatic link
        qsizetype opener = 0;
        qsizetype nextGt = AStart;
        TLook look;
        for (qsizetype i = AStart; i < AEnd; ++i) {
            const char c = FData[i];
            if (c == '[' && IsBracket(AStart, i)) {
                const qsizetype close = closers[size_t(opener++)];
                while (!enclosing.empty() && enclosing.back().first >= 0 && enclosing.back().first < i) {
                    unmarkedEnclosing -= enclosing.back().second ? 0 : 1;
                    enclosing.pop_back();
                }
                const bool leftToText = unmarkedEnclosing == 0; // by every "[" around
                if (!(i <= consumed || (FFlags[size_t(i)] & KeepAsIs))) {
                    if (close < 0) {
                        // Right after a label, this "[" makes its reference fail; without it the
                        // label would name a definition by itself.
                        if (!FollowsDefinedLabel(AStart, i, closeToOpen) && !AfterEscape(AStart, i))
                            FFlags[size_t(i)] |= ReplaceBracket;
                    } else if (close + 1 < AEnd && FData[close + 1] == '(') {
                        if (lastParen < close + 1 && !IsDefinedLabel(i + 1, close)) {
                            // Not a link: "](" is broken; the label names no definition either.
                            FFlags[size_t(close + 1)] |= NothingBefore;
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
            if (c != '<' || i <= consumed)
                continue;

            if (i >= look.End)
                look = LookFrom(i, AEnd);
            const qsizetype size = look.End - (i + 1);
            bool text = true;
            qsizetype cost = look.End - i;
            if (look.Stop == TLook::AtEnd || size == 0) {
                // no end at all, or "<>" and "< "
            } else if (look.LastBad <= i || (size >= 3 && std::strncmp(FData + i + 1, "!--", 3) == 0)) {
                // Tag-like: a tag when a ">" follows before the paragraph ends. The ">"s looked
                // for only move on.
                nextGt = qMax(nextGt, look.End);
                while (nextGt < AEnd && (FData[nextGt] != '>' || (FFlags[size_t(nextGt)] & QuoteMarker)))
                    ++nextGt;
                if (nextGt < AEnd) {
                    text = false;
                    Consume(i, nextGt);
                    consumed = nextGt;
                } else {
                    cost = AEnd - i;
                }
            } else if (look.Stop == TLook::AtGt && IsAutomaticLink(FData + i + 1, size)) {
                text = false;
                Consume(i, look.End);
                consumed = look.End;
            }
            if (text && cost > ShortLook && !(FFlags[size_t(i)] & KeepAsIs) && !FollowsLinkOpening(AStart, i))
                MarkLessThan(AStart, AEnd, i);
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
        if (next < AEnd && IsSpace(FData[next]))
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
        qsizetype backslashes = 0;
        while (APos - backslashes - 1 >= AStart && FData[APos - backslashes - 1] == '\\')
            ++backslashes;
        if (backslashes % 2 == 0) {
            if (!AfterEscape(AStart, APos))
                FFlags[size_t(APos)] |= ReplaceLessThan;
        } else if (!AfterEscape(AStart, APos - 1) && !(APos + 1 < AEnd && FData[APos + 1] == '#')) {
            // Discount drops the backslash of "\<" at the end of the text, also of a heading
            // that ends in closing "#"s; elsewhere it stays.
            FFlags[size_t(APos - 1)] |= DropBackslash;
            FFlags[size_t(APos)] |= ReplaceEscapedLessThan;
        }
    }

    // Discount copies a tag as it stands and writes an automatic link's address its own way
    // (a mail address as character references): no mark may lie inside.
    void Consume(qsizetype AFrom, qsizetype ATo)
    {
        for (qsizetype i = AFrom + 1; i <= ATo; ++i)
            FFlags[size_t(i)] &= ~OutputMarks;
    }

    // In a link's address Discount reads a backslash with the next character when the one
    // after that is punctuation: a mark two places after a backslash would change that (unless
    // the backslash goes into a mark itself).
    bool AfterEscape(qsizetype AStart, qsizetype APos) const
    {
        return APos - 2 >= AStart && FData[APos - 2] == '\\' && !(FFlags[size_t(APos - 2)] & DropBackslash);
    }

    // "](<" and "]: <" begin an address in angle brackets.
    bool FollowsLinkOpening(qsizetype AStart, qsizetype APos) const
    {
        qsizetype p = APos - 1;
        while (p >= AStart && IsSpace(FData[p]))
            --p;
        return p > AStart && (FData[p] == '(' || FData[p] == ':') && FData[p - 1] == ']';
    }

    // The mark that takes the place of a character, or none.
    static const char *MarkFor(std::uint16_t AFlags)
    {
        if (AFlags & ReplaceLessThan)
            return LessThanMark;
        if (AFlags & ReplaceEscapedLessThan)
            return EscapedLessThanMark;
        if (AFlags & ReplaceBracket)
            return BracketMark;
        if (AFlags & ReplaceBacktick)
            return BacktickMark;
        return nullptr;
    }

    QByteArray Output() const
    {
        qsizetype length = FSize;
        for (const std::uint16_t flags : FFlags) {
            if (flags & Drop) {
                --length;
                continue;
            }
            if (!(flags & OutputMarks))
                continue;
            if (flags & NothingBefore)
                length += qsizetype(std::strlen(NothingMark));
            if (flags & DropBackslash)
                --length;
            else if (const char *mark = MarkFor(flags))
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
            if (!(flags & OutputMarks)) {
                *to++ = FData[i];
                continue;
            }
            if (flags & NothingBefore)
                put(NothingMark);
            if (flags & DropBackslash)
                continue;
            if (const char *mark = MarkFor(flags))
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

QByteArray GuardDiscountInput(const QByteArray &AMarkdown)
{
    QByteArray text = CleanInput(AMarkdown);
    if (text.size() > INT_MAX)
        return text;
    return TGuard(std::move(text)).Run();
}

QByteArray RestoreDiscountOutput(const QByteArray &AHtml)
{
    QByteArray out;
    out.reserve(AHtml.size());
    const char *p = AHtml.constData();
    const qsizetype size = AHtml.size();
    for (qsizetype i = 0; i < size;) {
        if (p[i] != '\xEF' && p[i] != '%') {
            out += p[i++];
            continue;
        }
        // Read a whole mark; what is not one is copied.
        TMark marks[4] = {NoMark, NoMark, NoMark, NoMark};
        qsizetype length = 0;
        bool escaped = false;
        int count = 0;
        auto complete = [&marks, &count] {
            return marks[0] == MarkF || (count == 2 && marks[1] == MarkE) || (count == 3 && marks[2] == MarkE) ||
                   count == 4;
        };
        while (count < 4) {
            qsizetype n = 0;
            bool e = false;
            marks[count] = MarkAt(p + i + length, size - i - length, n, e);
            if (marks[count] == NoMark)
                break;
            length += n;
            escaped = e;
            ++count;
            if (complete())
                break;
        }
        if (count == 0 || !complete()) {
            out += p[i++];
            continue;
        }
        if (count == 2)
            out += "&lt;";
        else if (count == 3)
            out += "[";
        else if (count == 4 && marks[3] == MarkE)
            out += escaped ? "&lt;" : "\\&lt;";
        else if (count == 4)
            out += "`";
        i += length;
    }
    return out;
}
