#include "DiscountHtmlBlocks.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

// Discount 2.2 (markdown.c): compile_document tries every line of the text with isopentag and
// htmlblock until a block has no end, and hands the rest of the text to compile; compile (also
// for the text between blocks, and inside quotes and list items) walks code blocks, rules,
// lists, quotes, headers and paragraphs and tries the first line of a paragraph only.
// htmlblock reads the lines of the block's quote or list item as one string (without their
// line breaks) for the element's start and end tags, skipping comments; the block ends where
// their count comes back to nought, and the rest of that line becomes a line of its own
// (splitline). commentblock looks for the first line whose first "-->" has only blanks after it.
// The walk below follows those functions as Discount 2.2.7 has them, with the flags the
// program converts with (no fenced code, no definition or lettered lists, no "%class%" quotes).

namespace {

// Discount's block elements (tags.c); "hr" ends on its own line.
constexpr const char *BlockNames[] = {
    "address", "bdo",       "blockquote", "center", "dfn",    "div",     "dl",  "form", "h1",     "h2",
    "h3",      "h4",        "h5",         "h6",     "iframe", "listing", "map", "nobr", "object", "ol",
    "p",       "plaintext", "pre",        "script", "style",  "table",   "ul",  "wbr",  "xmp",    "hr"};
constexpr int CommentKind = int(std::size(BlockNames));
constexpr int HrKind = CommentKind - 1;

// What a search costs, measured on Discount 2.2.7 alone: a character read in search of an end
// tag, one looked through for "-->", one copied into the rest of a line after a block's end,
// and a line passed (in cache for a text of some ten thousand lines, from memory for one of
// half a million and more).
constexpr double TagCharacterNs = 1.0;
constexpr double CommentCharacterNs = 0.1;
constexpr double CopiedCharacterNs = 1.0;
constexpr double CachedLineNs = 4.0;
constexpr double UncachedLineNs = 40.0;
constexpr double UncachedLines = 500000;
constexpr double CommentLineNs = 3.0; // more for each line looked through for "-->"

// Quotes and list items nested deeper than this are not walked (the guard in front of Discount
// leaves out marks beyond a hundred levels; lines indented that deep are no real text).
constexpr int MaxDepth = 1000;

bool IsSpace(int AChar)
{
    return AChar >= 0 && std::isspace(AChar) != 0;
}

// A line as Discount holds it: tabs expanded, control characters left out; Dle is the first
// character that is not blank.
struct TLine {
    const char *Text = nullptr;
    qint32 Size = 0;
    qint32 Dle = 0;
};

int At(const TLine &ALine, qsizetype AIndex)
{
    return AIndex < ALine.Size ? static_cast<unsigned char>(ALine.Text[AIndex]) : 0;
}

qint32 NextNonBlank(const TLine &ALine, qint32 AFrom)
{
    while (AFrom < ALine.Size && IsSpace(At(ALine, AFrom)))
        ++AFrom;
    return AFrom;
}

qint32 NextBlank(const TLine &ALine, qint32 AFrom)
{
    while (AFrom < ALine.Size && !IsSpace(At(ALine, AFrom)))
        ++AFrom;
    return AFrom;
}

bool IsBlank(const TLine &ALine)
{
    return ALine.Size <= ALine.Dle;
}

// __mkd_trim_line
TLine Trimmed(const TLine &ALine, qint32 AClip)
{
    if (AClip >= ALine.Size)
        return {ALine.Text + ALine.Size, 0, 0};
    if (AClip <= 0)
        return ALine;
    TLine line{ALine.Text + AClip, ALine.Size - AClip, 0};
    line.Dle = NextNonBlank(line, 0);
    return line;
}

// checkline, for what the flags leave of it.
enum class TKind { Text, Code, Hr, Dash, Equal };

TKind Kind(const TLine &ALine, int &ACount)
{
    ACount = 0;
    if (ALine.Dle >= 4)
        return TKind::Code;
    qint32 eol = ALine.Size;
    while (eol > ALine.Dle && IsSpace(At(ALine, eol - 1)))
        --eol;
    bool dashes = false, spaces = false, equals = false, underscores = false, stars = false;
    for (qint32 i = ALine.Dle; i < eol; ++i) {
        const int c = At(ALine, i);
        if (c != ' ')
            ++ACount;
        switch (c) {
        case '-': dashes = true; break;
        case ' ': spaces = true; break;
        case '=': equals = true; break;
        case '_': underscores = true; break;
        case '*': stars = true; break;
        default: return TKind::Text;
        }
    }
    if (int(dashes) + int(equals) + int(underscores) + int(stars) > 1)
        return TKind::Text;
    if (spaces)
        return underscores || stars || dashes ? TKind::Hr : TKind::Text;
    if (stars || underscores)
        return TKind::Hr;
    if (dashes)
        return TKind::Dash;
    return equals ? TKind::Equal : TKind::Text;
}

bool IsHr(const TLine &ALine)
{
    int count = 0;
    const TKind kind = Kind(ALine, count);
    return count > 2 && (kind == TKind::Hr || kind == TKind::Dash || kind == TKind::Equal);
}

bool IsQuote(const TLine &ALine)
{
    return ALine.Dle < 4 && At(ALine, ALine.Dle) == '>';
}

using TLines = std::vector<TLine>;

bool IsSetext(const TLines &ALines, size_t AIndex)
{
    if (AIndex + 1 >= ALines.size())
        return false;
    int count = 0;
    const TKind kind = Kind(ALines[AIndex + 1], count);
    return kind == TKind::Dash || kind == TKind::Equal;
}

bool IsEtx(const TLine &ALine)
{
    return ALine.Dle == 0 && ALine.Size > 1 && At(ALine, 0) == '#';
}

bool IsHeader(const TLines &ALines, size_t AIndex)
{
    return IsEtx(ALines[AIndex]) || IsSetext(ALines, AIndex);
}

bool EndsBlock(const TLines &ALines, size_t AIndex)
{
    return IsBlank(ALines[AIndex]) || IsHr(ALines[AIndex]) || IsHeader(ALines, AIndex);
}

// islist: the clip of the item's first line, or -1.
qint32 ListClip(const TLines &ALines, size_t AIndex)
{
    if (EndsBlock(ALines, AIndex))
        return -1;
    const TLine &line = ALines[AIndex];
    const int first = At(line, line.Dle);
    if (first && std::strchr("*-+", first) && IsSpace(At(line, line.Dle + 1)))
        return std::min<qint32>(NextNonBlank(line, line.Dle + 1), 4);
    const qint32 j = NextBlank(line, line.Dle);
    if (j <= line.Dle || At(line, j - 1) != '.')
        return -1;
    // strtoul's number, ending at the ".".
    qint32 p = line.Dle;
    if (At(line, p) == '+' || At(line, p) == '-')
        ++p;
    const qint32 digits = p;
    while (At(line, p) >= '0' && At(line, p) <= '9')
        ++p;
    return p > digits && p == j - 1 ? NextNonBlank(line, j) : -1;
}

// isopentag: the kind of block the line opens, or -1.
int OpenedKind(const TLine &ALine)
{
    if (ALine.Size < 3 || At(ALine, 0) != '<')
        return -1;
    if (At(ALine, 1) == '!' && At(ALine, 2) == '-' && At(ALine, 3) == '-')
        return CommentKind;
    qint32 end = 1;
    while (end < ALine.Size && At(ALine, end) != '>' && At(ALine, end) != '/' && !IsSpace(At(ALine, end)))
        ++end;
    for (int kind = 0; kind < CommentKind; ++kind) {
        const char *name = BlockNames[kind];
        if (qint32(std::strlen(name)) != end - 1)
            continue;
        qint32 i = 0;
        while (i < end - 1 && std::tolower(At(ALine, i + 1)) == name[i])
            ++i;
        if (i == end - 1)
            return kind;
    }
    return -1;
}

size_t SkipBlank(const TLines &ALines, size_t AFrom)
{
    while (AFrom < ALines.size() && IsBlank(ALines[AFrom]))
        ++AFrom;
    return AFrom;
}

// The lines of one quote, list item or text that htmlblock reads as one string: where each
// line begins in it, and what one pass over it has found.
class TStream {
public:
    explicit TStream(TLines &ALines) : FLines(ALines) {}

