#pragma once

#include "platform/Clock.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

// The pauses and the stop signal of a background downloader's worker.
//
// Pauses run on the injected clock, so a test moves the worker along by moving its clock
// instead of sleeping. A stop ends any pause at once and makes every later one fail.
class TDownloadPacer {
public:
    explicit TDownloadPacer(std::shared_ptr<platform::IClock> AClock);
    TDownloadPacer(const TDownloadPacer &) = delete;
    TDownloadPacer &operator=(const TDownloadPacer &) = delete;

    // Waits until the clock has moved on by AMSec; false when stopped before or during the wait.
    bool Pause(qint64 AMSec);
    void Stop();
    bool Stopped() const { return FStopped.load(); }
    const platform::IClock &Clock() const { return *FClock; }

private:
    const std::shared_ptr<platform::IClock> FClock;
    std::atomic_bool FStopped{false};
    std::mutex FLock;
    std::condition_variable FWake;
};

// The loop both downloader workers run until their pacer is stopped: while the queue holds
// an item, copy the head (ATakeHead), wait 500 ms, handle the copy (AProcess) and then drop
// the head whatever came of it (ARemoveHead), so every item gets exactly one attempt and a
// request for the item in progress finds it still queued; an empty queue is looked at
// again after 200 ms.
template <class TItem, class TTakeHead, class TProcess, class TRemoveHead>
void RunDownloadLoop(TDownloadPacer &APacer, TTakeHead ATakeHead, TProcess AProcess, TRemoveHead ARemoveHead)
{
    constexpr qint64 kItemPauseMSec = 500;
    constexpr qint64 kIdlePollMSec = 200;
    while (!APacer.Stopped()) {
        TItem item;
        if (ATakeHead(item)) {
            if (!APacer.Pause(kItemPauseMSec))
                break;
            AProcess(item);
            ARemoveHead();
        } else if (!APacer.Pause(kIdlePollMSec)) {
            break;
        }
    }
}
