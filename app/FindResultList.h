#pragma once

#include <QAbstractTableModel>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ITavroLinkedNotebook;
class TTavroEvernote;
class TTavroEvernoteItem;

namespace evernote::edam {
class NoteMetadata;
}

// What the result lists need of one note of the current search. The note item of the
// service layer stands behind it; the lists read it and hand it to the note tabs.
class IFindResultNote {
public:
    virtual ~IFindResultNote() = default;
    virtual QString Guid() const = 0;
    virtual qint32 UpdateSequenceNum() const = 0;
    virtual QString Title() const = 0;
    virtual QDateTime Created() const = 0;
    virtual QDateTime Updated() const = 0;
    virtual QDateTime Deleted() const = 0;
    // Tag names in the note's order.
    virtual QStringList TagNames() const = 0;
    // Empty when the file is not cached yet; asking queues its download.
    virtual QString ThumbnailPath(int ASize) = 0;
    virtual QString ContentSummary() = 0;
    virtual TTavroEvernote *RootEvernote() const = 0;
    virtual std::shared_ptr<ITavroLinkedNotebook> LinkedNotebook() const = 0;
    // The note item behind this entry, which opening the note hands to the note tabs.
    virtual TTavroEvernoteItem *NoteItem() const = 0;

    // The times as UTC milliseconds, unset ones as the smallest number. Read from the note
    // once: sorting compares them many times.
    qint64 CreatedKey() const { return SortKeys().Created; }
    qint64 UpdatedKey() const { return SortKeys().Updated; }
    qint64 DeletedKey() const { return SortKeys().Deleted; }

protected:
    struct TSortKeys {
        qint64 Created, Updated, Deleted;
    };
    // By default taken from the date-times above. Each local date-time costs a time-zone
    // look-up, so a note that holds its times as numbers gives them straight.
    virtual TSortKeys ReadSortKeys() const;

private:
    const TSortKeys &SortKeys() const;
    mutable std::optional<TSortKeys> FSortKeys;
};

using TFindResultList = std::vector<std::unique_ptr<IFindResultNote>>;

// Makes the note object of one page entry.
using TFindResultNoteFactory = std::function<std::unique_ptr<IFindResultNote>(
    TTavroEvernote *AAccount, const evernote::edam::NoteMetadata &AMetadata,
    std::shared_ptr<ITavroLinkedNotebook> ALinkedNotebook)>;

// The note item of one page entry, made by its account with the page's linked notebook.
// Its thumbnail and summary come from the note's cache or are queued for the account's
// downloaders. None without an account.
std::unique_ptr<IFindResultNote> MakeNoteItemFindResultNote(TTavroEvernote *AAccount,
                                                            const evernote::edam::NoteMetadata &AMetadata,
                                                            std::shared_ptr<ITavroLinkedNotebook> ALinkedNotebook);

// Sort orders of the view preference.
enum : int { SortOrderCreated = 1, SortOrderUpdated = 2, SortOrderTitle = 5 };

// Orders the list in place. The trash sorts by deleted time; otherwise by the order
// (created, updated, natural title); any other order leaves the list as it is. Ties
// keep the order the notes had before the sort, reversed when descending, so the
// direction applies to the tie-break too.
void SortFindResult(TFindResultList &AList, bool ATrash, int ASortOrder, bool AAscending);

// The notes from AFirstNew on (a page just appended) merged into the front part, which
// the last sort with the same settings left in order: the list ends as SortFindResult
// would leave it, at a cost that grows with the list's length, not with its square.
void MergeFindResultPage(TFindResultList &AList, size_t AFirstNew, bool ATrash, int ASortOrder, bool AAscending);

// The report list and the summary list both show this model: one row per note of the
// list, columns "Title", "Created" and "Updated". The list itself belongs to the caller.
class TFindResultModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum { ColumnTitle = 0, ColumnCreated = 1, ColumnUpdated = 2 };
    using TDateText = std::function<QString(const QDateTime &)>;

    TFindResultModel(TFindResultList &AList, TDateText ADateText, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    IFindResultNote *Note(int ARow) const;

    // Around appending to and sorting the list: the views see the new count, and
    // selected rows follow their notes.
    void BeginChange();
    void EndChange();
    // Empties the list.
    void Clear();
    // Takes one note off the list.
    void RemoveRow(int ARow);

private:
    TFindResultList &FList;
    TDateText FDateText;
    // The views' row count; it lags behind the list only inside BeginChange/EndChange.
    int FCount = 0;
    std::vector<const IFindResultNote *> FBefore;
};
