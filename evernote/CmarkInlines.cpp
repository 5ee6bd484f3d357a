#include "CmarkInlines.h"

#include "CmarkTables.h"

#include <QByteArrayView>

#include <algorithm>
#include <array>
#include <vector>

namespace {

// What the library may spend on one paragraph's unended openers, or on its link closings' walks,
// before the bound steps in: a multiple of the paragraph's length and a fixed part.
constexpr qint64 CostPerByte = 8;
constexpr qint64 CostBase = 2048;

// What reading a paragraph here may cost before it is left as it stands (its other scans, which
// the library repeats as well, can be long).
constexpr qint64 WorkPerByte = 64;
constexpr qint64 WorkBase = qint64(1) << 16;

// The library's code spans: openers longer than this stay text.
constexpr int MaxBackticks = 80;

// The scanners' blanks, the line endings among them.
bool IsSpaceChar(char AChar)
{
    return AChar == ' ' || AChar == '\t' || AChar == '\v' || AChar == '\f' || AChar == '\r' || AChar == '\n';
}

bool IsEmailChar(char AChar)
{
    return CmarkAsciiLetter(AChar) || CmarkAsciiDigit(AChar) || QByteArrayView(".!#$%&'*+/=?^_`{|}~-").contains(AChar);
}

struct TBracket {
    qsizetype At = 0;
    bool Image = false;
};

// One paragraph's (or heading's) text as the library's inline parser reads it, for the places
// where that parser would rescan.
class TInlineReader {
public:
    explicit TInlineReader(QByteArrayView AText);

    // Where a backslash goes; empty when nothing needs one.
    std::vector<qsizetype> Run();

private:
    qsizetype Pointy(qsizetype AAt);
    qsizetype Email(qsizetype AAt) const;
    qsizetype Autolink(qsizetype AAt) const;
    qsizetype Comment(qsizetype AAt);
    qsizetype Backticks(qsizetype AAt);
    void CloseBracket(qsizetype &APos);
    qsizetype LinkUrl(qsizetype AAt);
    qsizetype LinkTitle(qsizetype AAt);
    qsizetype SpaceChars(qsizetype AAt) const;
    void Pop();

    QByteArrayView FText;
    qsizetype FSize;
    qint64 FWork = 0;

    // Past the first ">" at or after each place (NoEnd when none), and the same for the ends of
    // processing instructions ("?>" after an odd run of "?") and CDATA ("]]>" after a run of
    // "]" whose length leaves 2 by 3).
    qsizetype NoEnd() const { return FSize + 1; }
    std::vector<qsizetype> FNextGt, FNextPiEnd, FNextCdataEnd;

    std::array<qsizetype, MaxBackticks + 1> FBackticks{};
    bool FScannedForBackticks = false;

    std::vector<TBracket> FBrackets;
    std::vector<size_t> FLinkOpeners;
    // Link openers below this depth are inactive.
    size_t FActiveFrom = 0;
    qint64 FWalkCost = 0;

