#pragma once

#include <QByteArray>

// Discount, the converter of the classic Markdown dialect, with Markdown.pl's syntax and a
// guard for its look-ahead.
//
// Discount looks ahead to the end of a paragraph for the end of every "<" and "[": on text
// that opens many of them and closes none it takes time that grows with the square of the
// paragraph (minutes for a few hundred KB). GuardedClassicDiscountHtml prepares the text in
// one linear pass so that Discount never looks far in vain, and turns Discount's HTML back
// into what Discount writes for the original text.
//
// The pass changes the text with marks that Discount copies like letters (made of U+FFFE and
// U+FFFF, which XML forbids, so that no note holds them):
// - a "<" that Discount would write as "&lt;" after a long look (no end before the
//   paragraph's end, or none that makes a tag or an automatic link) is replaced by a mark;
// - a "[" that closes nowhere in its paragraph is replaced by a mark, and so is one whose "]"
//   no link or reference follows far on, where every "[" around it is replaced too (nested
//   "[[[x]]]"); also after "\\", whose backslashes Discount reads as one escaped backslash;
// - "](" without a ")" after it in its paragraph, which Discount would try as a link's
//   address to the paragraph's end, gets a mark between "]" and "(";
// - a '"' or "'" in a link's address that opens no title (none ends after it), which Discount
//   would try as one to the paragraph's end, is replaced by a mark;
// - a run of "`" that Discount would try as a code span's opening and follow to the
//   paragraph's end in vain (no run after it in the paragraph as short, none before it as
//   long) is replaced by marks;
// - quote and list marks nested deeper than a note keeps (and than Discount's stack allows)
//   are left out, the text after them kept;
// - a list item's leading "[ ]", "[x]" or "[X]" and a paragraph's leading "->", which
//   Discount (as built) turns into a check box and a centred paragraph without a flag to
//   turn them off, get a mark before them, so that they stay text as in Markdown.pl;
// - a line that begins like a link definition but goes on with more than a label, an address,
//   a size and a title, whose rest Discount drops, gets a mark between "]" and ":" and stays
//   text, every word of it; so does a next line that would be its title and goes on after it.
// Discount writes a mark percent-encoded in a link's address; the user's own "%EF%BF%BE" and
// "%EF%BF%BF" get a mark for a "%", so that no text of the user's reads as a mark (a prepared
// text that still holds one whole goes to Discount without marks). Where the pass cannot be
// sure that Discount's result stays the same, it leaves the text alone.
//
// U+FFFE and U+FFFF, control characters but TAB, LF and CR, and bytes that are no UTF-8
// become U+FFFD, so that none joins what stands around it as Discount's dropping of control
// characters would; CR is left out, as Discount does (a last line of CRs alone stays a blank
// line).

// Discount's HTML of UTF-8 Markdown with Markdown.pl's syntax: none of Discount's own
// extensions, raw HTML let through. Calls are serialised (Discount keeps some state of its
// own between documents).
QByteArray ClassicDiscountHtml(const QByteArray &AMarkdown);

// ClassicDiscountHtml of the UTF-8 Markdown through the guard.
QByteArray GuardedClassicDiscountHtml(const QByteArray &AMarkdown);

// The prepared text that the guard gives Discount, and whether it holds marks to take out of
// Discount's HTML again. Made once, it serves a look at the text as Discount reads it as well
// as the conversion.
struct TDiscountGuarded {
    QByteArray Text;
    bool Marked = false;
};
TDiscountGuarded GuardForDiscount(const QByteArray &AMarkdown);
QByteArray GuardDiscountInput(const QByteArray &AMarkdown);

// Discount's HTML of a prepared text, its marks taken out: GuardedClassicDiscountHtml.
QByteArray ClassicDiscountHtml(const TDiscountGuarded &AGuarded);
