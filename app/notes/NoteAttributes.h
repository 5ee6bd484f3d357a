#pragma once

#include <QList>
#include <QString>

class TTavroEvernoteItem;

// The rows of the note attributes window, worked out from a note item without any
// window, so the texts can be checked on their own.

struct TNoteAttributeRow {
    QString Key;
    QString Value;

    bool operator==(const TNoteAttributeRow &) const = default;
};

struct TNoteResourceRow {
    QString Name;
    QString Type;
    QString Size; // with the locale's thousands separators; "0" without a cached body
    QString Guid;
    QString Hash;
    QString CacheFilePath;
};

// Title, GUID, times, notebook (and for a linked notebook's note its three rows), tags
// when the note has any, links, crypto flag and account. Reads the account's lists.
QList<TNoteAttributeRow> NoteAttributeRows(TTavroEvernoteItem &ANote);
// One row per resource of the note, in the note's order.
QList<TNoteResourceRow> NoteResourceRows(const TTavroEvernoteItem &ANote);

// Every row as key, tab, value and a line end.
QString AttributeCopyAllText(const QList<TNoteAttributeRow> &ARows);
// Name, type, size, GUID and hash, each followed by a line end.
QString ResourceLineText(const TNoteResourceRow &ARow);