    // Unended openers, each read to the end, and places whose "<" must stay as it is.
    std::vector<qsizetype> FOpeners;
    qint64 FOpenerCost = 0;
    std::vector<qsizetype> FKeep;
};

TInlineReader::TInlineReader(QByteArrayView AText) : FText(AText), FSize(AText.size())
{
    FNextGt.assign(FSize + 1, NoEnd());
    FNextPiEnd.assign(FSize + 1, NoEnd());
    FNextCdataEnd.assign(FSize + 1, NoEnd());
    for (qsizetype i = FSize - 1; i >= 0; --i) {
        FNextGt[i] = FText[i] == '>' ? i + 1 : FNextGt[i + 1];
        FNextPiEnd[i] = FNextPiEnd[i + 1];
        FNextCdataEnd[i] = FNextCdataEnd[i + 1];
        // A run of marks that starts here: the end that follows it counts from its start.
        const char mark = FText[i];
        if ((mark == '?' || mark == ']') && (i == 0 || FText[i - 1] != mark)) {
            qsizetype end = i;
            while (end < FSize && FText[end] == mark)
                ++end;
            const qsizetype run = end - i;
            if (end < FSize && FText[end] == '>') {
                if (mark == '?' && run % 2 == 1)
                    FNextPiEnd[i] = end + 1;
                if (mark == ']' && run % 3 == 2)
                    FNextCdataEnd[i] = end + 1;
            }
        }
    }
}

qsizetype TInlineReader::SpaceChars(qsizetype AAt) const
{
    qsizetype i = AAt;
    while (i < FSize && IsSpaceChar(FText[i]))
        ++i;
    return i - AAt;
}

// A URI autolink after the "<" at AAt: its length past AAt, or 0.
qsizetype TInlineReader::Autolink(qsizetype AAt) const
{
    qsizetype i = AAt + 1;
    if (i >= FSize || !CmarkAsciiLetter(FText[i]))
        return 0;
    const qsizetype scheme = i;
    while (i < FSize && (CmarkAsciiLetter(FText[i]) || CmarkAsciiDigit(FText[i]) || QByteArrayView(".+-").contains(FText[i])))
        ++i;
    if (i - scheme < 2 || i - scheme > 32 || i >= FSize || FText[i] != ':')
        return 0;
    for (++i; i < FSize; ++i) {
        const unsigned char c = FText[i];
        if (c == '>')
            return i + 1 - AAt;
        if ((c != 0 && c <= 0x20) || c == '<')
            return 0;
    }
    return 0;
}

qsizetype TInlineReader::Email(qsizetype AAt) const
{
    qsizetype i = AAt + 1;
    while (i < FSize && IsEmailChar(FText[i]))
        ++i;
    if (i == AAt + 1 || i >= FSize || FText[i] != '@')
        return 0;
    const qsizetype domain = ++i;
    while (i < FSize && (CmarkAsciiLetter(FText[i]) || CmarkAsciiDigit(FText[i]) || FText[i] == '-' || FText[i] == '.'))
        ++i;
    if (i >= FSize || FText[i] != '>')
        return 0;
    // Labels of 1 to 63 letters, digits and hyphens, neither first nor last a hyphen.
    qsizetype label = domain;
    for (qsizetype j = domain; j <= i; ++j) {
        if (j < i && FText[j] != '.')
            continue;
        const qsizetype length = j - label;
        if (length < 1 || length > 63 || FText[label] == '-' || FText[j - 1] == '-')
            return 0;
        label = j + 1;
    }
    return i + 1 - AAt;
}

// An HTML comment after the "<" at AAt (which "<!--" starts): its length, or 0.
qsizetype TInlineReader::Comment(qsizetype AAt)
{
    if (FText.sliced(AAt).startsWith("<!---->"))
        return 7;
    qsizetype i = AAt + 4;
    if (i < FSize && FText[i] == '-')
        ++i;
    if (i >= FSize || FText[i] == '>' || FText[i] == '-')
        return 0;
    // Then no "--" but the one before the closing ">".
    for (++i; i < FSize; ++i) {
        if (FText[i] != '-')
            continue;
        if (i + 1 < FSize && FText[i + 1] != '-') {
            ++i;
            continue;
        }
        FWork += i - AAt;
        return i + 2 < FSize && FText[i + 1] == '-' && FText[i + 2] == '>' ? i + 3 - AAt : 0;
    }
    FWork += FSize - AAt;
    return 0;
}

// What the library makes of the "<" at AAt: the length of the autolink or raw HTML it reads
// there, or 0 for the "<" alone.
qsizetype TInlineReader::Pointy(qsizetype AAt)
{
    ++FWork;
    if (const qsizetype autolink = Autolink(AAt))
        return autolink;
    if (const qsizetype email = Email(AAt))
        return email;
    const QByteArrayView rest = FText.sliced(AAt);
    if (rest.startsWith("<!--"))
        return Comment(AAt);
    qsizetype end = NoEnd();
    if (rest.startsWith("<![CDATA[")) {
        end = FNextCdataEnd[AAt + 9];
    } else if (rest.startsWith("<?")) {
        // The run of "?" right after the opener counts from the opener's end.
        qsizetype i = AAt + 2;
        while (i < FSize && FText[i] == '?')
            ++i;
        const qsizetype run = i - (AAt + 2);
        end = run > 0 && run % 2 == 1 && i < FSize && FText[i] == '>' ? i + 1 : FNextPiEnd[i];
    } else if (rest.startsWith("<!")) {
        qsizetype i = AAt + 2;
        while (i < FSize && FText[i] >= 'A' && FText[i] <= 'Z')
            ++i;
        if (i == AAt + 2 || i >= FSize || !IsSpaceChar(FText[i]))
            return 0;
        end = FNextGt[i];
    } else {
        const qsizetype tag = CmarkTagLength(rest);
        FWork += tag;
        return tag;
    }
    if (end != NoEnd()) {
        FWork += end - AAt;
        return end - AAt;
    }
    // Read to the end: the library reads as far for every such opener after this one.
    FOpeners.push_back(AAt);
    FOpenerCost += FSize - AAt;
    return 0;
}

qsizetype TInlineReader::Backticks(qsizetype AAt)
{
    qsizetype start = AAt;
    while (start < FSize && FText[start] == '`')
        ++start;
    const qsizetype length = start - AAt;
    if (length > MaxBackticks || (FScannedForBackticks && FBackticks[length] <= start))
        return start;
    qsizetype i = start;
    for (;;) {
        while (i < FSize && FText[i] != '`')
            ++i;
        if (i >= FSize) {
            FWork += i - start;
            FScannedForBackticks = true;
            return start;
        }
        const qsizetype run = i;
        while (i < FSize && FText[i] == '`')
            ++i;
        if (i - run <= MaxBackticks)
            FBackticks[i - run] = run;
        if (i - run == length) {
            FWork += i - start;
            return i;
        }
    }
}

// The library's reading of a link destination at AAt: its length, or -1.
qsizetype TInlineReader::LinkUrl(qsizetype AAt)
{
    qsizetype i = AAt;
    if (i < FSize && FText[i] == '<') {
        // Read as a pointed destination, the "<" would be another destination with a backslash.
        FKeep.push_back(AAt);
        for (++i; i < FSize;) {
            if (FText[i] == '>') {
                ++i;
                break;
            }
            if (FText[i] == '\\') {
                i += 2;
            } else if (FText[i] == '\n' || FText[i] == '<') {
                if (FText[i] == '<')
                    FKeep.push_back(i);
                FWork += i - AAt;
                return -1;
            } else {
                ++i;
            }
        }
    } else {
        int parens = 0;
        while (i < FSize) {
            if (FText[i] == '\\' && i + 1 < FSize && CmarkAsciiPunct(FText[i + 1])) {
                i += 2;
            } else if (FText[i] == '(') {
                ++i;
                if (++parens > 32)
                    return -1;
            } else if (FText[i] == ')') {
                if (parens == 0)
                    break;
                --parens;
                ++i;
            } else if (IsSpaceChar(FText[i])) {
                if (i == AAt)
                    return -1;
                break;
            } else {
                ++i;
            }
        }
    }
    FWork += i - AAt;
    return i >= FSize ? -1 : i - AAt;
}

// A link title at AAt as the library's scanner reads it (the longest match): its length, or 0.
qsizetype TInlineReader::LinkTitle(qsizetype AAt)
{
    if (AAt >= FSize)
        return 0;
    const char open = FText[AAt];
    const char close = open == '(' ? ')' : open;
    if (open != '"' && open != '\'' && open != '(')
        return 0;
    qsizetype best = 0;
    bool inside = true;
    bool escape = false;
    qsizetype i = AAt + 1;
    for (; i < FSize && (inside || escape); ++i) {
        const char c = FText[i];
        const bool wasInside = inside;
        inside = escape && CmarkAsciiPunct(c);
        escape = false;
        if (wasInside) {
            if (c == close) {
                best = i + 1 - AAt;
            } else {
                inside = true;
                escape = c == '\\';
            }
        }
    }
    FWork += i - AAt;
    return best;
}

void TInlineReader::Pop()
{
    if (!FBrackets.back().Image)
        FLinkOpeners.pop_back();
    FBrackets.pop_back();
    FActiveFrom = std::min(FActiveFrom, FBrackets.size());
}

// A "]" at APos, which the library reads as a link's or image's end when it can.
void TInlineReader::CloseBracket(qsizetype &APos)
{
    ++APos;
    if (FBrackets.empty())
        return;
    const bool image = FBrackets.back().Image;
    if (!image && FBrackets.size() - 1 < FActiveFrom) {
        Pop();
        return;
    }
    if (APos < FSize && FText[APos] == '(') {
        const qsizetype url = APos + 1 + SpaceChars(APos + 1);
        const qsizetype length = LinkUrl(url);
        if (length > -1) {
            const qsizetype endUrl = url + length;
            const qsizetype startTitle = endUrl + SpaceChars(endUrl);
            const qsizetype endTitle = startTitle == endUrl ? startTitle : startTitle + LinkTitle(startTitle);
            const qsizetype endAll = endTitle + SpaceChars(endTitle);
            if (endAll < FSize && FText[endAll] == ')') {
                APos = endAll + 1;
                Pop();
                if (!image) {
                    // The library walks down to the highest inactive link opener, twice.
                    const auto below = std::lower_bound(FLinkOpeners.cbegin(), FLinkOpeners.cend(), FActiveFrom);
                    const size_t stop = below == FLinkOpeners.cbegin() ? 0 : *(below - 1) + 1;
                    FWalkCost += 2 * qint64(FBrackets.size() - stop);
                    FActiveFrom = FBrackets.size();
                }
                return;
            }
        }
    }
    // No reference is defined: no other link.
    Pop();
}

std::vector<qsizetype> TInlineReader::Run()
{
    const qint64 workBudget = WorkBase + WorkPerByte * FSize;
    qsizetype pos = 0;
    while (pos < FSize) {
        if (FWork > workBudget)
            return {};
        switch (FText[pos]) {
        case '\\':
            pos += pos + 1 < FSize && CmarkAsciiPunct(FText[pos + 1]) ? 2 : 1;
            break;
        case '`':
            pos = Backticks(pos);
            break;
        case '<':
            pos += std::max<qsizetype>(1, Pointy(pos));
            break;
        case '[':
            FBrackets.push_back(TBracket{pos, false});
            FLinkOpeners.push_back(FBrackets.size() - 1);
            ++pos;
            break;
        case '!':
            if (pos + 1 < FSize && FText[pos + 1] == '[' && (pos + 2 >= FSize || FText[pos + 2] != '^')) {
                FBrackets.push_back(TBracket{pos + 1, true});
                pos += 2;
            } else {
                ++pos;
            }
            break;
        case ']':
            CloseBracket(pos);
            break;
        default: ++pos;
        }
    }
    const qint64 budget = CostBase + CostPerByte * FSize;
    std::vector<qsizetype> escapes;
    if (FOpenerCost > budget) {
        std::sort(FKeep.begin(), FKeep.end());
        for (const qsizetype at : FOpeners)
            if (!std::binary_search(FKeep.cbegin(), FKeep.cend(), at))
                escapes.push_back(at);
    }
    // The "![" that no "]" closed stay text; the walks pass over them.
    if (FWalkCost > budget)
        for (const TBracket &bracket : FBrackets)
            if (bracket.Image)
                escapes.push_back(bracket.At);
    std::sort(escapes.begin(), escapes.end());
    return escapes;
}

// A paragraph's or heading's text from its lines, with where each line's part came from.
struct TSubject {
    QByteArray Text;
    std::vector<std::pair<qsizetype, qsizetype>> Parts; // (place in Text, place in the note)
};

} // namespace

