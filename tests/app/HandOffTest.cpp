/*
 * These tests cover StartHandOff, which runs work on a TWorkerGroup thread with a stop token and
 * hands its answer to a callback on the main thread. The callback runs only while its QObject
 * receiver is alive. When the work cannot start, an optional fallback runs at once instead.
 * TFreedOn tags a shared value so a test can tell on which thread the last copy a callback
 * captured was destroyed. HandToMainThread posts a call from any thread through a QPointer and
 * skips receivers that are gone by then.
 */
#include "app/HandOff.h"
#include "support/EventWait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Records the thread on which the last reference to it went.
struct TFreedOn {
    // The deleter holds its own copy of this pointer, so the recorded thread stays readable
    // whichever side lets go last.
    std::shared_ptr<std::atomic<QThread *>> Thread = std::make_shared<std::atomic<QThread *>>(nullptr);
    std::shared_ptr<int> Make()
    {
        return std::shared_ptr<int>(new int(0), [thread = Thread](int *AValue) {
            *thread = QThread::currentThread();
            delete AValue;
        });
    }
};

TEST(HandOffTest, ResultRunsOnTheMainThreadAfterTheWorkHasLetGoOfItsOwn)
{
    TWorkerGroup group;
    QObject receiver;
    TFreedOn freed;
    auto held = freed.Make();
    std::atomic<QThread *> workThread{nullptr};
    std::optional<int> result;
    QThread *resultThread = nullptr;
    long heldUses = 0;

    ASSERT_TRUE(StartHandOff(
        group, &receiver,
        [held, &workThread](std::stop_token) {
            workThread = QThread::currentThread();
            return 42;
        },
        [held, &result, &resultThread, &heldUses](int AValue) {
            result = AValue;
            resultThread = QThread::currentThread();
            // The work's copy is gone by now: only this one and the test's remain.
            heldUses = held.use_count();
        }));
    // The test drops its own reference before any event is processed. So when the result callback
    // runs, its own capture is the only copy left, and heldUses must read 1.
    held.reset();
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, 42);
    EXPECT_EQ(resultThread, QCoreApplication::instance()->thread());
    EXPECT_NE(workThread.load(), resultThread);
    EXPECT_EQ(heldUses, 1);
    // What the hand-off held went with it, on the main thread.
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return freed.Thread->load() != nullptr; }));
    EXPECT_EQ(freed.Thread->load(), QCoreApplication::instance()->thread());
    EXPECT_TRUE(group.StopAndJoin(10s));
}

TEST(HandOffTest, AReceiverGoneBeforeTheHandOffGetsNothing)
{
    TWorkerGroup group;
    auto receiver = std::make_unique<QObject>();
    TFreedOn freed;
    // The gate keeps the work blocked until the receiver has been destroyed, so the hand-off
    // always finds it gone.
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    std::atomic<bool> workEnded{false};
    bool ran = false;

    ASSERT_TRUE(StartHandOff(
        group, receiver.get(),
        [gate, &workEnded](std::stop_token) {
            gate.wait();
            workEnded = true;
        },
        [held = freed.Make(), &ran] { ran = true; }));
    receiver.reset();
    release.set_value();
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return freed.Thread->load() != nullptr; }));
    EXPECT_TRUE(workEnded);
    EXPECT_FALSE(ran);
    // Dropped on the main thread all the same.
    EXPECT_EQ(freed.Thread->load(), QCoreApplication::instance()->thread());
    EXPECT_TRUE(group.StopAndJoin(10s));
}

TEST(HandOffTest, WorkThatCannotStartRunsTheFallbackAtOnce)
{
    QObject receiver;
    // An empty starter and a group already stopped are the two ways the work is refused, one for
    // each StartHandOff overload.
    const std::function<bool(TWorkerGroup::TWork)> noStarter;
    TWorkerGroup stopped;
    stopped.StopAndJoin(0ms);

    for (int starter = 0; starter < 2; ++starter) {
        bool worked = false, handed = false, fallback = false;
        const auto work = [&worked](std::stop_token) { worked = true; };
        const auto onResult = [&handed] { handed = true; };
        const auto onNotStarted = [&fallback] { fallback = true; };
        const bool started = starter == 0 ? StartHandOff(noStarter, &receiver, work, onResult, onNotStarted)
                                          : StartHandOff(stopped, &receiver, work, onResult, onNotStarted);
        EXPECT_FALSE(started) << starter;
        // This is checked before any event is processed, so the fallback must have run
        // synchronously inside StartHandOff.
        EXPECT_TRUE(fallback) << starter;
        // This lets any wrongly queued work or result run, so the two checks below would catch it.
        QCoreApplication::processEvents();
        EXPECT_FALSE(worked) << starter;
        EXPECT_FALSE(handed) << starter;
    }
}

TEST(HandOffTest, TheWorkSeesAStopAndItsAnswerStillArrives)
{
    TWorkerGroup group;
    QObject receiver;
    std::optional<bool> stoppedSeen;
    ASSERT_TRUE(StartHandOff(
        group, &receiver,
        [](std::stop_token AStop) {
            // The loop waits up to about ten seconds, so returning early shows the stop request
            // reached the work.
            for (int i = 0; i < 10000 && !AStop.stop_requested(); ++i)
                std::this_thread::sleep_for(1ms);
            return AStop.stop_requested();
        },
        [&stoppedSeen](bool AStopped) { stoppedSeen = AStopped; }));
    // StopAndJoin asks for the stop and waits for the work to end. The answer is still delivered
    // afterwards through the event loop.
    EXPECT_TRUE(group.StopAndJoin(10s));
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return stoppedSeen.has_value(); }));
    EXPECT_TRUE(*stoppedSeen);
}

TEST(HandOffTest, HandToMainThreadFromAnyThreadReachesOnlyALiveReceiver)
{
    QObject alive;
    auto gone = std::make_unique<QObject>();
    const QPointer<QObject> aliveGuard(&alive), goneGuard(gone.get());
    QObject *reached = nullptr;
    bool goneReached = false;
    std::thread([&] {
        HandToMainThread(aliveGuard, [&reached](QObject &AReceiver) { reached = &AReceiver; });
        HandToMainThread(goneGuard, [&goneReached](QObject &) { goneReached = true; });
    }).join();
    // The gone receiver is destroyed after both calls were posted but before they run, so its
    // QPointer is already null when the call arrives.
    gone.reset();
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return reached != nullptr; }));
    // This extra round gives the call posted to the gone receiver its chance to run before
    // goneReached is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(reached, &alive);
    EXPECT_FALSE(goneReached);
}

} // namespace
