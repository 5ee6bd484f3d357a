#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <vector>

// Bounds for the tables of the CommonMark dialect, applied to the Markdown before cmark-gfm
// reads it.
//
// Debian 12's cmark-gfm (0.29.0.gfm.6) pads every short row of a table with empty cells up to
// the header's width, without bound: a header of a few thousand columns over a few thousand
// one-letter lines takes gigabytes, and when an allocation fails the library aborts the
// process. It also reads the cells of a row in time that grows with the square of their
// number (a row of 65,000 cells takes half a minute). Its later releases bound the padding
// and read rows in linear time. BoundCmarkTables reads the text's blocks as the library does
// (block quotes, list items, code blocks, HTML blocks, paragraphs and tables) and changes it
// only where a table goes past these bounds:
// - a table takes no more rows once the library has padded more than
//   CmarkMaxAutocompletedCells cells in it (as the later releases do): the line that would
//   be the next row starts a paragraph, by a blank line put before it (in a list item, where
//   a blank line would make the list loose, a line with an empty HTML comment, which the
//   reduction to ENML leaves out);
// - once the note holds more padded cells than that in all its tables, a short row that
//   would add some ends its table the same way, so that many tables add up to no more;
// - a table of more than CmarkMaxTableColumns columns, or under a paragraph line of more
//   cells than that, stays text (an escape before the first "-" or ":" of its delimiter row,
//   which the text shows as before);
// - a wide row's cells beyond the table's width, which the library drops, are left out before
//   it reads them, and a line of more cells than the library counts (65,535), which it would
//   read to that count only to find no row, gets such a line before it, which ends the table
//   as that line would, and so does a line of many cells that opens another block;
// - a delimiter row under a paragraph whose last line has another number of cells, which
//   makes the library read the whole paragraph again, is escaped once the note's reading
//   has cost more than a fixed multiple of its size.
// Everything else, ordinary tables among it, reaches the library unchanged.

// The padded cells a table may hold before it takes no more rows (cmark-gfm 0.29.0.gfm.12).
constexpr int CmarkMaxAutocompletedCells = 0x80000;

// The widest table that stays a table.
constexpr int CmarkMaxTableColumns = 4096;

// The UTF-8 Markdown with those bounds applied; the text itself when it needs none.
QByteArray BoundCmarkTables(const QByteArray &AMarkdown);

// How the library reads a line, for the passes that read a note's inline text after the bounds.
enum class TCmarkLineKind { Other, ParagraphStart, ParagraphLine, Heading };

struct TCmarkLine {
    qsizetype Start = 0;
    // Past the marks of the line's containers and its blanks.
    qsizetype ContentStart = 0;
    // Past the line ending.
    qsizetype End = 0;
    // A paragraph's line (a table's header line is not), or an ATX heading's line.
    TCmarkLineKind Kind = TCmarkLineKind::Other;
};

// The lines of a text that needs none of the bounds, as BoundCmarkTables reads them; empty when
// the text needs one.
std::vector<TCmarkLine> CmarkTextLines(const QByteArray &AMarkdown);

// An open or closing HTML tag at the start of the text as CommonMark reads one: its length, or 0.
qsizetype CmarkTagLength(QByteArrayView AText);

// The ASCII classes CommonMark's scanners read.
inline bool CmarkAsciiPunct(char AChar)
{
    return (AChar >= '!' && AChar <= '/') || (AChar >= ':' && AChar <= '@') || (AChar >= '[' && AChar <= '`') ||
           (AChar >= '{' && AChar <= '~');
}

inline bool CmarkAsciiLetter(char AChar)
{
    return (AChar >= 'a' && AChar <= 'z') || (AChar >= 'A' && AChar <= 'Z');
}

inline bool CmarkAsciiDigit(char AChar)
{
    return AChar >= '0' && AChar <= '9';
}
