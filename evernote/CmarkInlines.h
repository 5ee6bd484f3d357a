#pragma once

#include <QByteArray>

// Bounds for the inline text of the CommonMark dialect, applied to the Markdown after the table
// bounds and before cmark-gfm reads it.
//
// Debian 12's cmark-gfm (0.29.0.gfm.6) reads some runs within one paragraph in time that grows
// with the square of their length, where its later releases remember what they found:
// - each "<!A " (a declaration), "<?" (a processing instruction) or "<![CDATA[" whose end
//   (">", "?>", "]]>") never comes is read to the paragraph's end, and so is the next one;
// - each link that closes walks over every "![" before it that no "]" ever closes.
// BoundCmarkInlines reads each paragraph and heading as the library does (code spans, escapes,
// autolinks, raw HTML, links) and, where the library would spend more than a fixed multiple of
// the paragraph's length on either, puts a backslash before such a "<" and before the "[" of
// such a "![": the library then shows the character itself at once, as it would have shown it
// after its reading. A "<" that a link's destination may start or that the library's scanners
// of a link destination stop at keeps its meaning and is left alone, and so is every text that
// defines link references (whose labels the backslash would change).
// Everything else reaches the library unchanged.

// The UTF-8 Markdown, bounded; the text itself when it needs no bound.
QByteArray BoundCmarkInlines(const QByteArray &AMarkdown);
