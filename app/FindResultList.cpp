#include "FindResultList.h"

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
    // The times are read once: every sort compares them many times over.
    explicit TNoteItemFindResultNote(std::unique_ptr<TTavroEvernoteItem> AItem)
        : FItem(std::move(AItem)), FCreated(FItem->Created()), FUpdated(FItem->Updated()), FDeleted(FItem->Deleted())
    {
    }

    QString Guid() const override { return FItem->Guid(); }
    qint32 UpdateSequenceNum() const override { return FItem->UpdateSequenceNum(); }
    QString Title() const override { return FItem->Title(); }
    QDateTime Created() const override { return FCreated; }
    QDateTime Updated() const override { return FUpdated; }
    QDateTime Deleted() const override { return FDeleted; }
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

private:
    const std::unique_ptr<TTavroEvernoteItem> FItem;
    const QDateTime FCreated, FUpdated, FDeleted;
};

int CompareTimes(const QDateTime &A, const QDateTime &B)
{
    const qint64 a = A.isValid() ? A.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
    const qint64 b = B.isValid() ? B.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
    return a < b ? -1 : (a > b ? 1 : 0);
}

} // namespace

std::unique_ptr<IFindResultNote> MakeNoteItemFindResultNote(TTavroEvernote *AAccount,
                                                            const evernote::edam::NoteMetadata &AMetadata,
                                                            std::shared_ptr<ITavroLinkedNotebook> ALinkedNotebook)
{
    if (!AAccount)
        return nullptr;
    return std::make_unique<TNoteItemFindResultNote>(AAccount->CreateNoteItemFromMetadata(
        std::make_shared<const evernote::edam::NoteMetadata>(AMetadata), std::move(ALinkedNotebook)));
}

void SortFindResult(TFindResultList &AList, bool ATrash, int ASortOrder, bool AAscending)
{
    if (!ATrash && ASortOrder != SortOrderCreated && ASortOrder != SortOrderUpdated && ASortOrder != SortOrderTitle)
        return;

    // Positions before the sort break ties, so the comparison stays consistent while
    // the list is being reordered.
    std::unordered_map<const IFindResultNote *, qsizetype> position;
    position.reserve(AList.size());
    for (qsizetype i = 0; i < qsizetype(AList.size()); ++i)
        position.emplace(AList[i].get(), i);

    const auto compare = [&](const IFindResultNote *A, const IFindResultNote *B) {
        int result = 0;
        if (ATrash)
            result = CompareTimes(A->Deleted(), B->Deleted());
        else if (ASortOrder == SortOrderCreated)
            result = CompareTimes(A->Created(), B->Created());
        else if (ASortOrder == SortOrderUpdated)
            result = CompareTimes(A->Updated(), B->Updated());
        else
            result = CompareLogical(A->Title(), B->Title());
        if (result == 0) {
            const qsizetype pa = position.at(A), pb = position.at(B);
            result = pa < pb ? -1 : (pa > pb ? 1 : 0);
        }
        return result;
    };
    std::sort(AList.begin(), AList.end(), [&](const auto &A, const auto &B) {
        return AAscending ? compare(A.get(), B.get()) < 0 : compare(B.get(), A.get()) < 0;
    });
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

void TFindResultModel::Clear()
{
    beginResetModel();
    FList.clear();
    FCount = 0;
    FBefore.clear();
    endResetModel();
}
