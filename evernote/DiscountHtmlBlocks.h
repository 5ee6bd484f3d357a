#pragma once

#include <QByteArray>
#include <QtGlobal>

// What Discount, the converter of the classic Markdown dialect, spends on finding the ends of
// HTML blocks. Discount tries a block where a line starts with a block element's tag ("<div>",
// "<p>", "<table>", ...) or a comment ("<!--"): on every line of the text until the first
// block without its end, and from there on (and inside quotes and list items) only on the
// first line of a paragraph, never inside a code block. It reads on from there, across blank
// lines, for the end tag that closes the element (counting the element's tags) or for the line
// that ends the comment. A block without its end sends it to the end of the text (or of the
// quote or list item that holds it), and the next one again: a text of many of them takes
// time that grows with the square of its length, and nothing before Discount can spare it the
// search without changing what it makes of the text.
//
// The scan walks the lines as Discount does and estimates, in one pass per element name, the
// time of those searches: the characters and lines each one reads (a line costs more the more
// lines the text has, which no longer fit in the processor's caches) and the rest of a line
// after a block's end, which Discount copies into a line of its own.

struct TDiscountHtmlBlockScan {
    qint64 Nanoseconds = 0;      // the searches' estimated time on a current desktop machine
    qint64 SplitNanoseconds = 0; // of which copying the rest of lines after blocks' ends
    qsizetype Unclosed = 0;      // lines that begin a block whose search reaches the end
};

// The search on UTF-8 Markdown, as Discount gets it.
TDiscountHtmlBlockScan DiscountHtmlBlockScan(const QByteArray &AMarkdown);

// Just past a list item's mark at AFrom ("*", "+" or "-", or digits and ".", each with a blank
// after it) as Discount reads one; AFrom when none stands there.
qsizetype DiscountListMarkEnd(const char *AData, qsizetype AFrom, qsizetype AEnd);
