#include "FindResultList.h"

#include "evernote/EdamTime.h"
#include "evernote/Evernote.h"
#include "evernote/EvernoteItem.h"
#include "evernote/LinkedNotebookIntf.h"
#include "foundation/CommonLib.h"

#include <NoteStore_types.h>

#include <algorithm>
#include <limits>
#include <unordered_map>

namespace {

class TNoteItemFindResultNote final : public IFindResultNote {
public:
    // The times come as the page sent them: sorting needs no local date-time.
    TNoteItemFindResultNote(std::unique_ptr<TTavroEvernoteItem> AItem, const evernote::edam::NoteMetadata &AMetadata)
        : FItem(std::move(AItem)),
          FKeys{EdamTimeWholeSeconds(AMetadata.created), EdamTimeWholeSeconds(AMetadata.updated),
                EdamTimeWholeSeconds(AMetadata.deleted)}
    {
    }

    QString Guid() const override { return FItem->Guid(); }
    qint32 UpdateSequenceNum() const override { return FItem->UpdateSequenceNum(); }
    QString Title() const override { return FItem->Title(); }
    // Local date-times only for the notes that are drawn, each made once.
    QDateTime Created() const override { return LocalTime(FCreated, &TTavroEvernoteItem::Created); }
    QDateTime Updated() const override { return LocalTime(FUpdated, &TTavroEvernoteItem::Updated); }
    QDateTime Deleted() const override { return LocalTime(FDeleted, &TTavroEvernoteItem::Deleted); }
    QStringList TagNames() const override
    {
        QStringList names;
        for (const auto &tag : FItem->TagList())
            names << tag->Value();
        return names;
    }
    QString ThumbnailPath(int ASize) override { return FItem->ThumbnailPath(ASize); }
    QString ContentSummary() override { return FItem->ContentSummary(); }
    TTavroEvernote *RootEvernote() const override { return FItem->RootEvernote(); }
    std::shared_ptr<ITavroLinkedNotebook> LinkedNotebook() const override { return FItem->LinkedNotebook(); }
    TTavroEvernoteItem *NoteItem() const override { return FItem.get(); }

protected:
    TSortKeys ReadSortKeys() const override { return FKeys; }

private:
    QDateTime LocalTime(std::optional<QDateTime> &ACache, QDateTime (TTavroEvernoteItem::*ARead)() const) const
    {
        if (!ACache)
            ACache = (FItem.get()->*ARead)();
        return *ACache;
    }

    const std::unique_ptr<TTavroEvernoteItem> FItem;
    const TSortKeys FKeys;
    mutable std::optional<QDateTime> FCreated, FUpdated, FDeleted;
};

qint64 TimeKey(const QDateTime &ATime)
{
    return ATime.isValid() ? ATime.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
}

int CompareKeys(qint64 A, qint64 B)
{
    return A < B ? -1 : (A > B ? 1 : 0);
}

bool SortsAtAll(bool ATrash, int ASortOrder)
{
    return ATrash || ASortOrder == SortOrderCreated || ASortOrder == SortOrderUpdated || ASortOrder == SortOrderTitle;
}

// The comparison of two notes by the sort's key alone, ties left to the caller.
int CompareByKey(const IFindResultNote &A, const IFindResultNote &B, bool ATrash, int ASortOrder)
{
    if (ATrash)
        return CompareKeys(A.DeletedKey(), B.DeletedKey());
    if (ASortOrder == SortOrderCreated)
        return CompareKeys(A.CreatedKey(), B.CreatedKey());
    if (ASortOrder == SortOrderUpdated)
        return CompareKeys(A.UpdatedKey(), B.UpdatedKey());
    return CompareLogical(A.Title(), B.Title());
}

} // namespace

std::unique_ptr<IFindResultNote> MakeNoteItemFindResultNote(TTavroEvernote *AAccount,
                                                            const evernote::edam::NoteMetadata &AMetadata,
                                                            std::shared_ptr<ITavroLinkedNotebook> ALinkedNotebook)
{
    if (!AAccount)
        return nullptr;
    return std::make_unique<TNoteItemFindResultNote>(
        AAccount->CreateNoteItemFromMetadata(std::make_shared<const evernote::edam::NoteMetadata>(AMetadata),
                                             std::move(ALinkedNotebook)),
        AMetadata);
}

IFindResultNote::TSortKeys IFindResultNote::ReadSortKeys() const
{
    return {TimeKey(Created()), TimeKey(Updated()), TimeKey(Deleted())};
}

const IFindResultNote::TSortKeys &IFindResultNote::SortKeys() const
{
    if (!FSortKeys)
        FSortKeys = ReadSortKeys();
    return *FSortKeys;
}

