#include "DownloadPacer.h"

#include <algorithm>
#include <chrono>

namespace {

// How often a pause looks at the clock again: rare enough for an idle worker, and a test's
// clock is noticed soon after it moves.
constexpr qint64 kClockCheckMSec = 50;

} // namespace

TDownloadPacer::TDownloadPacer(std::shared_ptr<platform::IClock> AClock) : FClock(std::move(AClock)) {}

bool TDownloadPacer::Pause(qint64 AMSec)
{
    const qint64 deadline = FClock->SteadyMSec() + AMSec;
    std::unique_lock lock(FLock);
    for (;;) {
        if (FStopped.load())
            return false;
        const qint64 left = deadline - FClock->SteadyMSec();
        if (left <= 0)
            return true;
        FWake.wait_for(lock, std::chrono::milliseconds(std::min(left, kClockCheckMSec)));
    }
}

void TDownloadPacer::Stop()
{
    {
        std::lock_guard lock(FLock);
        FStopped.store(true);
    }
    FWake.notify_all();
}
