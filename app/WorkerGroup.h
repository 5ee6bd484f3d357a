#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

// The worker threads that use accounts (search pages, note counts, note loading).
// Shut-down and account reloads stop them all and wait a bounded time; a worker that
// is still inside a slow service call by then is let go: it holds its own references
// to what it uses, and its result is dropped because its window context is gone.
class TWorkerGroup {
public:
    using TWork = std::function<void(std::stop_token)>;

    TWorkerGroup() = default;
    ~TWorkerGroup();
    TWorkerGroup(const TWorkerGroup &) = delete;
    TWorkerGroup &operator=(const TWorkerGroup &) = delete;

    // Starts a worker; false once stopping has begun.
    bool Start(TWork AWork);
    // Asks every worker to stop and waits up to ABound for them; true when all ended.
    // New workers are refused until Reopen.
    bool StopAndJoin(std::chrono::milliseconds ABound);
    // Accepts workers again after a stop (an account reload).
    void Reopen();
    int Running() const;

private:
    // Shared with the threads, so a worker that was let go never touches freed memory.
    struct TShared {
        std::mutex Lock;
        std::condition_variable DoneChanged;
    };
    struct TWorker {
        std::jthread Thread;
        std::shared_ptr<bool> Done; // guarded by TShared::Lock
    };
    void ReapDone(std::unique_lock<std::mutex> &ALock);

    std::shared_ptr<TShared> FShared = std::make_shared<TShared>();
    std::list<TWorker> FWorkers;
    bool FStopping = false;
};
