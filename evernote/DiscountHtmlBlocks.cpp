#include "DiscountHtmlBlocks.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

// Discount 2.2's compile_document and compile (markdown.c) try each line that may begin a
// block with isopentag and htmlblock: htmlblock reads the lines after it as one string (without
// their line breaks) for the element's start and end tags, skipping comments, and a block is
// closed when their count comes back to nought; commentblock looks for the first line whose
// first "-->" ends it. A closed block is passed over, with the rest of its last line a line of
// its own.

namespace {

// Discount's block elements (tags.c); "hr" ends on its own line.
constexpr const char *BlockNames[] = {
    "address", "bdo",       "blockquote", "center", "dfn",    "div",     "dl",  "form", "h1",     "h2",
    "h3",      "h4",        "h5",         "h6",     "iframe", "listing", "map", "nobr", "object", "ol",
    "p",       "plaintext", "pre",        "script", "style",  "table",   "ul",  "wbr",  "xmp",    "hr"};
constexpr int CommentKind = int(std::size(BlockNames));
constexpr int HrKind = CommentKind - 1;

bool IsSpace(char AChar)
{
    return std::isspace(static_cast<unsigned char>(AChar)) != 0;
}

class TScan {
public:
    // AInner: each line as a quote holds it, without the marks of quotes at its start (and the
    // blanks before them).
    TScan(const QByteArray &AMarkdown, bool AInner) : FText(AMarkdown)
    {
        // Discount leaves CR out.
        FText.removeIf([](char AChar) { return AChar == '\r'; });
        FData = FText.constData();
        FSize = FText.size();
        if (AInner) {
            QByteArray inner;
            inner.reserve(FSize);
            for (qsizetype line = 0; line < FSize;) {
                const qsizetype end = LineEnd(line);
                const qsizetype start = QuotedStart(line, end);
                inner += QByteArrayView(FData + start, end - start);
                if (end < FSize)
                    inner += '\n';
                line = end + 1;
            }
            FText = inner;
            FData = FText.constData();
            FSize = FText.size();
        }
        FBudget = 8 * qint64(FSize) + 1024;
    }

    TDiscountHtmlBlockScan Run()
    {
        TDiscountHtmlBlockScan result;
        if (FSize >= INT_MAX)
            return result; // more than Discount takes
        for (qsizetype line = 0; line < FSize;) {
            qsizetype lineEnd = LineEnd(line);
            qsizetype next = lineEnd + 1;
            for (qsizetype at = BlockOpening(line, lineEnd); at >= 0;) {
                const int kind = KindAt(at, lineEnd);
                if (kind < 0)
                    break;
                const qsizetype close = BlockEnd(at, kind);
                if (close < 0) {
                    result.Length += FSize - at;
                    ++result.Unclosed;
                    break;
                }
                if (close >= lineEnd)
                    lineEnd = LineEnd(close);
                next = lineEnd + 1;
                // The rest of the block's last line is a line of its own, copied anew: it may
                // begin the next block.
                result.Length += lineEnd - at;
                at = close + 1 < lineEnd && FData[close + 1] == '<' ? close + 1 : -1;
            }
            line = next;
        }
        return result;
    }

private:
    // One element's tags as htmlblock reads them from the first line that may open its block:
    // each tag of the element's name (start or end) where it begins, the count of start less
    // end tags after it, and the next tag after which the count is lower.
    struct TTags {
        std::vector<qsizetype> Position;
        std::vector<qsizetype> After; // the character read after the name (FSize at the end)
        std::vector<std::int32_t> Depth;
        std::vector<std::int32_t> NextLower;
        std::vector<bool> ReadFrom; // a "<" there begins a tag in this reading
    };

    QByteArray FText;
    const char *FData = nullptr;
    qsizetype FSize = 0;
    qint64 FBudget = 0;
    std::unique_ptr<TTags> FTags[CommentKind];
    std::vector<std::int32_t> FNextGt; // for each position, the next ">" (or -1)
    std::vector<std::int32_t> FLineStarts;
    std::vector<std::int32_t> FCommentEnds; // by line: the last character of the next line that ends a comment

    qsizetype LineEnd(qsizetype AStart) const
    {
        const void *nl = std::memchr(FData + AStart, '\n', size_t(FSize - AStart));
        return nl ? static_cast<const char *>(nl) - FData : FSize;
    }

    // Where the "<" stands that may open a block on the line: after blanks and the marks of
    // quotes and list items, which nested blocks leave out.
    qsizetype BlockOpening(qsizetype AStart, qsizetype AEnd) const
    {
        const qsizetype p = ContentStart(AStart, AEnd);
        return p < AEnd && FData[p] == '<' ? p : -1;
    }

