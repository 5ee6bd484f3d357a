#pragma once

#include "NoteConversion.h"

#include <Types_types.h>

#include <QDateTime>
#include <QString>
#include <QStringList>

// What the new-note editor posts, without its window.
struct TNewNoteInput {
    QString Title;        // as typed; trimmed when posted
    QString NotebookGuid; // empty: the service's default notebook
    QDateTime Created;    // local time; created and updated, in whole seconds
    QString Body;         // the content as an ENML body, valid against the DTD (NoteConversion.h)
    QString TagLine;      // comma text of tag names
    QStringList Files;    // attachments in list order; missing files are left out
};

// Tag names as one line: comma text (a name holding "," or a double quote is quoted, inner
// quotes doubled), items separated by ", ".
QString TagLineText(const QStringList &ANames);
// The names of a tag line, each trimmed, empty ones left out, in line order.
QStringList SplitTagLine(const QString &ALine);

// Why the service would refuse the title (trimmed), or an empty text.
QString CheckNoteTitle(const QString &ATitle);

// The note to send: title, notebook, created = updated, tag names, content and one resource
// per existing file; the hash of each resource is the MD5 of the bytes that are sent.
// Returns an empty text, or a message naming the title or the file that cannot be sent (a
// file that cannot be read or is larger than the service accepts), or the content's size when
// it is larger than the service accepts; then ANote is unusable.
QString BuildNewNote(const TNewNoteInput &AInput, evernote::edam::Note &ANote);
