#include "CmarkTables.h"

#include <QByteArrayView>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The library keeps a row's number of cells in 16 bits: a line of more cells is no row.
constexpr int LibraryMaxCells = 65535;

// A line of more cells than this that the library reads as a row costs it enough to matter.
constexpr int CheapRowCells = 256;

// What the library's failed readings of a paragraph as a table's header may cost in all, per
// byte of the note and once (in the units of LineCost). A paragraph of many lines under which
// come delimiter rows of other widths is read again at each of them.
constexpr qint64 FailedHeaderCostPerByte = 16;
constexpr qint64 FailedHeaderCostBase = qint64(1) << 22;

// About what the library spends on reading a line as a row: its bytes, an allocation for
// each cell, and a walk to the end of the cells read so far for each.
qint64 LineCost(qsizetype ABytes, int ACells)
{
    return ABytes + 32 * qint64(ACells) + qint64(ACells) * ACells;
}

// The table extension's blanks (a row's cells are trimmed of them).
bool IsSpaceChar(char AChar)
{
    return AChar == ' ' || AChar == '\t' || AChar == '\v' || AChar == '\f';
}

char Lower(char AChar)
{
    return AChar >= 'A' && AChar <= 'Z' ? char(AChar - 'A' + 'a') : AChar;
}

bool StartsWithNoCase(QByteArrayView AText, const char *APrefix)
{
    qsizetype i = 0;
    for (; APrefix[i]; ++i)
        if (i >= AText.size() || Lower(AText[i]) != APrefix[i])
            return false;
    return true;
}

struct TCells {
    int Count = 0;
    // Just past the pipe (and its blanks) after cell number ALimit; -1 when none follows it.
    qsizetype CutAt = -1;
};

// The cells that the table extension reads in a line, from its first non-blank character to
// its line ending: an optional leading pipe, then cells (backslash and punctuation counting
// as one character) each ended by a pipe and the blanks after it, or by the line's end.
// Counts up to one past LibraryMaxCells.
TCells ScanCells(QByteArrayView ALine, int ALimit = 0)
{
    TCells result;
    const qsizetype size = ALine.size();
    qsizetype i = 0;
    const auto pipe = [&] {
        if (i >= size || ALine[i] != '|')
            return false;
        for (++i; i < size && IsSpaceChar(ALine[i]);)
            ++i;
        return true;
    };
    pipe();
    while (i < size && result.Count <= LibraryMaxCells) {
        const qsizetype start = i;
        while (i < size && ALine[i] != '|')
            i += ALine[i] == '\\' && i + 1 < size && CmarkAsciiPunct(ALine[i + 1]) ? 2 : 1;
        const bool content = i > start;
        const bool ended = pipe();
        if (!content && !ended)
            break;
        if (++result.Count == ALimit && ended)
            result.CutAt = i;
        if (!ended)
            break;
    }
    return result;
}

// The library's test for a delimiter row: cells of "-" with an optional ":" at either end,
// separated by pipes, with optional pipes at both ends.
bool IsDelimiterRow(QByteArrayView ALine)
{
    const qsizetype size = ALine.size();
    qsizetype i = 0;
    if (i < size && ALine[i] == '|')
        ++i;
    for (;;) {
        while (i < size && IsSpaceChar(ALine[i]))
            ++i;
        if (i < size && ALine[i] == ':')
            ++i;
        const qsizetype dashes = i;
        while (i < size && ALine[i] == '-')
            ++i;
        if (i == dashes)
            return false;
        if (i < size && ALine[i] == ':')
            ++i;
        while (i < size && IsSpaceChar(ALine[i]))
            ++i;
        if (i == size)
            return true;
        if (ALine[i] != '|')
            return false;
        ++i;
        qsizetype rest = i;
        while (rest < size && IsSpaceChar(ALine[rest]))
            ++rest;
        if (rest == size)
            return true;
    }
}

