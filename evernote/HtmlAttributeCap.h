#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QSet>

#include <vector>

// libxml2's HTML parser (2.9) compares each attribute of a start tag with every one before it,
// so one tag with tens of thousands of attributes takes seconds to read. Before the parser
// sees the HTML, start tags with more attributes than a bound lose the ones beyond it that
// nobody reads: attributes that the caller does not keep, and repeats of a name (the parser
// keeps a name's first value). Tags are read here as libxml2 reads a start tag; where such a
// tag stands (text, a comment, a script's text) is the parser's knowledge, so the caller
// checks each changed tag against what the parser then reports, and parses the HTML as it was
// when a changed tag was no start tag to the parser.

// A start tag as the capped HTML holds it.
struct TCappedStartTag {
    qsizetype Start = 0;        // its "<"
    qsizetype NameEnd = 0;      // just past its name
    qsizetype End = 0;          // its closing ">" or "/>", or the end of the text
    QByteArray Name;            // lower case, as the parser reads it
    QByteArrayList Attributes;  // names the parser reads from it, in order, repeats left out
    qsizetype SourceStart = 0;  // its "<" in the input
    qsizetype SourceEnd = 0;    // its end in the input, as End
    qsizetype SourceCount = 0;  // the attributes it had there, repeats counted
};

struct TCappedHtml {
    QByteArray Html;                   // the input with the attributes taken out
    std::vector<TCappedStartTag> Tags; // the start tags that lost attributes
};

// The HTML with every start tag of more than AMaxAttributes attributes cut down as above;
// AKept names the attributes (lower case) that stay wherever they stand.
TCappedHtml CapStartTagAttributes(const QByteArray &AHtml, int AMaxAttributes, const QSet<QByteArray> &AKept);