    TLines &Lines() { return FLines; }
    size_t Count() const { return FLines.size(); }

    qint64 Start(size_t ALine)
    {
        Prefix();
        return FPrefix[ALine];
    }
    qint64 End() { return Start(Count()); }

    // The line that holds the character at APosition.
    size_t LineOf(qint64 APosition)
    {
        Prefix();
        return size_t(std::upper_bound(FPrefix.cbegin(), FPrefix.cend(), APosition) - FPrefix.cbegin() - 1);
    }

    // splitline: the rest of the line from AOffset on becomes a line of its own (at the same
    // place in the string), without its blanks counted.
    void Split(size_t ALine, qint32 AOffset)
    {
        Prefix();
        TLine &line = FLines[ALine];
        line = {line.Text + AOffset, line.Size - AOffset, 0};
        FPrefix[ALine] += AOffset;
    }

    // Reads the string on, as flogetc does.
    struct TCursor {
        TStream *Stream;
        size_t Line;
        qint32 Offset;

        int Next()
        {
            const TLines &lines = Stream->FLines;
            while (Line < lines.size()) {
                if (Offset < lines[Line].Size)
                    return static_cast<unsigned char>(lines[Line].Text[Offset++]);
                ++Line;
                Offset = 0;
            }
            return -1;
        }
        // Where the next character stands.
        qint64 Position() const { return Stream->FPrefix[Line] + Offset; }
    };