// One comparison orders by the key, then by the position before the sort; descending
// compares B with A, so the direction applies to the tie-break too. A stable sort by the
// key gives the ascending order; the descending one is its reverse.
void SortFindResult(TFindResultList &AList, bool ATrash, int ASortOrder, bool AAscending)
{
    if (!SortsAtAll(ATrash, ASortOrder))
        return;
    std::stable_sort(AList.begin(), AList.end(), [&](const auto &A, const auto &B) {
        return CompareByKey(*A, *B, ATrash, ASortOrder) < 0;
    });
    if (!AAscending)
        std::reverse(AList.begin(), AList.end());
}

void MergeFindResultPage(TFindResultList &AList, size_t AFirstNew, bool ATrash, int ASortOrder, bool AAscending)
{
    if (!SortsAtAll(ATrash, ASortOrder) || AFirstNew >= AList.size())
        return;
    const auto before = [&](const auto &A, const auto &B) { return CompareByKey(*A, *B, ATrash, ASortOrder) < 0; };
    const auto front = AList.begin() + qsizetype(AFirstNew);
    // The page in the order the whole sort would give its notes among themselves.
    std::stable_sort(front, AList.end(), before);
    if (AAscending) {
        // Ties: the earlier positions, the sorted front, come first.
        std::inplace_merge(AList.begin(), front, AList.end(), before);
        return;
    }
    // Descending: later positions win ties, so each run of equal keys in the front turns
    // round and the page's notes go before the front's equal ones. That is the reverse of
    // the ascending order: both parts are made ascending (the front reversed, its runs
    // then back in their order), merged with the front first on ties, and the whole
    // reversed.
    std::reverse(AList.begin(), front);
    for (auto run = AList.begin(); run != front;) {
        auto end = run + 1;
        while (end != front && CompareByKey(**run, **end, ATrash, ASortOrder) == 0)
            ++end;
        std::reverse(run, end);
        run = end;
    }
    std::inplace_merge(AList.begin(), front, AList.end(), before);
    std::reverse(AList.begin(), AList.end());
}

// ---- model ----------------------------------------------------------------------

TFindResultModel::TFindResultModel(TFindResultList &AList, TDateText ADateText, QObject *parent)
    : QAbstractTableModel(parent), FList(AList), FDateText(std::move(ADateText)), FCount(int(AList.size()))
{
}

int TFindResultModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : FCount;
}

int TFindResultModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 3;
}

IFindResultNote *TFindResultModel::Note(int ARow) const
{
    return (ARow >= 0 && ARow < FCount && ARow < int(FList.size())) ? FList[ARow].get() : nullptr;
}

QVariant TFindResultModel::data(const QModelIndex &index, int role) const
{
    const IFindResultNote *note = Note(index.row());
    if (!note)
        return {};
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case ColumnTitle: return note->Title();
        case ColumnCreated: return FDateText ? FDateText(note->Created()) : QString();
        case ColumnUpdated: return FDateText ? FDateText(note->Updated()) : QString();
        default: return {};
        }
    }
    if (role == Qt::TextAlignmentRole && index.column() != ColumnTitle)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant TFindResultModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DisplayRole) {
        switch (section) {
        case ColumnTitle: return QStringLiteral("Title");
        case ColumnCreated: return QStringLiteral("Created");
        case ColumnUpdated: return QStringLiteral("Updated");
        default: return {};
        }
    }
    if (role == Qt::TextAlignmentRole && section != ColumnTitle)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

void TFindResultModel::BeginChange()
{
    FBefore.clear();
    FBefore.reserve(FCount);
    for (int i = 0; i < FCount; ++i)
        FBefore.push_back(FList[i].get());
}

void TFindResultModel::EndChange()
{
    const int newCount = int(FList.size());
    if (newCount > FCount) {
        // The rows are announced at the end; the layout change below puts every note
        // where the sort placed it.
        beginInsertRows({}, FCount, newCount - 1);
        FCount = newCount;
        endInsertRows();
    }
    emit layoutAboutToBeChanged();
    std::unordered_map<const IFindResultNote *, int> row;
    row.reserve(FList.size());
    for (int i = 0; i < newCount; ++i)
        row.emplace(FList[i].get(), i);
    const QModelIndexList old = persistentIndexList();
    for (const QModelIndex &index : old) {
        if (index.row() < int(FBefore.size())) {
            const auto it = row.find(FBefore[index.row()]);
            if (it != row.end()) {
                changePersistentIndex(index, this->index(it->second, index.column()));
                continue;
            }
        }
        changePersistentIndex(index, {});
    }
    FBefore.clear();
    emit layoutChanged();
}

void TFindResultModel::RemoveRow(int ARow)
{
    if (ARow < 0 || ARow >= FCount)
        return;
    beginRemoveRows({}, ARow, ARow);
    FList.erase(FList.begin() + ARow);
    --FCount;
    endRemoveRows();
}

void TFindResultModel::Clear()
{
    beginResetModel();
    FList.clear();
    FCount = 0;
    FBefore.clear();
    endResetModel();
}
