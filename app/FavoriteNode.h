#pragma once

#include "evernote/JsonRecords.h"

#include <QString>

class IFindResultNote;
class QTreeWidgetItem;

// Shortcut records made from what the user points at: a node of the account tree or a
// note of the result lists. The tree finds a record's node again (FindFavoriteNode), so
// both sides fill and read the fields the same way.
namespace favorites {

// Fills the record's account and node fields from a tree node and proposes a caption:
// the account's user name, or the node's own name where it has one. A missing node or
// one without data changes nothing; name and words are left to the caller.
void FavoriteFromNode(TFavoriteRecord &ARecord, const QTreeWidgetItem *ANode, QString &ACaption);

// The record of a note shortcut: the note's account and GUID, or for a note of a
// linked notebook that notebook's shard, user id and GUID. The name is left empty.
TFavoriteRecord FavoriteFromNote(IFindResultNote &ANote);

} // namespace favorites
