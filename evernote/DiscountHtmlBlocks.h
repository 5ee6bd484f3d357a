#pragma once

#include <QByteArray>
#include <QtGlobal>

// What Discount, the converter of the classic Markdown dialect, spends on finding the ends of
// HTML blocks. A block begins with a line that starts with a block element's tag ("<div>",
// "<p>", "<table>", ...) or a comment ("<!--"); Discount reads on from there, across blank
// lines, for the end tag that closes the element (counting the element's tags) or for the line
// that ends the comment. A block without its end sends it to the end of the text, and the
// next one again: a text of many of them takes time that grows with the square of its length
// (hours for a few MB), and nothing before Discount can spare it the search without changing
// what it makes of the text.
//
// The figures come from one pass over the text for each element name that begins a block,
// reading tags as Discount does, once as the text stands and once with its lines as a quote
// holds them (without their quote marks); where a block's end cannot be found that way within
// a few passes, the block counts as one without its end.

struct TDiscountHtmlBlockScan {
    qint64 Length = 0;      // characters Discount reads in search of the blocks' ends
    qsizetype Unclosed = 0; // blocks whose search reaches the end of the text
};

// The search on UTF-8 Markdown.
TDiscountHtmlBlockScan DiscountHtmlBlockScan(const QByteArray &AMarkdown);

// Just past a list item's mark at AFrom ("*", "+" or "-", or digits and ".", each with a blank
// after it) as Discount reads one; AFrom when none stands there.
qsizetype DiscountListMarkEnd(const char *AData, qsizetype AFrom, qsizetype AEnd);