bool IsSetextLine(QByteArrayView ALine)
{
    if (ALine.isEmpty() || (ALine[0] != '=' && ALine[0] != '-'))
        return false;
    qsizetype i = 0;
    while (i < ALine.size() && ALine[i] == ALine[0])
        ++i;
    while (i < ALine.size() && (ALine[i] == ' ' || ALine[i] == '\t'))
        ++i;
    return i == ALine.size();
}

bool IsThematicBreak(QByteArrayView ALine)
{
    if (ALine.isEmpty() || (ALine[0] != '*' && ALine[0] != '-' && ALine[0] != '_'))
        return false;
    int count = 0;
    for (const char c : ALine) {
        if (c == ALine[0])
            ++count;
        else if (c != ' ' && c != '\t')
            return false;
    }
    return count >= 3;
}

bool IsAtxHeading(QByteArrayView ALine)
{
    qsizetype i = 0;
    while (i < ALine.size() && i < 7 && ALine[i] == '#')
        ++i;
    return i >= 1 && i <= 6 && (i == ALine.size() || ALine[i] == ' ' || ALine[i] == '\t');
}

// The length of a code fence's opening, 0 when the line opens none.
qsizetype OpeningFence(QByteArrayView ALine)
{
    if (ALine.isEmpty() || (ALine[0] != '`' && ALine[0] != '~'))
        return 0;
    qsizetype i = 0;
    while (i < ALine.size() && ALine[i] == ALine[0])
        ++i;
    if (i < 3)
        return 0;
    if (ALine[0] == '`' && ALine.sliced(i).contains('`'))
        return 0;
    return i;
}

bool IsClosingFence(QByteArrayView ALine, char AChar, qsizetype ALength)
{
    qsizetype i = 0;
    while (i < ALine.size() && ALine[i] == AChar)
        ++i;
    if (i < 3 || i < ALength)
        return false;
    while (i < ALine.size() && (ALine[i] == ' ' || ALine[i] == '\t'))
        ++i;
    return i == ALine.size();
}

// HTML's blanks as the block scanner counts them (the line ending among them).
bool IsHtmlSpace(char AChar)
{
    return IsSpaceChar(AChar) || AChar == '\r' || AChar == '\n';
}

} // namespace

qsizetype CmarkTagLength(QByteArrayView AText)
{
    const qsizetype size = AText.size();
    qsizetype i = 1;
    const bool closing = i < size && AText[i] == '/';
    if (closing)
        ++i;
    if (i >= size || !CmarkAsciiLetter(AText[i]))
        return 0;
    while (i < size && (CmarkAsciiLetter(AText[i]) || CmarkAsciiDigit(AText[i]) || AText[i] == '-'))
        ++i;
    if (!closing) {
        for (;;) {
            qsizetype j = i;
            while (j < size && IsHtmlSpace(AText[j]))
                ++j;
            if (j == i || j >= size || !(CmarkAsciiLetter(AText[j]) || AText[j] == '_' || AText[j] == ':'))
                break;
            while (j < size && (CmarkAsciiLetter(AText[j]) || CmarkAsciiDigit(AText[j]) || AText[j] == '_' ||
                                AText[j] == ':' || AText[j] == '.' || AText[j] == '-'))
                ++j;
            i = j;
            while (j < size && IsHtmlSpace(AText[j]))
                ++j;
            if (j >= size || AText[j] != '=')
                continue;
            for (++j; j < size && IsHtmlSpace(AText[j]);)
                ++j;
            if (j >= size)
                return 0;
            if (AText[j] == '"' || AText[j] == '\'') {
                const qsizetype end = AText.sliced(j + 1).indexOf(AText[j]);
                if (end < 0)
                    return 0;
                i = j + 1 + end + 1;
            } else {
                const qsizetype start = j;
                while (j < size && !IsHtmlSpace(AText[j]) &&
                       !QByteArrayView("\"'=<>`").contains(AText[j]))
                    ++j;
                if (j == start)
                    return 0;
                i = j;
            }
        }
    }
    while (i < size && IsHtmlSpace(AText[i]))
        ++i;
    if (!closing && i < size && AText[i] == '/')
        ++i;
    return i < size && AText[i] == '>' ? i + 1 : 0;
}

