#pragma once

#include "EvernoteClient.h"
#include "PacedDownloadQueue.h"

#include <QList>
#include <QMutex>
#include <QString>

#include <functional>
#include <memory>

// How much of a note's search text is kept as its summary: more than a list row shows, and
// little enough that drawing it costs nothing, whatever the service sends.
inline constexpr qsizetype kSummaryLength = 500;

// The first kSummaryLength characters of the text, never half a surrogate pair.
inline QString SummaryCut(const QString &AText)
{
    qsizetype n = AText.size() > kSummaryLength ? kSummaryLength : AText.size();
    if (n < AText.size() && AText.at(n - 1).isHighSurrogate())
        --n;
    return AText.left(n);
}

// One queued summary: the NoteStore client to ask (the account's or a linked notebook's),
// the token for the call, the note and the file to write.
struct TNoteStoreTokenGuid {
    std::shared_ptr<TNoteStoreClient> NoteStore;
    QString Token;
    QString Guid;
    QString Filename;
};

// Fetches the plain text of notes (getNoteSearchText) into text files in the background.
//
// The main thread queues requests; one worker takes them in order, one every half second.
// A finished file is only announced through SetOnArrived; whoever needs it looks for it
// again. The owner writes the log lines (ALog) and serialises its service calls with
// AServiceLock; both must outlive the downloader.
class TQoSummaryDownload {
public:
    TQoSummaryDownload(TDownloadLog ALog, QMutex &AServiceLock, std::shared_ptr<platform::IClock> AClock);
    // Stops the worker, ending a call in progress, and waits for it. A client that was
    // interrupted refuses later calls, so the downloader goes only with its account.
    ~TQoSummaryDownload();
    TQoSummaryDownload(const TQoSummaryDownload &) = delete;
    TQoSummaryDownload &operator=(const TQoSummaryDownload &) = delete;

    // Queues a summary unless the same client, token and note are queued already
    // (the item being fetched counts as queued). A request without a client is dropped.
    void AddDownload(const std::shared_ptr<TNoteStoreClient> &ANoteStore, const QString &AToken,
                     const QString &AGuid, const QString &AFilename);

    // A copy of the queue, head first.
    QList<TNoteStoreTokenGuid> NoteStoreTokenGuidList() const;

    // Told the target file of every summary written, on the worker thread, so a window
    // can look again; empty by default.
    void SetOnArrived(std::function<void(const QString &AFilename)> AValue);

    // One attempt: fetches the note's text and writes it to the item's file, replacing it
    // whole. A failure is logged (debug level) and leaves the file as it was.
    bool FetchSummary(const TNoteStoreTokenGuid &AItem);

private:
    class TCallInProgress;

    const TDownloadLog FLog;
    QMutex &FServiceLock;
    // Guards FCalling.
    QMutex FCallLock;
    // The client of the call in progress, so that stopping can interrupt it.
    std::shared_ptr<TNoteStoreClient> FCalling;
    TPacedDownloadQueue<TNoteStoreTokenGuid> FQueue;
};
