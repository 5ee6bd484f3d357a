#pragma once

#include "LinkedNotebookIntf.h"
#include "NoteStore_types.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

class TTavroEvernote;

// The filter of a search: the sort order and direction, the words, the notebook GUID
// (sent also when empty), the tag GUIDs (only when there is one), inactive for the
// trash, and empty timeZone and emphasized.
evernote::edam::NoteFilter MakeFindNoteFilter(qint32 AOrder, bool AAscending, const QString &AWords,
                                              const QString &ANotebookGuid, const QStringList &ATagGuidList,
                                              bool AInactive);
// What a result page holds of each note; deleted times only for the trash.
evernote::edam::NotesMetadataResultSpec MakeFindNotesResultSpec(bool ATrash);

class TFindNoteThreadOwner;

// One page of a search. The account makes it (FindNoteThread); the caller sets the
// completion handler and starts it. The page is fetched on the thread (cache first,
// then the service, under the account's service lock); the handler then runs on the
// thread that made the page thread, normally the main thread, and the page thread
// frees itself afterwards. The handler must not keep the pointer.
//
// The account owns its page threads until they free themselves: when it is freed it
// waits for the running ones and drops those that have not reported.
class TTavroEvernoteFindNoteThread : public QThread {
    Q_OBJECT
public:
    using TOnTerminate = std::function<void(TTavroEvernoteFindNoteThread *Sender)>;
    // The number of the search that is current now; pages of other searches are stale.
    using TCurrentIndex = std::shared_ptr<const std::atomic<quint32>>;

    TTavroEvernoteFindNoteThread(TTavroEvernote *ARootEvernote, TFindNoteThreadOwner *AOwner, quint32 AGlobalIndex,
                                 std::shared_ptr<const evernote::edam::NoteFilter> ANoteFilter,
                                 std::shared_ptr<const evernote::edam::NotesMetadataResultSpec> ANotesResultSpec,
                                 qint32 AMaxCount, qint32 AOffset,
                                 std::shared_ptr<ITavroLinkedNotebook> ASharedNotebook);
    ~TTavroEvernoteFindNoteThread() override;

    // Set before Start.
    void SetOnTerminate(TOnTerminate AValue) { FOnTerminate = std::move(AValue); }
    TOnTerminate OnTerminate() const { return FOnTerminate; }
    // Optional: with it a stale page skips its service call and never reaches the
    // handler, which ends its chain.
    void SetCurrentIndex(TCurrentIndex AValue) { FCurrentIndex = std::move(AValue); }
    void Start() { start(); }

    // The next page of the chain: offset + this page's requested size, the size
    // AMaxCount (this page's size when below 0), the same handler and running total.
    TTavroEvernoteFindNoteThread *NextThread(bool AStart, qint32 AMaxCount);

    quint32 GlobalIndex() const { return FGlobalIndex; }
    // None until the page ran, and when it failed.
    std::shared_ptr<const evernote::edam::NotesMetadataList> NotesMetadataList() const
    {
        return FResultNotesMetadataList;
    }
    qint32 TotalCount() const { return FTotalCount; }
    qint32 ResultCount() const { return FResultCount; }
    std::shared_ptr<ITavroLinkedNotebook> LinkedNotebook() const { return FLinkedNotebook; }
    TTavroEvernote *RootEvernote() const { return FRootEvernote; }
    qint32 MaxCount() const { return FMaxCount; }
    qint32 Offset() const { return FOffset; }
    std::shared_ptr<const evernote::edam::NoteFilter> NoteFilter() const { return FNoteFilter; }
    std::shared_ptr<const evernote::edam::NotesMetadataResultSpec> NotesResultSpec() const
    {
        return FNotesResultSpec;
    }

protected:
    void run() override;

private:
    bool Stale() const;
    void Finished();

    TTavroEvernote *FRootEvernote; // not owned: the account outlives its page threads
    TFindNoteThreadOwner *FOwner;
    quint32 FGlobalIndex;
    qint32 FMaxCount;
    qint32 FOffset;
    std::shared_ptr<ITavroLinkedNotebook> FLinkedNotebook;
    std::shared_ptr<const evernote::edam::NoteFilter> FNoteFilter;
    std::shared_ptr<const evernote::edam::NotesMetadataResultSpec> FNotesResultSpec;
    std::shared_ptr<const evernote::edam::NotesMetadataList> FResultNotesMetadataList;
    qint32 FResultCount = 0;
    qint32 FTotalCount = 0;
    TOnTerminate FOnTerminate;
    TCurrentIndex FCurrentIndex;
};

// The parent of an account's page threads. Freeing it stops new service calls, waits
// for the running pages and frees every page thread that is left, so none reports to
// or reaches a freed account.
class TFindNoteThreadOwner : public QObject {
    Q_OBJECT
public:
    TFindNoteThreadOwner() = default;
    ~TFindNoteThreadOwner() override;
    bool Stopping() const { return FStopping; }

private:
    std::atomic<bool> FStopping{false};
};