namespace {

constexpr const char *BlockTagNames[] = {
    "address", "article", "aside",  "base",     "basefont", "blockquote", "body",     "caption", "center",
    "col",     "colgroup", "dd",    "details",  "dialog",   "dir",        "div",      "dl",      "dt",
    "fieldset", "figcaption", "figure", "footer", "form",   "frame",      "frameset", "h1",      "h2",
    "h3",      "h4",      "h5",     "h6",       "head",     "header",     "hr",       "html",    "iframe",
    "legend",  "li",      "link",   "main",     "menu",     "menuitem",   "nav",      "noframes", "ol",
    "optgroup", "option", "p",      "param",    "section",  "title",      "summary",  "table",   "tbody",
    "td",      "tfoot",   "th",     "thead",    "tr",       "track",      "ul"};

// The kind (1 to 7) of the HTML block that the line opens, 0 when it opens none; the last
// kind cannot interrupt a paragraph.
int HtmlBlockStart(QByteArrayView ALine, bool AInParagraph)
{
    if (ALine.size() < 2 || ALine[0] != '<')
        return 0;
    const auto endsName = [&](qsizetype AAt, bool ASlash) {
        return AAt >= ALine.size() || IsHtmlSpace(ALine[AAt]) || ALine[AAt] == '>' ||
               (ASlash && ALine[AAt] == '/' && AAt + 1 < ALine.size() && ALine[AAt + 1] == '>');
    };
    for (const char *name : {"script", "pre", "style"})
        if (StartsWithNoCase(ALine.sliced(1), name) && endsName(1 + qsizetype(std::strlen(name)), false))
            return 1;
    if (ALine.startsWith("<!--"))
        return 2;
    if (ALine.startsWith("<?"))
        return 3;
    if (ALine[1] == '!' && ALine.size() > 2 && ALine[2] >= 'A' && ALine[2] <= 'Z')
        return 4;
    if (ALine.startsWith("<![CDATA["))
        return 5;
    const qsizetype nameAt = ALine[1] == '/' ? 2 : 1;
    for (const char *name : BlockTagNames)
        if (StartsWithNoCase(ALine.sliced(nameAt), name) && endsName(nameAt + qsizetype(std::strlen(name)), true))
            return 6;
    if (AInParagraph)
        return 0;
    const qsizetype tag = CmarkTagLength(ALine);
    if (tag == 0)
        return 0;
    for (qsizetype i = tag; i < ALine.size(); ++i)
        if (ALine[i] != ' ' && ALine[i] != '\t' && ALine[i] != '\f')
            return 0;
    return 7;
}

bool ContainsNoCase(QByteArrayView AText, const char *ANeedle)
{
    const qsizetype length = qsizetype(std::strlen(ANeedle));
    for (qsizetype i = 0; i + length <= AText.size(); ++i)
        if (StartsWithNoCase(AText.sliced(i), ANeedle))
            return true;
    return false;
}

// Whether a line ends an HTML block of the first five kinds.
bool EndsHtmlBlock(int AKind, QByteArrayView ALine)
{
    switch (AKind) {
    case 1:
        return ContainsNoCase(ALine, "</script>") || ContainsNoCase(ALine, "</pre>") ||
               ContainsNoCase(ALine, "</style>");
    case 2: return ALine.contains("-->");
    case 3: return ALine.contains("?>");
    case 4: return ALine.contains('>');
    case 5: return ALine.contains("]]>");
    default: return false;
    }
}

// A list item's marker at the start of the text: its length, 0 when there is none.
qsizetype ListMarker(QByteArrayView ALine, bool AInterruptsParagraph)
{
    qsizetype i = 0;
    if (!ALine.isEmpty() && (ALine[0] == '*' || ALine[0] == '-' || ALine[0] == '+')) {
        i = 1;
    } else {
        while (i < ALine.size() && i < 10 && CmarkAsciiDigit(ALine[i]))
            ++i;
        if (i == 0 || i > 9 || i >= ALine.size() || (ALine[i] != '.' && ALine[i] != ')'))
            return 0;
        if (AInterruptsParagraph && (i != 1 || ALine[0] != '1'))
            return 0;
        ++i;
    }
    if (i < ALine.size() && ALine[i] != ' ' && ALine[i] != '\t')
        return 0;
    if (AInterruptsParagraph) {
        qsizetype rest = i;
        while (rest < ALine.size() && (ALine[rest] == ' ' || ALine[rest] == '\t'))
            ++rest;
        if (rest == ALine.size())
            return 0;
    }
    return i;
}

struct TCursor {
    qsizetype Pos = 0;
    int Column = 0;
};

TCursor Advance(QByteArrayView ALine, TCursor AAt)
{
    AAt.Column = ALine[AAt.Pos] == '\t' ? (AAt.Column / 4 + 1) * 4 : AAt.Column + 1;
    ++AAt.Pos;
    return AAt;
}

TCursor SkipBlanks(QByteArrayView ALine, TCursor AAt)
{
    while (AAt.Pos < ALine.size() && (ALine[AAt.Pos] == ' ' || ALine[AAt.Pos] == '\t'))
        AAt = Advance(ALine, AAt);
    return AAt;
}

TCursor SkipColumns(QByteArrayView ALine, TCursor AAt, int AColumns)
{
    const int target = AAt.Column + AColumns;
    while (AAt.Column < target && AAt.Pos < ALine.size() && (ALine[AAt.Pos] == ' ' || ALine[AAt.Pos] == '\t'))
        AAt = Advance(ALine, AAt);
    return AAt;
}

enum class TLeaf { None, Paragraph, Table, FencedCode, IndentedCode, HtmlBlock };

struct TContainer {
    bool Quote = false;
    // A list item's content: the columns past its parent's content that its lines indent.
    int Indent = 0;
};

class TTableBounds {
public:
    explicit TTableBounds(const QByteArray &AText, std::vector<TCmarkLine> *ALines = nullptr)
        : FText(AText), FLines(ALines), FHeaderBudget(FailedHeaderCostBase + FailedHeaderCostPerByte * AText.size())
    {}

