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
