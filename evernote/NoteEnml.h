#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The body of a new note in the service's note mark-up (ENML): plain text or Markdown
// turned into XHTML that the service accepts, wrapped with one en-media element per
// attached resource.

// The content's dialects, numbered as the editor's choice and its stored setting.
enum class TMarkdownDialect : int { None = 0, DaringFireball = 1, CommonMark = 2 };

// The dialect of a stored choice; anything but 1 and 2 is plain text.
TMarkdownDialect MarkdownDialectOf(int AIndex);

// Plain text as a body: "&", "<" and ">" escaped, each line break as "<br/>", and the
// characters that XML forbids left out.
QString PlainTextToEnmlBody(const QString &AText);

// The converter's HTML: Daring Fireball through Discount with Markdown.pl's syntax and none of
// Discount's extensions, CommonMark through cmark-gfm with its table and strikethrough
// extensions (task lists stay text in both); both let raw HTML through to HtmlToEnmlBody.
// Empty for plain text.
QString MarkdownToHtml(const QString &AText, TMarkdownDialect ADialect);

// Why the text is not converted in the dialect, in words that say what to do instead; empty when
// it converts. The classic dialect's converter searches for the end of every HTML block to the
// end of the text: a text with many blocks without their end (or many blocks on one line) would
// take it too long.
QString MarkdownRefusal(const QString &AText, TMarkdownDialect ADialect);

// HTML reduced to what the ENML 2 DTD declares (EnmlDtd.h), serialised as XML: script-like
// elements go with what stands between their start and end tag (one left open, or a void one,
// takes nothing), HTML5's section-like blocks become divs, other elements that the DTD does not
// declare are replaced by their content, prohibited and undeclared attributes and script links
// are dropped, check boxes become en-todo, and elements nested deeper than 100 levels give up
// their tags. The readable text stays; HTML that the parser stops reading early (at a NUL), or
// whose tags of many attributes cannot be cut down without the parser reading it otherwise, is
// taken whole as plain text. A parser that runs out of memory throws std::bad_alloc, as the
// rest does.
QString HtmlToEnmlBody(const QString &AHtml);

// The HTML that HtmlToEnmlBody has the parser read: start tags with more attributes than the
// body takes cut down, wherever the parser reads them as tags; empty when the body is the HTML
// as plain text.
QByteArray HtmlAsParsed(const QString &AHtml);

// The body of a content in the chosen dialect, ready for EnmlDocument.
QString ContentToEnmlBody(const QString &AText, TMarkdownDialect ADialect);
// The same, unless MarkdownRefusal refuses the text: then empty, and ARefusal says why.
QString ContentToEnmlBody(const QString &AText, TMarkdownDialect ADialect, QString &ARefusal);

// The text without the characters XML 1.0 forbids (control characters but TAB, LF and CR,
// U+FFFE, U+FFFF, lone surrogates).
QString RemoveXmlForbiddenChars(const QString &AText);

// <en-media type="MIME" hash="32 lower-case hex digits" />
QString EnmlMediaLine(const QString &AMimeType, const QByteArray &AHash);

// The whole note document: XML declaration, the ENML 2 document type, en-note holding the
// body and, when there are any, the media lines each on a line of its own.
QString EnmlDocument(const QString &ABody, const QStringList &AMediaLines);

// The MIME type of an attachment by its extension (lower case).
QString MimeTypeOfFile(const QString &APath);
