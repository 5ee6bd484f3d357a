/*
 * Builds the filter and result spec of a search and runs each result page on its own thread. run
 * asks the account's FindNote for one page and keeps the list and counts. The finished signal
 * brings Finished, which calls the handler unless the page is stale, then frees the thread.
 * NextThread chains pages by offset, passing on the handler, the running total and the shared
 * current-search counter, so a whole chain goes stale at once.
 */
#include "FindNoteThread.h"

#include "EdamText.h"
#include "Evernote.h"

#include <QPointer>

namespace edam = evernote::edam;

edam::NoteFilter MakeFindNoteFilter(qint32 AOrder, bool AAscending, const QString &AWords,
                                    const QString &ANotebookGuid, const QStringList &ATagGuidList, bool AInactive)
{
    edam::NoteFilter filter;
    filter.__set_order(AOrder);
    filter.__set_ascending(AAscending);
    filter.__set_words(QStringToEdam(AWords));
    filter.__set_notebookGuid(QStringToEdam(ANotebookGuid));
    if (!ATagGuidList.isEmpty()) {
        std::vector<std::string> tags;
        tags.reserve(static_cast<size_t>(ATagGuidList.size()));
        for (const QString &tag : ATagGuidList)
            tags.push_back(QStringToEdam(tag));
        filter.__set_tagGuids(std::move(tags));
    }
    // Each __set_ also marks its Thrift field as set, so these empty strings and false flags are
    // sent rather than left out.
    filter.__set_timeZone(std::string());
    filter.__set_inactive(AInactive);
    filter.__set_emphasized(std::string());
    filter.__set_includeAllReadableNotebooks(false);
    filter.__set_includeAllReadableWorkspaces(false);
    return filter;
}

edam::NotesMetadataResultSpec MakeFindNotesResultSpec(bool ATrash)
{
    edam::NotesMetadataResultSpec spec;
    spec.__set_includeTitle(true);
    spec.__set_includeContentLength(false);
    spec.__set_includeCreated(true);
    spec.__set_includeUpdated(true);
    spec.__set_includeDeleted(ATrash);
    spec.__set_includeUpdateSequenceNum(true);
    spec.__set_includeNotebookGuid(true);
    spec.__set_includeTagGuids(true);
    spec.__set_includeAttributes(false);
    spec.__set_includeLargestResourceMime(false);
    spec.__set_includeLargestResourceSize(true);
    return spec;
}

TTavroEvernoteFindNoteThread::TTavroEvernoteFindNoteThread(
    TTavroEvernote *ARootEvernote, TFindNoteThreadOwner *AOwner, quint32 AGlobalIndex,
    std::shared_ptr<const edam::NoteFilter> ANoteFilter,
    std::shared_ptr<const edam::NotesMetadataResultSpec> ANotesResultSpec, qint32 AMaxCount, qint32 AOffset,
    std::shared_ptr<ITavroLinkedNotebook> ASharedNotebook)
    : QThread(AOwner)
    , FRootEvernote(ARootEvernote)
    , FOwner(AOwner)
    , FGlobalIndex(AGlobalIndex)
    , FMaxCount(AMaxCount)
    , FOffset(AOffset)
    , FLinkedNotebook(std::move(ASharedNotebook))
    , FNoteFilter(std::move(ANoteFilter))
    , FNotesResultSpec(std::move(ANotesResultSpec))
{
    // Queued to this object's thread, the one that made the page thread.
    connect(this, &QThread::finished, this, &TTavroEvernoteFindNoteThread::Finished);
}

TTavroEvernoteFindNoteThread::~TTavroEvernoteFindNoteThread()
{
    // Blocks until run has returned, because a QThread destroyed while still running aborts the
    // program.
    wait();
}

bool TTavroEvernoteFindNoteThread::Stale() const
{
    // Without a counter no page is ever stale; with one, a page is stale once the counter holds
    // another search's number.
    return FCurrentIndex && FCurrentIndex->load() != FGlobalIndex;
}

void TTavroEvernoteFindNoteThread::run()
{
    // Checked only once, before the service call, so a page already inside FindNote still runs to
    // its end.
    if (FOwner->Stopping() || Stale())
        return;
    try {
        if (auto page = FRootEvernote->FindNote(*FNoteFilter, *FNotesResultSpec, FMaxCount, FOffset, FLinkedNotebook)) {
            FResultCount = static_cast<qint32>(page->notes.size());
            // Adds to the total inherited through NextThread: 50 notes and then 30 give 80 on the
            // second page.
            FTotalCount += FResultCount;
            FResultNotesMetadataList = std::make_shared<const edam::NotesMetadataList>(std::move(*page));
        }
    } catch (const std::exception &) {
        // FindNote logs its own failures; anything else leaves the page without a list.
    }
}

void TTavroEvernoteFindNoteThread::Finished()
{
    // The handler may free the account and with it this thread.
    QPointer<TTavroEvernoteFindNoteThread> self(this);
    if (FOnTerminate && !Stale())
        FOnTerminate(this);
    // Frees the thread only when the handler left it alive, and through the event loop rather than
    // inside the signal handling.
    if (self)
        self->deleteLater();
}

TTavroEvernoteFindNoteThread *TTavroEvernoteFindNoteThread::NextThread(bool AStart, qint32 AMaxCount)
{
    // A negative AMaxCount keeps this page's size: -1 with FMaxCount 50 requests 50.
    const qint32 size = AMaxCount < 0 ? FMaxCount : AMaxCount;
    // The offset advances by the requested size, not by the notes received: offset 100 and size 50
    // give 150 even when only 20 came back.
    TTavroEvernoteFindNoteThread *next =
        FRootEvernote->FindNoteThread(FGlobalIndex, FNoteFilter, FNotesResultSpec, size, FOffset + FMaxCount,
                                      FLinkedNotebook);
    next->FTotalCount = FTotalCount;
    next->FOnTerminate = FOnTerminate;
    next->FCurrentIndex = FCurrentIndex;
    if (AStart)
        next->Start();
    return next;
}

TFindNoteThreadOwner::~TFindNoteThreadOwner()
{
    // Set before waiting, so page threads that enter run from now on return without a service
    // call.
    FStopping = true;
    // Children go with this object; none may still be running then.
    for (auto *page : findChildren<TTavroEvernoteFindNoteThread *>(Qt::FindDirectChildrenOnly))
        page->wait();
}