    TCursor CursorAt(qint64 APosition)
    {
        const size_t line = LineOf(APosition);
        if (line >= Count())
            return {this, Count(), 0};
        return {this, line, qint32(APosition - FPrefix[line])};
    }

    struct TTags {
        std::vector<qint64> Position;     // each of the element's tags where its "<" stands
        std::vector<qint64> After;        // the character read after its name (End() at the end)
        std::vector<std::int32_t> Depth;  // start less end tags up to it
        std::vector<std::int32_t> NextLower; // the next tag after which the count is lower
        std::vector<qint64> ReadFrom;     // each "<" where a tag's reading begins
    };
    std::unique_ptr<TTags> Tags[CommentKind];
    std::vector<std::int32_t> CommentEnds; // by line: the next line that ends a comment
    qint64 LastGt = -2;                    // the last ">" (-1: none), once looked for

private:
    TLines &FLines;
    std::vector<qint64> FPrefix;

    void Prefix()
    {
        if (!FPrefix.empty())
            return;
        FPrefix.resize(FLines.size() + 1);
        for (size_t i = 0; i < FLines.size(); ++i)
            FPrefix[i + 1] = FPrefix[i] + FLines[i].Size;
    }
};

class TScan {
public:
    explicit TScan(const QByteArray &AMarkdown)
    {
        // mkd_string and __mkd_enqueue: a line at each LF (the last one unless it is empty),
        // tabs expanded to the next fourth column, control characters (CR among them) left out.
        const char *data = AMarkdown.constData();
        const qsizetype size = AMarkdown.size();
        FBuffer.reserve(size_t(size));
        std::vector<std::pair<size_t, size_t>> spans;
        size_t lineStart = 0;
        qint64 column = 0;
        for (qsizetype i = 0; i < size; ++i) {
            const auto c = static_cast<unsigned char>(data[i]);
            if (c == '\n') {
                spans.emplace_back(lineStart, FBuffer.size() - lineStart);
                lineStart = FBuffer.size();
                column = 0;
            } else if (c == '\t') {
                do
                    FBuffer += ' ';
                while (++column % 4);
            } else if (c >= ' ') {
                FBuffer += char(c);
                ++column;
            }
        }
        if (FBuffer.size() > lineStart)
            spans.emplace_back(lineStart, FBuffer.size() - lineStart);
        FTop.reserve(spans.size());
        for (const auto &[start, length] : spans) {
            TLine line{FBuffer.data() + start, qint32(std::min<size_t>(length, INT32_MAX)), 0};
            line.Dle = NextNonBlank(line, 0);
            FTop.push_back(line);
        }
        const double lines = double(FTop.size());
        FLineNs = CachedLineNs + (UncachedLineNs - CachedLineNs) * std::min(1.0, lines / UncachedLines);
        FBudget = 32 * qint64(FBuffer.size()) + (qint64(1) << 20);
        FLiveLimit = 2 * FTop.size() + (size_t(1) << 20);
    }