    QByteArray Run();
    bool Changed() const { return FChanged; }

private:
    void ReadLine(QByteArrayView ALine);
    void CloseUnmatched(size_t AMatched);
    void StartParagraph(QByteArrayView AText);
    void AddParagraphLine(QByteArrayView AText);
    void TryTable(QByteArrayView ALine, TCursor AAt);

    const QByteArray &FText;
    QByteArray FOut;
    bool FChanged = false;
    // The lines as read, when asked for: the current line's kind and where its text starts.
    std::vector<TCmarkLine> *FLines;
    TCmarkLineKind FKind = TCmarkLineKind::Other;
    qsizetype FContentStart = 0;

    std::vector<TContainer> FContainers;
    TLeaf FLeaf = TLeaf::None;
    char FFenceChar = 0;
    qsizetype FFenceLength = 0;
    int FHtmlKind = 0;

    // The open paragraph: its last line's cells, the most of any line before, and what reading
    // it as a header costs.
    int FLastCells = 0;
    int FEarlierCells = 0;
    qint64 FParagraphCost = 0;

    // The open table.
    int FColumns = 0;
    qint64 FPadded = 0;
    qint64 FNotePadded = 0;
    // Cells of the current line when the open table's extension reads it as a row first.
    int FRowCells = 0;

    qint64 FHeaderBudget;