    // Past the blanks and the marks of quotes and list items at the line's start.
    qsizetype ContentStart(qsizetype AStart, qsizetype AEnd) const
    {
        qsizetype p = AStart;
        for (;;) {
            while (p < AEnd && (FData[p] == ' ' || FData[p] == '\t'))
                ++p;
            if (p >= AEnd)
                return AEnd;
            if (FData[p] == '>') {
                ++p;
                continue;
            }
            if (const qsizetype mark = DiscountListMarkEnd(FData, p, AEnd); mark > p) {
                p = mark;
                continue;
            }
            return p;
        }
    }

    // Past the marks of quotes at the line's start, each ">" with a blank after it (a ">" alone
    // more often ends a tag broken over lines), and the blanks before them.
    qsizetype QuotedStart(qsizetype AStart, qsizetype AEnd) const
    {
        qsizetype start = AStart;
        for (qsizetype p = AStart;;) {
            while (p < AEnd && (FData[p] == ' ' || FData[p] == '\t'))
                ++p;
            if (p + 1 >= AEnd || FData[p] != '>' || FData[p + 1] != ' ')
                return start;
            start = p = p + 2;
        }
    }

    // isopentag: the kind of block the "<" at AAt opens, or -1.
    int KindAt(qsizetype AAt, qsizetype AEnd) const
    {
        if (AEnd - AAt < 3)
            return -1;
        if (AAt + 3 < FSize && std::strncmp(FData + AAt + 1, "!--", 3) == 0)
            return CommentKind;
        qsizetype end = AAt + 1;
        while (end < AEnd && FData[end] != '>' && FData[end] != '/' && !IsSpace(FData[end]))
            ++end;
        for (int kind = 0; kind < CommentKind; ++kind) {
            const char *name = BlockNames[kind];
            const qsizetype size = qsizetype(std::strlen(name));
            if (size != end - AAt - 1)
                continue;
            qsizetype i = 0;
            while (i < size && std::tolower(static_cast<unsigned char>(FData[AAt + 1 + i])) == name[i])
                ++i;
            if (i == size)
                return kind;
        }
        return -1;
    }

    // The last character of the block that begins at AAt, or -1 when it has no end.
    qsizetype BlockEnd(qsizetype AAt, int AKind)
    {
        if (AKind == HrKind)
            return LineEnd(AAt) - 1;
        if (AKind == CommentKind)
            return CommentEnd(AAt);
        TTags &tags = Tags(AKind, AAt);
        const auto found = std::lower_bound(tags.Position.cbegin(), tags.Position.cend(), AAt);
        if (!tags.ReadFrom[size_t(AAt)] || found == tags.Position.cend() || *found != AAt)
            return ReadBlockEnd(AAt, AKind); // read otherwise from here: read it alone
        const auto index = size_t(found - tags.Position.cbegin());
        if (index > 0 && tags.Depth[index] <= tags.Depth[index - 1])
            return ReadBlockEnd(AAt, AKind); // an end tag
        const std::int32_t close = tags.NextLower[index];
        if (close < 0)
            return -1;
        // Up to the end tag's ">".
        const qsizetype after = tags.After[size_t(close)];
        if (after >= FSize)
            return -1;
        return FData[after] == '>' ? after : NextGt(after);
    }

    qsizetype NextGt(qsizetype AFrom)
    {
        if (FNextGt.empty()) {
            FNextGt.assign(size_t(FSize) + 1, -1);
            for (qsizetype i = FSize - 1; i >= 0; --i)
                FNextGt[size_t(i)] = FData[i] == '>' ? std::int32_t(i) : FNextGt[size_t(i) + 1];
        }
        return AFrom < FSize ? FNextGt[size_t(AFrom)] : -1;
    }

    // commentblock: the last character of the first line from AAt's on whose first "-->" has
    // only blanks after it, or -1.
    qsizetype CommentEnd(qsizetype AAt)
    {
        if (FLineStarts.empty()) {
            for (qsizetype start = 0; start <= FSize; start = LineEnd(start) + 1)
                FLineStarts.push_back(std::int32_t(start));
            FCommentEnds.assign(FLineStarts.size(), -1);
            std::int32_t next = -1;
            for (size_t k = FLineStarts.size(); k-- > 0;) {
                const qsizetype start = FLineStarts[k];
                const qsizetype end = k + 1 < FLineStarts.size() ? FLineStarts[k + 1] - 1 : FSize;
                const char *found = std::search(FData + start, FData + end, "-->", "-->" + 3);
                if (found != FData + end) {
                    qsizetype after = found - FData + 3;
                    while (after < end && IsSpace(FData[after]))
                        ++after;
                    if (after == end)
                        next = std::int32_t(end - 1);
                }
                FCommentEnds[k] = next;
            }
        }
        const auto line = std::upper_bound(FLineStarts.cbegin(), FLineStarts.cend(), AAt) - FLineStarts.cbegin() - 1;
        const qsizetype end = FCommentEnds[size_t(line)];
        return end < 0 ? -1 : std::max(end, AAt);
    }