    // compile_document
    TDiscountHtmlBlockScan Run()
    {
        TStream top(FTop);
        TLines source;
        for (size_t i = 0; i < FTop.size();) {
            if (const int kind = OpenedKind(FTop[i]); kind >= 0) {
                CompileLines(source, true, 1);
                source.clear();
                const TBlock block = HtmlBlock(top, i, kind);
                if (block.Closed) {
                    i = block.Next;
                    continue;
                }
                TLines rest(FTop.cbegin() + qsizetype(i), FTop.cend());
                CompileLines(rest, true, 1);
                break;
            }
            if (IsFootnote(FTop[i])) {
                i = SkipBlank(FTop, FootnoteEnd(i));
                continue;
            }
            source.push_back(FTop[i++]);
        }
        CompileLines(source, true, 1);
        return FResult;
    }

private:
    std::string FBuffer;
    TLines FTop;
    double FLineNs = CachedLineNs;
    qint64 FBudget = 0;     // characters the scan may still read beyond one pass per name
    size_t FLive = 0;       // lines held by the quotes and list items being walked
    size_t FLiveLimit = 0;
    TDiscountHtmlBlockScan FResult;

    struct TBlock {
        bool Closed = false;
        size_t Next = 0; // the line after the block (the rest of its last line, when split)
    };

    void AddSearch(qint64 ACharacters, qint64 ALines, bool AComment)
    {
        const double ns = double(ACharacters) * (AComment ? CommentCharacterNs : TagCharacterNs) +
                          double(ALines) * (FLineNs + (AComment ? CommentLineNs : 0.0));
        FResult.Nanoseconds += qint64(ns);
    }

    // isfootnote
    static bool IsFootnote(const TLine &ALine)
    {
        if (ALine.Dle > 3 || At(ALine, ALine.Dle) != '[')
            return false;
        for (qint32 i = ALine.Dle + 1; i < ALine.Size; ++i) {
            if (At(ALine, i) == '[')
                return false;
            if (At(ALine, i) == ']')
                return At(ALine, i + 1) == ':';
        }
        return false;
    }

    // addfootnote: the line after the definition, which may take its title from the next line.
    size_t FootnoteEnd(size_t AIndex) const
    {
        const TLine &line = FTop[AIndex];
        qint32 j = line.Dle + 1;
        while (At(line, j) != ']')
            ++j;
        j = NextNonBlank(line, j + 2);
        j = NextBlank(line, j);
        j = NextNonBlank(line, j);
        if (At(line, j) == '=')
            j = NextNonBlank(line, NextBlank(line, j));
        if (j >= line.Size && AIndex + 1 < FTop.size()) {
            const TLine &next = FTop[AIndex + 1];
            const int c = At(next, next.Dle);
            if (next.Dle && (c == '\'' || c == '"' || c == '('))
                return AIndex + 2;
        }
        return AIndex + 1;
    }

    // A quote's or list item's lines, walked when they fit within what the scan holds.
    void CompileLines(TLines &ALines, bool ATop, int ADepth)
    {
        if (ALines.empty() || ADepth > MaxDepth || FLive + ALines.size() > FLiveLimit)
            return;
        FLive += ALines.size();
        Compile(ALines, ATop, ADepth);
        FLive -= ALines.size();
    }

    // compile
    void Compile(TLines &ALines, bool ATop, int ADepth)
    {
        TStream stream(ALines);
        const size_t count = ALines.size();
        for (size_t i = SkipBlank(ALines, 0); i < count; i = SkipBlank(ALines, i)) {
            const TLine &line = ALines[i];
            if (line.Dle >= 4) {
                // codeblock: on across blank lines while the lines are indented as code.
                size_t next = SkipBlank(ALines, i + 1);
                while (next < count && ALines[next].Dle >= 4)
                    next = SkipBlank(ALines, next + 1);
                i = next;
            } else if (IsHr(line)) {
                ++i;
            } else if (const qint32 clip = ListClip(ALines, i); clip >= 0) {
                i = List(ALines, i, clip, ADepth);
            } else if (IsQuote(line)) {
                i = Quote(ALines, i, ADepth);
            } else if (IsEtx(line)) {
                ++i;
            } else if (IsSetext(ALines, i)) {
                i += 2;
            } else {
                if (const int kind = OpenedKind(line); kind >= 0) {
                    const TBlock block = HtmlBlock(stream, i, kind);
                    if (block.Closed) {
                        i = block.Next;
                        continue;
                    }
                    ++FResult.Unclosed;
                }
                // textblock
                size_t next = i + 1;
                while (next < count && !EndsParagraph(ALines, next, ATop))
                    ++next;
                i = next;
            }
        }
    }