    // The current line's changes.
    bool FBlankBefore = false;
    qsizetype FQuotePrefix = 0;
    // Where the line's text starts after its containers' marks when a list item is among them.
    qsizetype FItemPrefix = -1;
    qsizetype FEscapeAt = -1;
    qsizetype FCutAt = -1;
};

QByteArray TTableBounds::Run()
{
    FOut.reserve(FText.size() + FText.size() / 64);
    const QByteArrayView text(FText);
    qsizetype start = 0;
    QByteArrayView previousEnding;
    // The library skips a byte order mark before the first line.
    if (text.startsWith("\xEF\xBB\xBF")) {
        FOut += text.first(3);
        start = 3;
    }
    while (start < text.size()) {
        qsizetype end = start;
        while (end < text.size() && text[end] != '\n' && text[end] != '\r')
            ++end;
        qsizetype next = end;
        if (next < text.size())
            next += text[next] == '\r' && next + 1 < text.size() && text[next + 1] == '\n' ? 2 : 1;
        const QByteArrayView line = text.sliced(start, end - start);
        const QByteArrayView ending = text.sliced(end, next - end);
        FBlankBefore = false;
        FQuotePrefix = 0;
        FItemPrefix = -1;
        FEscapeAt = -1;
        FCutAt = -1;
        FKind = TCmarkLineKind::Other;
        FContentStart = 0;
        ReadLine(line);
        if (FLines)
            FLines->push_back(TCmarkLine{start, start + FContentStart, next, FKind});
        if (FBlankBefore) {
            // With the line ending before it, which is there: no table starts in a first line.
            // In a list item a blank line would make the list loose: an empty comment ends the
            // table there instead, and the reduction to ENML leaves it out.
            if (FItemPrefix >= 0) {
                FOut += line.first(FItemPrefix);
                FOut += "<!---->";
            } else {
                FOut += line.first(FQuotePrefix);
            }
            FOut += previousEnding;
            FChanged = true;
        }
        if (FEscapeAt >= 0) {
            FOut += line.first(FEscapeAt);
            FOut += '\\';
            FOut += line.sliced(FEscapeAt);
            FChanged = true;
        } else if (FCutAt >= 0) {
            FOut += line.first(FCutAt);
            FChanged = true;
        } else {
            FOut += line;
        }
        FOut += ending;
        previousEnding = ending;
        start = next;
    }
    return FChanged ? FOut : FText;
}

void TTableBounds::CloseUnmatched(size_t AMatched)
{
    // The library reads a line as the open table's row before it sees that the line opens a
    // block: a line too wide to read cheaply gets a blank line before it instead.
    if (FLeaf == TLeaf::Table && FRowCells > CheapRowCells)
        FBlankBefore = true;
    FCutAt = -1;
    FContainers.resize(AMatched);
    FLeaf = TLeaf::None;
}

void TTableBounds::StartParagraph(QByteArrayView AText)
{
    FLeaf = TLeaf::Paragraph;
    FLastCells = 0;
    FEarlierCells = 0;
    FParagraphCost = 0;
    AddParagraphLine(AText);
}

void TTableBounds::AddParagraphLine(QByteArrayView AText)
{
    FEarlierCells = std::max(FEarlierCells, FLastCells);
    FLastCells = ScanCells(AText).Count;
    FParagraphCost += LineCost(AText.size(), FLastCells);
}

// A delimiter row under the open paragraph: the library reads the paragraph's last line as a
// header and makes a table when both have as many cells.
void TTableBounds::TryTable(QByteArrayView ALine, TCursor AAt)
{
    const QByteArrayView row = ALine.sliced(AAt.Pos);
    const int cells = ScanCells(row).Count;
    const bool header = FLastCells >= 1 && FLastCells <= LibraryMaxCells &&
                        FEarlierCells <= LibraryMaxCells;
    const bool table = header && cells == FLastCells;
    bool escape = table;
    if (table && cells <= CmarkMaxTableColumns && FEarlierCells <= CmarkMaxTableColumns) {
        FLeaf = TLeaf::Table;
        FColumns = cells;
        FPadded = 0;
        // The paragraph's last line is the table's header.
        if (FLines && !FLines->empty())
            FLines->back().Kind = TCmarkLineKind::Other;
        return;
    }
    if (!table) {
        const qint64 cost = FParagraphCost + LineCost(row.size(), cells);
        escape = cost > FHeaderBudget;
        if (!escape)
            FHeaderBudget -= cost;
    }
    if (escape) {
        qsizetype at = AAt.Pos;
        while (ALine[at] != '-' && ALine[at] != ':')
            ++at;
        FEscapeAt = at;
    }
    FKind = TCmarkLineKind::ParagraphLine;
    FContentStart = AAt.Pos;
    AddParagraphLine(row);
}

void TTableBounds::ReadLine(QByteArrayView ALine)
{
    TCursor at;
    size_t matched = 0;
    for (; matched < FContainers.size(); ++matched) {
        const TCursor first = SkipBlanks(ALine, at);
        const int indent = first.Column - at.Column;
        if (FContainers[matched].Quote) {
            if (indent > 3 || first.Pos == ALine.size() || ALine[first.Pos] != '>')
                break;
            at = TCursor{first.Pos + 1, first.Column + 1};
            FQuotePrefix = at.Pos;
            if (at.Pos < ALine.size() && (ALine[at.Pos] == ' ' || ALine[at.Pos] == '\t'))
                at = Advance(ALine, at);
        } else if (first.Pos == ALine.size()) {
            at = first;
        } else if (indent >= FContainers[matched].Indent) {
            at = SkipColumns(ALine, at, FContainers[matched].Indent);
        } else {
            break;
        }
    }
    bool allMatched = matched == FContainers.size();
    if (allMatched && std::any_of(FContainers.cbegin(), FContainers.cend(),
                                  [](const TContainer &AContainer) { return !AContainer.Quote; }))
        FItemPrefix = at.Pos;

    TCursor first = SkipBlanks(ALine, at);
    const bool blank = first.Pos == ALine.size();
    FRowCells = 0;
    int rowCells = 0;
    bool row = false;
    if (allMatched) {
        switch (FLeaf) {
        case TLeaf::FencedCode:
            if (first.Column - at.Column <= 3 && IsClosingFence(ALine.sliced(first.Pos), FFenceChar, FFenceLength))
                FLeaf = TLeaf::None;
            return;
        case TLeaf::HtmlBlock:
            if (FHtmlKind >= 6 ? blank : EndsHtmlBlock(FHtmlKind, ALine.sliced(first.Pos)))
                FLeaf = TLeaf::None;
            return;
        case TLeaf::IndentedCode:
            if (blank || first.Column - at.Column >= 4)
                return;
            FLeaf = TLeaf::None;
            break;
        case TLeaf::Table: {
            if (blank) {
                FLeaf = TLeaf::None;
                break;
            }
            const TCells cells = ScanCells(ALine.sliced(first.Pos), FColumns);
            rowCells = cells.Count;
            FRowCells = rowCells;
            row = rowCells >= 1 && rowCells <= LibraryMaxCells;
            if (row && rowCells > FColumns && rowCells > CheapRowCells)
                FCutAt = first.Pos + cells.CutAt;
            if (!row) {
                // The table ends here as in the library, which reads such a line to its end.
                if (rowCells > CheapRowCells)
                    FBlankBefore = true;
                FLeaf = TLeaf::None;
            }
            break;
        }
        default: break;
        }
    } else if (FLeaf != TLeaf::Paragraph) {
        // Only a paragraph goes on in a line that misses its containers' marks.
        FLeaf = TLeaf::None;
    }

    bool opened = false;
    for (;;) {
        first = SkipBlanks(ALine, at);
        const QByteArrayView rest = ALine.sliced(first.Pos);
        const int indent = first.Column - at.Column;
        const bool indented = indent >= 4;
        const bool inParagraph = FLeaf == TLeaf::Paragraph && allMatched && !opened;
        if (!indented && !rest.isEmpty() && rest[0] == '>') {
            CloseUnmatched(matched);
            FContainers.push_back(TContainer{true, 0});
            matched = FContainers.size();
            allMatched = opened = true;
            at = TCursor{first.Pos + 1, first.Column + 1};
            if (at.Pos < ALine.size() && (ALine[at.Pos] == ' ' || ALine[at.Pos] == '\t'))
                at = Advance(ALine, at);
            continue;
        }
        if (!indented && IsAtxHeading(rest)) {
            CloseUnmatched(matched);
            FKind = TCmarkLineKind::Heading;
            FContentStart = first.Pos;
            return;
        }
        if (!indented) {
            if (const qsizetype fence = OpeningFence(rest)) {
                CloseUnmatched(matched);
                FLeaf = TLeaf::FencedCode;
                FFenceChar = rest[0];
                FFenceLength = fence;
                return;
            }
            if (const int kind = HtmlBlockStart(rest, inParagraph)) {
                CloseUnmatched(matched);
                FLeaf = kind <= 5 && EndsHtmlBlock(kind, rest) ? TLeaf::None : TLeaf::HtmlBlock;
                FHtmlKind = kind;
                return;
            }
            if (inParagraph && IsSetextLine(rest)) {
                FLeaf = TLeaf::None;
                return;
            }
            if (IsThematicBreak(rest)) {
                CloseUnmatched(matched);
                return;
            }
            if (const qsizetype marker = ListMarker(rest, inParagraph)) {
                CloseUnmatched(matched);
                TCursor content = first;
                for (qsizetype i = 0; i < marker; ++i)
                    content = Advance(ALine, content);
                TCursor padded = content;
                while (padded.Pos < ALine.size() && padded.Column - content.Column <= 5 &&
                       (ALine[padded.Pos] == ' ' || ALine[padded.Pos] == '\t'))
                    padded = Advance(ALine, padded);
                const int spaces = padded.Column - content.Column;
                int padding = int(marker) + spaces;
                if (spaces >= 5 || spaces < 1 || padded.Pos == ALine.size()) {
                    padding = int(marker) + 1;
                    padded = spaces > 0 ? Advance(ALine, content) : content;
                }
                FContainers.push_back(TContainer{false, indent + padding});
                matched = FContainers.size();
                allMatched = opened = true;
                at = padded;
                continue;
            }
        }
        if (indented && !(FLeaf == TLeaf::Paragraph && !opened) && !rest.isEmpty()) {
            CloseUnmatched(matched);
            FLeaf = TLeaf::IndentedCode;
            return;
        }
        break;
    }

    first = SkipBlanks(ALine, at);
    const QByteArrayView rest = ALine.sliced(first.Pos);
    if (rest.isEmpty()) {
        CloseUnmatched(matched);
        return;
    }
    if (FLeaf == TLeaf::Table && row && !opened) {
        // As the later releases: once the table holds more padded cells than the bound it
        // takes no row, and the line starts a paragraph after it.
        if (FPadded > CmarkMaxAutocompletedCells || (FNotePadded > CmarkMaxAutocompletedCells && rowCells < FColumns)) {
            FBlankBefore = true;
            FCutAt = -1;
            FKind = TCmarkLineKind::ParagraphStart;
            FContentStart = first.Pos;
            StartParagraph(rest);
            return;
        }
        const qint64 padded = FColumns - std::min(rowCells, FColumns);
        FPadded += padded;
        FNotePadded += padded;
        return;
    }
    const bool inParagraph = FLeaf == TLeaf::Paragraph && allMatched && !opened;
    if (inParagraph && first.Column - at.Column < 4 && IsDelimiterRow(rest)) {
        TryTable(ALine, first);
        return;
    }
    FContentStart = first.Pos;
    if (FLeaf == TLeaf::Paragraph && !opened) {
        FKind = TCmarkLineKind::ParagraphLine;
        AddParagraphLine(rest);
        return;
    }
    CloseUnmatched(matched);
    FKind = TCmarkLineKind::ParagraphStart;
    StartParagraph(rest);
}

} // namespace

QByteArray BoundCmarkTables(const QByteArray &AMarkdown)
{
    return TTableBounds(AMarkdown).Run();
}

std::vector<TCmarkLine> CmarkTextLines(const QByteArray &AMarkdown)
{
    std::vector<TCmarkLine> lines;
    TTableBounds reader(AMarkdown, &lines);
    reader.Run();
    if (reader.Changed())
        lines.clear();
    return lines;
}