    // Discount's flogetc: the text without its line breaks.
    int Next(qsizetype &APos) const
    {
        while (APos < FSize && FData[APos] == '\n')
            ++APos;
        return APos < FSize ? static_cast<unsigned char>(FData[APos++]) : -1;
    }

    // One reading from AFrom on, as htmlblock reads, up to ALimit: ATag is called for each of
    // the element's tags with its "<", whether it closes, and the position of the character
    // read after its name; AReadFrom for each "<" that begins a tag. The reading stops when
    // ATag says so. Where it stopped.
    template <typename FTag, typename FReadFrom>
    qsizetype Read(qsizetype AFrom, qsizetype ALimit, const char *AName, FTag ATag, FReadFrom AReadFrom) const
    {
        const qsizetype size = qsizetype(std::strlen(AName));
        qsizetype p = AFrom;
        for (int c = Next(p); c >= 0 && p <= ALimit; c = Next(p)) {
            if (c != '<')
                continue;
            const qsizetype lessThan = p - 1;
            AReadFrom(lessThan);
            c = Next(p);
            if (c == '!') {
                if (Next(p) == '-' && Next(p) == '-') {
                    for (c = Next(p); c >= 0 && p <= ALimit; c = Next(p))
                        if (c == '-' && Next(p) == '-' && Next(p) == '>')
                            break;
                }
                continue;
            }
            const bool closing = c == '/';
            if (closing)
                c = Next(p);
            qsizetype i = 0;
            for (; i < size && c >= 0 && std::tolower(c) == AName[i]; ++i)
                c = Next(p);
            if (i < size || (c >= 0 && std::isalnum(c)))
                continue;
            if (!ATag(lessThan, closing, c >= 0 ? p - 1 : FSize))
                return p;
        }
        return p;
    }

    TTags &Tags(int AKind, qsizetype AFrom)
    {
        if (FTags[AKind])
            return *FTags[AKind];
        auto tags = std::make_unique<TTags>();
        tags->ReadFrom.assign(size_t(FSize), false);
        std::int32_t depth = 0;
        Read(
            AFrom, FSize, BlockNames[AKind],
            [&](qsizetype ALessThan, bool AClosing, qsizetype AAfter) {
                depth += AClosing ? -1 : 1;
                tags->Position.push_back(ALessThan);
                tags->After.push_back(AAfter);
                tags->Depth.push_back(depth);
                return true;
            },
            [&](qsizetype ALessThan) { tags->ReadFrom[size_t(ALessThan)] = true; });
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
        FTags[AKind] = std::move(tags);
        return *FTags[AKind];
    }

    // htmlblock from AAt, read alone within what is left of a few passes over the text.
    qsizetype ReadBlockEnd(qsizetype AAt, int AKind)
    {
        if (FBudget <= 0)
            return -1;
        int depth = 0;
        qsizetype result = -1;
        const qsizetype stopped = Read(
            AAt, AAt + FBudget, BlockNames[AKind],
            [&](qsizetype, bool AClosing, qsizetype AAfter) {
                depth += AClosing ? -1 : 1;
                if (depth != 0)
                    return true;
                if (AAfter < FSize)
                    result = FData[AAfter] == '>' ? AAfter : NextGt(AAfter);
                return false;
            },
            [](qsizetype) {});
        FBudget -= stopped - AAt;
        return result;
    }
};

} // namespace

TDiscountHtmlBlockScan DiscountHtmlBlockScan(const QByteArray &AMarkdown)
{
    // Discount reads the lines of a quote without the marks at their start, which may join what
    // stands around a line break otherwise: the text is read both as it stands and without
    // them, and the longer search counts. (The indent that a list item's lines lose is left:
    // without it, tags broken over lines with their attributes indented would read otherwise
    // in texts where they stand in no list.)
    const TDiscountHtmlBlockScan outer = TScan(AMarkdown, false).Run();
    const TDiscountHtmlBlockScan inner = TScan(AMarkdown, true).Run();
    return inner.Length > outer.Length ? inner : outer;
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