    // endoftextblock
    static bool EndsParagraph(const TLines &ALines, size_t AIndex, bool ATop)
    {
        if (EndsBlock(ALines, AIndex) || IsQuote(ALines[AIndex]))
            return true;
        return !ATop && ListClip(ALines, AIndex) >= 0;
    }

    // enumerated_block: the line after the list.
    size_t List(const TLines &ALines, size_t AFirst, qint32 AClip, int ADepth)
    {
        for (size_t item = AFirst;;) {
            TLines lines;
            const size_t next = ListItem(ALines, item, AClip, lines);
            CompileLines(lines, false, ADepth + 1);
            const size_t following = SkipBlank(ALines, next);
            if (following >= ALines.size())
                return next;
            AClip = ListClip(ALines, following);
            if (AClip < 0)
                return next;
            item = following;
        }
    }

    // listitem: the item's lines into AItem; the line after them.
    static size_t ListItem(const TLines &ALines, size_t AFirst, qint32 AClip, TLines &AItem)
    {
        qint32 indent = AClip;
        qint32 clip = AClip;
        for (size_t t = AFirst;;) {
            AItem.push_back(Trimmed(ALines[t], clip));
            indent = std::min(indent, 4);
            const size_t q = SkipBlank(ALines, t + 1);
            if (q >= ALines.size())
                return ALines.size();
            const TLine &next = ALines[q];
            if (q != t + 1) {
                if (next.Dle < indent)
                    return t + 1;
                indent = clip ? clip : 2;
            }
            if (next.Dle < indent && (IsHr(next) || ListClip(ALines, q) >= 0) && !IsSetext(ALines, q))
                return t + 1;
            clip = std::min(next.Dle, indent);
            AItem.insert(AItem.end(), ALines.cbegin() + qsizetype(t + 1), ALines.cbegin() + qsizetype(q));
            t = q;
        }
    }

    // quoteblock: the line after the quote.
    size_t Quote(const TLines &ALines, size_t AFirst, int ADepth)
    {
        TLines lines;
        for (size_t t = AFirst;;) {
            TLine line = ALines[t];
            if (IsQuote(line)) {
                qint32 clip = line.Dle + 1;
                if (At(line, clip) == ' ')
                    ++clip;
                line = Trimmed(line, clip);
            }
            lines.push_back(line);
            const size_t q = SkipBlank(ALines, t + 1);
            if (q >= ALines.size() || (q != t + 1 && !IsQuote(ALines[q]))) {
                CompileLines(lines, true, ADepth + 1);
                return q;
            }
            lines.insert(lines.end(), ALines.cbegin() + qsizetype(t + 1), ALines.cbegin() + qsizetype(q));
            t = q;
        }
    }

    // htmlblock from the line AIndex, which opens a block of AKind, with its cost.
    TBlock HtmlBlock(TStream &AStream, size_t AIndex, int AKind)
    {
        const size_t count = AStream.Count();
        if (AKind == HrKind)
            return {true, AIndex + 1};
        if (AKind == CommentKind) {
            const size_t end = CommentEnd(AStream, AIndex);
            if (end >= count) {
                AddSearch(AStream.End() - AStream.Start(AIndex), qint64(count - AIndex), true);
                return {};
            }
            AddSearch(AStream.Start(end + 1) - AStream.Start(AIndex), qint64(end - AIndex + 1), true);
            return {true, end + 1};
        }
        const qint64 start = AStream.Start(AIndex);
        const qint64 close = TagBlockEnd(AStream, start, AKind);
        if (close < 0) {
            AddSearch(AStream.End() - start, qint64(count - AIndex), false);
            return {};
        }
        // close is just past the end tag's ">", which stands on the line before it.
        const size_t line = AStream.LineOf(close - 1);
        AddSearch(close - start, qint64(line - AIndex + 1), false);
        const qint32 offset = qint32(close - AStream.Start(line));
        const qint32 rest = AStream.Lines()[line].Size - offset;
        if (rest <= 0)
            return {true, line + 1};
        const double copied = double(rest) * CopiedCharacterNs;
        FResult.Nanoseconds += qint64(copied);
        FResult.SplitNanoseconds += qint64(copied);
        AStream.Split(line, offset);
        return {true, line};
    }

