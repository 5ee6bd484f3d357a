#pragma once

#include "app/WorkerGroup.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

// Writes one editor's draft file away from the main thread: a large text takes a while
// to encode and write. Writes run one at a time in the order asked, so an older text
// never lands over a newer one; a write still waiting is replaced by a newer one. Each
// write replaces the file whole (ReplaceFileContent): the draft is whole and new, or old
// and untouched, also on a full disk.
class TDraftWriter {
public:
    struct TJob {
        QString Path;
        // The private folder the file lies in, made when missing.
        QString Folder;
        // Makes the file's bytes; runs on the writing thread.
        std::function<QByteArray()> Bytes;
    };
    // The outcome of a write: why it failed, empty on success.
    using TOnWritten = std::function<void(const QString &AWhy)>;

    // AStart runs the writing on a worker; where it refuses, the writing runs at once.
    explicit TDraftWriter(std::function<bool(TWorkerGroup::TWork)> AStart);
    TDraftWriter(const TDraftWriter &) = delete;
    TDraftWriter &operator=(const TDraftWriter &) = delete;

    // Queues the write and returns; AOnWritten runs on the main thread, only while
    // AReceiver exists. Call on the main thread.
    void Queue(TJob AJob, QObject *AReceiver, TOnWritten AOnWritten);
    // Waits until every queued write has ended. Any thread.
    void WaitIdle() const;
    // Writes at once on the calling thread; why it failed, empty on success. Call only
    // when the queue is idle.
    static QString Write(const TJob &AJob);

private:
    struct TEntry {
        TJob Job;
        std::function<void(const QString &)> Deliver;
    };
    struct TState {
        mutable std::mutex Lock;
        mutable std::condition_variable Idle;
        std::deque<TEntry> Entries;
        bool Running = false;
    };
    static void Drain(const std::shared_ptr<TState> &AState);

    std::function<bool(TWorkerGroup::TWork)> FStart;
    // Shared with the writing thread, which may run on after the editor has gone.
    std::shared_ptr<TState> FState = std::make_shared<TState>();
};
