#include "WorkerGroup.h"

#include <algorithm>

TWorkerGroup::~TWorkerGroup()
{
    StopAndJoin(std::chrono::milliseconds(0));
}

bool TWorkerGroup::Start(TWork AWork)
{
    std::unique_lock lock(FShared->Lock);
    if (FStopping)
        return false;
    ReapDone(lock);
    auto done = std::make_shared<bool>(false);
    TWorker &worker = FWorkers.emplace_back();
    worker.Done = done;
    worker.Thread = std::jthread([shared = FShared, done, work = std::move(AWork)](std::stop_token AStop) {
        try {
            work(AStop);
        } catch (...) {
            // A worker's failure ends only that worker.
        }
        std::lock_guard guard(shared->Lock);
        *done = true;
        shared->DoneChanged.notify_all();
    });
    return true;
}

void TWorkerGroup::ReapDone(std::unique_lock<std::mutex> &ALock)
{
    std::list<TWorker> finished;
    for (auto it = FWorkers.begin(); it != FWorkers.end();) {
        auto next = std::next(it);
        if (*it->Done)
            finished.splice(finished.end(), FWorkers, it);
        it = next;
    }
    ALock.unlock();
    finished.clear(); // joins threads that have already signalled their end
    ALock.lock();
}

bool TWorkerGroup::StopAndJoin(std::chrono::milliseconds ABound)
{
    std::unique_lock lock(FShared->Lock);
    FStopping = true;
    for (TWorker &worker : FWorkers)
        worker.Thread.request_stop();
    const bool allDone = FShared->DoneChanged.wait_for(lock, ABound, [this] {
        return std::all_of(FWorkers.begin(), FWorkers.end(), [](const TWorker &w) { return *w.Done; });
    });
    for (auto it = FWorkers.begin(); it != FWorkers.end();) {
        auto next = std::next(it);
        if (!*it->Done) {
            it->Thread.detach();
            FWorkers.erase(it);
        }
        it = next;
    }
    ReapDone(lock);
    return allDone;
}

void TWorkerGroup::Reopen()
{
    std::lock_guard lock(FShared->Lock);
    FStopping = false;
}

int TWorkerGroup::Running() const
{
    std::lock_guard lock(FShared->Lock);
    return int(std::count_if(FWorkers.begin(), FWorkers.end(), [](const TWorker &w) { return !*w.Done; }));
}