    // commentblock: the line that ends the comment begun on AIndex, or past the last line.
    static size_t CommentEnd(TStream &AStream, size_t AIndex)
    {
        if (AStream.CommentEnds.empty()) {
            const TLines &lines = AStream.Lines();
            AStream.CommentEnds.resize(lines.size());
            std::int32_t next = std::int32_t(lines.size());
            for (size_t k = lines.size(); k-- > 0;) {
                const TLine &line = lines[k];
                const char *found = std::search(line.Text, line.Text + line.Size, "-->", "-->" + 3);
                if (found != line.Text + line.Size &&
                    NextNonBlank(line, qint32(found - line.Text) + 3) >= line.Size)
                    next = std::int32_t(k);
                AStream.CommentEnds[k] = next;
            }
        }
        return size_t(AStream.CommentEnds[AIndex]);
    }

    // Just past the ">" that ends the block of AKind whose "<" stands at AStart, or -1 when
    // nothing ends it.
    qint64 TagBlockEnd(TStream &AStream, qint64 AStart, int AKind)
    {
        const TStream::TTags *tags = Tags(AStream, AKind, AStart);
        if (!tags)
            return -1;
        const auto found = std::lower_bound(tags->Position.cbegin(), tags->Position.cend(), AStart);
        const auto index = size_t(found - tags->Position.cbegin());
        const bool readAlike = std::binary_search(tags->ReadFrom.cbegin(), tags->ReadFrom.cend(), AStart) &&
                               found != tags->Position.cend() && *found == AStart &&
                               tags->Depth[index] > (index > 0 ? tags->Depth[index - 1] : 0);
        if (!readAlike)
            return ReadBlockEnd(AStream, AStart, AKind);
        const std::int32_t close = tags->NextLower[index];
        if (close < 0)
            return -1;
        return GtEnd(AStream, tags->After[size_t(close)]);
    }

    // Just past the first ">" from AFrom on, or -1.
    qint64 GtEnd(TStream &AStream, qint64 AFrom)
    {
        if (AStream.LastGt == -2) {
            AStream.LastGt = -1;
            const TLines &lines = AStream.Lines();
            for (size_t k = lines.size(); k-- > 0 && AStream.LastGt < 0;)
                if (const void *gt = memrchr(lines[k].Text, '>', size_t(lines[k].Size)))
                    AStream.LastGt = AStream.Start(k) + (static_cast<const char *>(gt) - lines[k].Text);
        }
        if (AFrom > AStream.LastGt)
            return -1;
        // The block ends there: the reading is its own search.
        TStream::TCursor cursor = AStream.CursorAt(AFrom);
        for (int c = cursor.Next(); c >= 0; c = cursor.Next())
            if (c == '>')
                return cursor.Position();
        return -1;
    }

