#pragma once

#include "evernote/GuidValue.h"
#include "evernote/JsonRecords.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// What the notebook-and-tags dialog offers and sends, worked out without a window.

// The notebooks of the drop-down list, entry i naming GUID i.
struct TNotebookChoice {
    QStringList Texts;
    QStringList Guids;
    int Selected = 0;
};

// The account's notebooks in list order ("stack/name" for a notebook in a stack). The
// note's own notebook is selected; when the list lacks it (an excluded notebook), it
// is added at the end under ANoteNotebookName (its GUID when that is blank), so that
// nothing moves the note there unasked.
TNotebookChoice NotebookChoices(const TGuidValueList &ANotebooks, const QString &ANoteNotebookGuid,
                                const QString &ANoteNotebookName);

struct TTagTreeEntry {
    QString Guid;
    QString ParentGuid;
};

// For each entry, the index of the entry it is shown under, or -1 for a top-level
// node: a tag without a parent, with a parent that is not in the list, or on a circle
// of parents. Every entry gets a place, whatever the list's order.
QList<int> TagTreeParents(const QList<TTagTreeEntry> &ATags);

// The parent GUID of a tag item of the account's list; empty when it has none.
QString TagParentGuid(const TGuidValue &ATag);

bool NotebookChanged(const QString &ASelectedGuid, const QString &ANoteNotebookGuid);
// The checked tags differ from the note's as sets.
bool TagsChanged(const QStringList &ACheckedGuids, const QStringList &ANoteTagGuids);

// What one update sends: a notebook only when the user picked another one (else empty),
// a tag list only when the tags changed (else none).
struct TNotebookTagRequest {
    QString NotebookGuid;
    std::optional<QStringList> TagGuids;
};
TNotebookTagRequest NotebookTagRequest(const QString &ASelectedGuid, const QString &ANoteNotebookGuid,
                                       const QStringList &ACheckedGuids, const QStringList &ANoteTagGuids);

// The colour of a tag name in the stored list, by the program's one rule (none for a
// system colour).
std::optional<QColor> TagListColor(const TTagColorList &AList, const QString &ATagName);
