#pragma once

#include "evernote/JsonFile.h"
#include "evernote/JsonRecords.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

// The toolbar's shortcuts as data: which record is a separator, which image and hint a
// button shows, the file "shortcut.json", and the edits the toolbar makes to the list.
// No widgets: the toolbar and the main window build on these.
namespace favorites {

// A record without a name (not trimmed) stands for a separator.
bool IsSeparator(const TFavoriteRecord &ARecord);

// Drops leading separators and the second of two separators in a row; a trailing
// separator stays.
void RemoveSurplusSeparators(QList<TFavoriteRecord> &AList);

// The image of a shortcut's button (numbers of the tree's image list), -1 for a
// separator.
int FavoriteImageIndex(const TFavoriteRecord &ARecord);

// The button's hint: the words, then shard + "/" + user id on a line of its own when
// the shortcut belongs to an account. Empty when there is nothing to say.
QString FavoriteHint(const TFavoriteRecord &ARecord);

// Empties the list and reads the file into it. Missing, short and undecodable files
// give an empty list; the result tells which, so an undecodable file can be reported.
TJsonFileRead LoadFavoriteFile(const QString &APath, TFavoriteRecordList &AList);

// Drops surplus separators from the list, then writes it whole (UTF-8, no mark). A
// file present that does not decode is first kept aside as ".corrupt". False when the
// file could not be written; the list keeps its change either way.
bool SaveFavoriteFile(const QString &APath, TFavoriteRecordList &AList);

// The list in a new order: each entry of AOrder is the index of a record of AList.
// Records that AOrder does not name are left out; indexes out of range are skipped.
QList<TFavoriteRecord> ReorderedFavorites(const QList<TFavoriteRecord> &AList, const QList<int> &AOrder);

// Where a dragged entry lands: moving AFrom in front of the entry that stood at
// ABefore (ACount for the end). The order of old indexes, or none when nothing moves.
std::optional<QList<int>> MoveOrder(int ACount, int AFrom, int ABefore);

// What the result lists' pop-up menu offers.
struct TResultMenuInput {
    bool ResultNotEmpty = false;
    bool ReportVisible = false;
    bool ReportHasSelection = false;
    bool SummaryVisible = false;
    int SummaryItemIndex = -1;
    bool TreeNodeBelowTop = false;
    QString SearchWords;
};

struct TResultMenuState {
    bool AddNote = false;
    bool AddNodeAndWords = false;
    bool AddWords = false;
};

TResultMenuState ResultMenuState(const TResultMenuInput &AInput);

// Asks for a button caption until it is not empty: AAsk shows the question with the
// proposed value and returns false when cancelled. None when cancelled.
std::optional<QString> AskShortcutCaption(const std::function<bool(QString &AValue)> &AAsk,
                                          const QString &AProposed);

} // namespace favorites