    // One reading from AFrom on, as htmlblock reads, while it is within ALimit: ATag is called
    // for each of the element's tags with its "<", whether it closes, and the position of the
    // character read after its name; AReadFrom for each "<" that begins a tag. The reading
    // stops when ATag says so. Where it stopped.
    template <typename FTag, typename FReadFrom>
    static qint64 Read(TStream &AStream, qint64 AFrom, qint64 ALimit, const char *AName, FTag ATag,
                       FReadFrom AReadFrom)
    {
        const qsizetype size = qsizetype(std::strlen(AName));
        TStream::TCursor cursor = AStream.CursorAt(AFrom);
        for (int c = cursor.Next(); c >= 0 && cursor.Position() <= ALimit; c = cursor.Next()) {
            if (c != '<')
                continue;
            const qint64 lessThan = cursor.Position() - 1;
            AReadFrom(lessThan);
            c = cursor.Next();
            if (c == '!') {
                if (cursor.Next() == '-' && cursor.Next() == '-') {
                    for (c = cursor.Next(); c >= 0 && cursor.Position() <= ALimit; c = cursor.Next())
                        if (c == '-' && cursor.Next() == '-' && cursor.Next() == '>')
                            break;
                }
                continue;
            }
            const bool closing = c == '/';
            if (closing)
                c = cursor.Next();
            qsizetype i = 0;
            for (; i < size && c >= 0 && std::tolower(c) == AName[i]; ++i)
                c = cursor.Next();
            if (i < size || (c >= 0 && std::isalnum(c)))
                continue;
            if (!ATag(lessThan, closing, c >= 0 ? cursor.Position() - 1 : AStream.End()))
                return cursor.Position();
        }
        return cursor.Position();
    }

    // The element's tags in one reading from the first block of its kind on; none when the
    // scan has read all it may.
    const TStream::TTags *Tags(TStream &AStream, int AKind, qint64 AFrom)
    {
        if (AStream.Tags[AKind])
            return AStream.Tags[AKind].get();
        if (FBudget <= 0)
            return nullptr;
        FBudget -= AStream.End() - AFrom;
        auto tags = std::make_unique<TStream::TTags>();
        std::int32_t depth = 0;
        Read(
            AStream, AFrom, AStream.End(), BlockNames[AKind],
            [&](qint64 ALessThan, bool AClosing, qint64 AAfter) {
                depth += AClosing ? -1 : 1;
                tags->Position.push_back(ALessThan);
                tags->After.push_back(AAfter);
                tags->Depth.push_back(depth);
                return true;
            },
            [&](qint64 ALessThan) { tags->ReadFrom.push_back(ALessThan); });
        const size_t count = tags->Depth.size();
        tags->NextLower.assign(count, -1);
        std::vector<std::int32_t> stack;
        for (size_t k = count; k-- > 0;) {
            while (!stack.empty() && tags->Depth[size_t(stack.back())] >= tags->Depth[k])
                stack.pop_back();
            // A block opened by the tag at k is closed where the count falls below its own.
            tags->NextLower[k] = stack.empty() ? -1 : stack.back();
            stack.push_back(std::int32_t(k));
        }
        AStream.Tags[AKind] = std::move(tags);
        return AStream.Tags[AKind].get();
    }

    // htmlblock from AStart, read alone (it reads the string otherwise than the one reading)
    // within what the scan may still read; -1 beyond that, as for a block without its end.
    qint64 ReadBlockEnd(TStream &AStream, qint64 AStart, int AKind)
    {
        if (FBudget <= 0)
            return -1;
        int depth = 0;
        qint64 after = -1;
        const qint64 stopped = Read(
            AStream, AStart, AStart + FBudget, BlockNames[AKind],
            [&](qint64, bool AClosing, qint64 AAfter) {
                depth += AClosing ? -1 : 1;
                if (depth != 0)
                    return true;
                after = AAfter;
                return false;
            },
            [](qint64) {});
        FBudget -= stopped - AStart;
        return after < 0 || after >= AStream.End() ? -1 : GtEnd(AStream, after);
    }
};

} // namespace

TDiscountHtmlBlockScan DiscountHtmlBlockScan(const QByteArray &AMarkdown)
{
    return TScan(AMarkdown).Run();
}

qsizetype DiscountListMarkEnd(const char *AData, qsizetype AFrom, qsizetype AEnd)
{
    if (AFrom < AEnd && std::strchr("*+-", AData[AFrom]) && AFrom + 1 < AEnd && AData[AFrom + 1] == ' ')
        return AFrom + 2;
    qsizetype q = AFrom;
    while (q < AEnd && AData[q] >= '0' && AData[q] <= '9')
        ++q;
    if (q > AFrom && q + 1 < AEnd && AData[q] == '.' && AData[q + 1] == ' ')
        return q + 2;
    return AFrom;
}
