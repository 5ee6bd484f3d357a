#pragma once

#include "DownloadPacer.h"

#include <QList>
#include <QMutex>
#include <QString>
#include <QThread>

#include <deque>
#include <functional>
#include <memory>
#include <utility>

// Writes one debug line in the name of the downloader's owner.
using TDownloadLog = std::function<void(const QString &AText)>;

// Starts AWork on a new thread of the lowest priority.
std::unique_ptr<QThread> StartBackgroundWorker(std::function<void()> AWork);

// A first-in, first-out queue of downloads that one background worker empties slowly.
//
// The main thread adds items; the worker copies the head, waits 500 ms, hands the copy to
// the download function and then drops the head whatever came of it, so every item gets
// exactly one attempt and a request for the item in progress finds it still queued. An
// empty queue is looked at again after 200 ms. A downloaded file is only announced through
// SetOnArrived. TItem has a Filename: the file its download writes.
template <class TItem>
class TPacedDownloadQueue {
public:
    // Fetches one item; true when its file arrived.
    using TDownloadOne = std::function<bool(const TItem &AItem)>;
    // Called on the worker when it starts: what the returned function holds lives as long
    // as the worker's loop (a connection, say).
    using TMakeDownloadOne = std::function<TDownloadOne()>;
    using TSame = std::function<bool(const TItem &AQueued, const TItem &ANew)>;

    TPacedDownloadQueue(std::shared_ptr<platform::IClock> AClock, TSame ASame, TMakeDownloadOne AMake)
        : FPacer(std::move(AClock)), FSame(std::move(ASame))
    {
        FThread = StartBackgroundWorker([this, make = std::move(AMake)] { Run(make()); });
    }
    // Stops the worker and waits for it; items still queued are dropped.
    ~TPacedDownloadQueue()
    {
        Stop();
        FThread->wait();
    }
    TPacedDownloadQueue(const TPacedDownloadQueue &) = delete;
    TPacedDownloadQueue &operator=(const TPacedDownloadQueue &) = delete;

    // Appends the item unless a queued one is the same.
    void Add(TItem AItem)
    {
        QMutexLocker lock(&FLock);
        for (auto it = FQueue.rbegin(); it != FQueue.rend(); ++it)
            if (FSame(*it, AItem))
                return;
        FQueue.push_back(std::move(AItem));
    }

    // A copy of the queue, head first.
    QList<TItem> Items() const
    {
        QMutexLocker lock(&FLock);
        return QList<TItem>(FQueue.begin(), FQueue.end());
    }

    // Told the file of every item that arrived, on the worker thread; empty by default.
    void SetOnArrived(std::function<void(const QString &AFilename)> AValue)
    {
        QMutexLocker lock(&FArrivedLock);
        FOnArrived = std::move(AValue);
    }

    // Ends a pause at once and the loop after its current item; never undone.
    void Stop() { FPacer.Stop(); }
    bool Stopped() const { return FPacer.Stopped(); }
    const platform::IClock &Clock() const { return FPacer.Clock(); }

private:
    void Run(const TDownloadOne &ADownloadOne)
    {
        constexpr qint64 kItemPauseMSec = 500;
        constexpr qint64 kIdlePollMSec = 200;
        while (!FPacer.Stopped()) {
            TItem item;
            if (TakeHead(item)) {
                if (!FPacer.Pause(kItemPauseMSec))
                    break;
                if (ADownloadOne(item))
                    NotifyArrived(item.Filename);
                RemoveHead();
            } else if (!FPacer.Pause(kIdlePollMSec)) {
                break;
            }
        }
    }

    bool TakeHead(TItem &AItem) const
    {
        QMutexLocker lock(&FLock);
        if (FQueue.empty())
            return false;
        AItem = FQueue.front();
        return true;
    }

    void RemoveHead()
    {
        QMutexLocker lock(&FLock);
        if (!FQueue.empty())
            FQueue.pop_front();
    }

    void NotifyArrived(const QString &AFilename) const
    {
        std::function<void(const QString &)> onArrived;
        {
            QMutexLocker lock(&FArrivedLock);
            onArrived = FOnArrived;
        }
        if (onArrived)
            onArrived(AFilename);
    }

    TDownloadPacer FPacer;
    const TSame FSame;
    mutable QMutex FLock;
    std::deque<TItem> FQueue;
    mutable QMutex FArrivedLock;
    std::function<void(const QString &)> FOnArrived;
    // Last: the worker starts once everything it uses exists.
    std::unique_ptr<QThread> FThread;
};