QByteArray BoundCmarkInlines(const QByteArray &AMarkdown)
{
    // A label of a link reference would read the backslashes.
    if (AMarkdown.contains("]:") || !(AMarkdown.contains("<!") || AMarkdown.contains("<?") || AMarkdown.contains("![")))
        return AMarkdown;
    const std::vector<TCmarkLine> lines = CmarkTextLines(AMarkdown);
    std::vector<qsizetype> escapes;
    const auto read = [&](TSubject &ASubject) {
        // The library trims the end of the text it reads.
        qsizetype size = ASubject.Text.size();
        while (size > 0 && IsSpaceChar(ASubject.Text[size - 1]))
            --size;
        ASubject.Text.truncate(size);
        const std::vector<qsizetype> found =
            size == 0 ? std::vector<qsizetype>() : TInlineReader(ASubject.Text).Run();
        size_t part = 0;
        for (const qsizetype at : found) {
            while (part + 1 < ASubject.Parts.size() && ASubject.Parts[part + 1].first <= at)
                ++part;
            escapes.push_back(ASubject.Parts[part].second + (at - ASubject.Parts[part].first));
        }
        ASubject = TSubject();
    };
    TSubject subject;
    for (const TCmarkLine &line : lines) {
        const bool continues = line.Kind == TCmarkLineKind::ParagraphLine && !subject.Parts.empty();
        if (!continues)
            read(subject);
        // A paragraph's line whose start was not read as one is left alone with the lines after it.
        if (line.Kind == TCmarkLineKind::Other || (line.Kind == TCmarkLineKind::ParagraphLine && !continues))
            continue;
        subject.Parts.emplace_back(subject.Text.size(), line.ContentStart);
        subject.Text += QByteArrayView(AMarkdown).sliced(line.ContentStart, line.End - line.ContentStart);
        if (line.Kind == TCmarkLineKind::Heading)
            read(subject);
    }
    read(subject);
    if (escapes.empty())
        return AMarkdown;
    QByteArray out;
    out.reserve(AMarkdown.size() + qsizetype(escapes.size()));
    qsizetype from = 0;
    for (const qsizetype at : escapes) {
        out += QByteArrayView(AMarkdown).sliced(from, at - from);
        out += '\\';
        from = at;
    }
    out += QByteArrayView(AMarkdown).sliced(from);
    return out;
}
