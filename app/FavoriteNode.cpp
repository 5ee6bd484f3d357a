/*
 * Turns a tree node or a result-list note into a shortcut record by filling its account fields
 * (shard and user id) and the one GUID field that marks what it points at. A top-level node is
 * read as an account; any deeper node is read through its GUID value, whose data type chooses the
 * fields and the proposed caption. Root nodes store "*" in their field, so the record stands for
 * every notebook, tag or linked notebook of the account rather than one.
 */
#include "FavoriteNode.h"

#include "FindResultList.h"
#include "NotebookTree.h"
#include "evernote/EdamText.h"
#include "evernote/Evernote.h"
#include "evernote/LinkedNotebookIntf.h"

#include <Types_types.h>

namespace favorites {

void FavoriteFromNode(TFavoriteRecord &ARecord, const QTreeWidgetItem *ANode, QString &ACaption)
{
    if (!ANode)
        return;
    // A parentless node is an account node; it fills only the account fields and returns before
    // any GUID value is read.
    if (!ANode->parent()) {
        if (const auto account = TNotebookTreeView::AccountOf(ANode)) {
            ARecord.shard = account->Shard();
            ARecord.userId = account->UserId();
            ACaption = account->Username();
        }
        return;
    }
    const TGuidValue *value = TNotebookTreeView::GuidValueOf(ANode);
    // A node with no value, or a value without an account, leaves both the record and the caption
    // untouched.
    if (!value || !value->RootEvernote())
        return;
    const TTavroEvernote *account = value->RootEvernote();
    ARecord.shard = account->Shard();
    ARecord.userId = account->UserId();
    ACaption = account->Username();

    const QString kind = value->DataType();
    if (kind == QLatin1String("NotebookRoot")) {
        ARecord.notebookGuid = QStringLiteral("*");
    } else if (kind == QLatin1String("Stack")) {
        ARecord.stack = value->Stack();
        ACaption = value->Stack();
    } else if (kind == QLatin1String("Notebook")) {
        // A notebook node that holds its service record takes GUID and name from it; otherwise the
        // value's own GUID and text are used.
        if (const auto notebook = value->DataAs<evernote::edam::Notebook>()) {
            ARecord.notebookGuid = EdamToQString(notebook->guid);
            ACaption = EdamToQString(notebook->name);
        } else {
            ARecord.notebookGuid = value->Guid();
            ACaption = value->Value();
        }
    } else if (kind == QLatin1String("LinkedNotebook")) {
        // The shared notebook's own GUID, which note pages and searches name it by.
        if (const auto linked = value->DataAs<ITavroLinkedNotebook>())
            ARecord.linkedNotebookGuid = linked->Guid();
        ACaption = value->Value();
    } else if (kind == QLatin1String("LinkedNotebookTag")) {
        // Here the linked notebook is named by its record's GUID, as its node holds it.
        if (const TGuidValue *parent = TNotebookTreeView::GuidValueOf(ANode->parent()))
            ARecord.linkedNotebookGuid = parent->Guid();
        ARecord.tagGuid = value->Guid();
        ACaption = value->Value();
    } else if (kind == QLatin1String("Tag")) {
        ARecord.tagGuid = value->Guid();
        ACaption = value->Value();
    } else if (kind == QLatin1String("LinkedNotebookRoot")) {
        ARecord.linkedNotebookGuid = QStringLiteral("*");
        ACaption = QStringLiteral("LinkedNotebook");
    } else if (kind == QLatin1String("TagRoot")) {
        ARecord.tagGuid = QStringLiteral("*");
        ACaption = QStringLiteral("Tag");
    }
    // Any other kind, the trash among them, keeps only the account: such a shortcut
    // finds its account's root node, not the trash.
}

TFavoriteRecord FavoriteFromNote(IFindResultNote &ANote)
{
    TFavoriteRecord record;
    // A linked notebook comes first: its shard and user id are stored, not those of the account
    // that found the note.
    if (const auto linked = ANote.LinkedNotebook()) {
        record.shard = linked->Shard();
        record.userId = linked->UserId();
        record.linkedNotebookGuid = linked->Guid();
    } else if (const TTavroEvernote *account = ANote.RootEvernote()) {
        record.shard = account->Shard();
        record.userId = account->UserId();
    }
    record.noteGuid = ANote.Guid();
    return record;
}

} // namespace favorites
