#pragma once

#include <QList>
#include <QString>

// The text work behind a note's HTML page: reading the note's mark-up (ENML), making
// its body safe to show from a local file, and filling the page template.

// One en-media element of a note's content: the resource's hash and MIME type.
struct TEnMediaRef {
    QString Hash;
    QString Mime;

    bool operator==(const TEnMediaRef &) const = default;
};

// Every en-media element that names both a hash and a type, in the order of the
// content, each hash once (its first element). Hashes that are not 32 hexadecimal
// digits are passed over: a hash becomes a file name.
QList<TEnMediaRef> ScanEnMedia(const QString &AContent);

// The text inside the first en-note element: up to the first "</en-note>" (empty when
// there is none); the whole content when there is no en-note element. A view into
// AContent: a page body is a megabyte, not worth a copy.
QStringView ExtractEnmlBody(QStringView AContent);

// The body with everything removed that could run code or load active content when
// the page is opened: script, iframe, object, embed and similar elements with their
// content, comments, on* attributes and javascript:/vbscript: addresses. Mark-up that
// is not plainly a tag is turned into text, so a browser never finds a tag the scan
// did not see. Valid ENML passes unchanged.
QString SanitizeEnmlBody(QStringView ABody);

// True for 32 hexadecimal digits (an MD5 in text form).
bool IsHashText(const QString &AText);

// The two script elements every page loads ("note.js" and the data folder's "sorvanel.js").
QString NoteScriptText();

// The page used when no template file can be read.
QString BuiltInNoteTemplate();

// The template with "%SCRIPT%" replaced by the script text, "%BODY%" by ABody and
// "%CRYPTOJS%" by nothing. Placeholders are found in the template only, never in
// what is put in.
QString RenderNoteHtml(const QString &ATemplate, const QString &ABody);

// "note.js" for the JSON text of "note.json": the constant `note` parsed from a
// single-quoted string.
QString NoteJsText(const QString &AJsonText);

// AToDir written relative to AFromDir, ending in "/": one "../" per folder of AFromDir
// after the part both share, then the rest of AToDir. Both are absolute paths.
QString RelativeFolderPath(const QString &AFromDir, const QString &AToDir);

// The update sequence number in the desktop application's ".meta" file of a resource:
// its `etag`, with one pair of enclosing double quotes removed, as a decimal number;
// -1 when the file cannot be read or holds no number.
qint32 ReadEvernoteCacheMetaUsn(const QString &AMetaPath);
