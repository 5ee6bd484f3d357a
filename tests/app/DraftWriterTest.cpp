// An editor's draft written away from the window's thread: in the order asked, a waiting
// write replaced by a newer one, whole files only, and failures told to the window.
#include "app/notes/DraftWriter.h"
#include "support/EventWait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

using testsupport::ProcessEventsUntil;

namespace {

// A gate that work waits at until it is opened.
struct TGate {
    std::mutex Lock;
    std::condition_variable Opened;
    bool Open = false;
    void Wait()
    {
        std::unique_lock lock(Lock);
        Opened.wait(lock, [this] { return Open; });
    }
    void Release()
    {
        {
            std::lock_guard lock(Lock);
            Open = true;
        }
        Opened.notify_all();
    }
};

QByteArray ReadAll(const QString &APath)
{
    QFile file(APath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(DraftWriterTest, WritesInOrderAndAWaitingWriteGivesWayToANewerOne)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("drafts");
    const QString path = folder + "/draft.json";
    TWorkerGroup workers;
    TGate start;
    TDraftWriter writer([&](TWorkerGroup::TWork AWork) {
        return workers.Start([&start, AWork](std::stop_token AStop) {
            start.Wait();
            AWork(AStop);
        });
    });
    std::atomic<int> made{0};
    TGate inFirst;
    std::atomic<bool> firstStarted{false};
    const auto job = [&](const QByteArray &ABytes, TGate *AHold = nullptr) {
        return TDraftWriter::TJob{path, folder, [&, ABytes, AHold] {
                                      ++made;
                                      if (AHold) {
                                          firstStarted = true;
                                          AHold->Wait();
                                      }
                                      return ABytes;
                                  }};
    };
    QObject receiver;
    QStringList outcomes;
    const auto told = [&](const QString &AWhy) { outcomes << (AWhy.isEmpty() ? QStringLiteral("ok") : AWhy); };

    // Three writes before the writer runs: only the newest is made and written.
    writer.Queue(job("one"), &receiver, told);
    writer.Queue(job("two"), &receiver, told);
    writer.Queue(job("three", &inFirst), &receiver, told);
    EXPECT_FALSE(QFile::exists(path));
    start.Release();
    ASSERT_TRUE(ProcessEventsUntil([&] { return firstStarted.load(); }));
    // A write asked for while one is being made waits for it and lands after it.
    writer.Queue(job("four"), &receiver, told);
    inFirst.Release();
    writer.WaitIdle();
    EXPECT_EQ(ReadAll(path), "four");
    EXPECT_EQ(made, 2);
    ASSERT_TRUE(ProcessEventsUntil([&] { return outcomes.size() == 2; }));
    EXPECT_EQ(outcomes, (QStringList{"ok", "ok"}));
    EXPECT_EQ(QFile::permissions(path) & 0x0077, 0) << "group and others may not read a draft";
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{"draft.json"});
    EXPECT_TRUE(workers.StopAndJoin(std::chrono::seconds(10)));
}

TEST(DraftWriterTest, WithoutAWorkerItWritesAtOnceAndAFailureReachesOnlyALiveWindow)
{
    QTemporaryDir dir;
    const QString elsewhere = dir.filePath("elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    const QString folder = dir.filePath("linked");
    ASSERT_TRUE(QFile::link(elsewhere, folder));
    TDraftWriter writer([](TWorkerGroup::TWork) { return false; });

    std::optional<QString> why;
    auto receiver = std::make_unique<QObject>();
    writer.Queue({folder + "/draft.json", folder, [] { return QByteArray("text"); }}, receiver.get(),
                 [&](const QString &AWhy) { why = AWhy; });
    EXPECT_TRUE(QDir(elsewhere).isEmpty()) << "a draft was written through the folder's link";
    ASSERT_TRUE(ProcessEventsUntil([&] { return why.has_value(); }));
    EXPECT_FALSE(why->isEmpty());

    // A window gone before the outcome arrives hears nothing.
    why.reset();
    writer.Queue({folder + "/draft.json", folder, [] { return QByteArray("text"); }}, receiver.get(),
                 [&](const QString &AWhy) { why = AWhy; });
    receiver.reset();
    QCoreApplication::processEvents();
    EXPECT_FALSE(why.has_value());

    const QString good = dir.filePath("own");
    writer.Queue({good + "/draft.json", good, [] { return QByteArray("kept"); }}, nullptr, [](const QString &) {});
    EXPECT_EQ(ReadAll(good + "/draft.json"), "kept");
}

// The typing timer queues drafts on the window's thread while the writer ends its run on
// its own: a draft queued just as the writer finds the queue empty is still written.
// Each round lets a first write end and queues a second one at a different moment around
// the end of that run, so that one of them falls into that gap. The threads sleep while
// they wait for each other; only the moment itself, microseconds after the first write
// was let go and closer than any sleep can time, is met by watching the clock.
TEST(DraftWriterTest, AWriteQueuedAsTheWriterEndsItsRunIsNotLost)
{
    using TClock = std::chrono::steady_clock;
    QTemporaryDir dir;
    const QString folder = dir.filePath("drafts");
    // What the two threads tell each other.
    struct TMeeting {
        std::mutex Lock;
        std::condition_variable Changed;
        bool InFirst = false; // the first write's bytes are asked for
        bool Go = false;      // the first write may end
        std::optional<TClock::time_point> RunEnded;
    } meeting;
    TWorkerGroup workers;
    TDraftWriter writer([&](TWorkerGroup::TWork AWork) {
        return workers.Start([&meeting, AWork](std::stop_token AStop) {
            AWork(AStop);
            const TClock::time_point ended = TClock::now();
            {
                std::lock_guard lock(meeting.Lock);
                meeting.RunEnded = ended;
            }
            meeting.Changed.notify_all();
        });
    });
    // Each write fails as soon as it may, which keeps the writer's run as short as the
    // moment it has to be met in.
    const auto first = [&]() -> QByteArray {
        std::unique_lock lock(meeting.Lock);
        meeting.InFirst = true;
        meeting.Changed.notify_all();
        meeting.Changed.wait(lock, [&] { return meeting.Go; });
        throw std::runtime_error("first");
    };
    std::atomic<int> secondMade{0};
    const auto second = [&]() -> QByteArray {
        ++secondMade;
        throw std::runtime_error("second");
    };
    // Queues the first write, waits until its bytes are asked for and lets it end: when it
    // was let go; none when the writer did not start.
    const auto letFirstEnd = [&]() -> std::optional<TClock::time_point> {
        {
            std::lock_guard lock(meeting.Lock);
            meeting.InFirst = false;
            meeting.Go = false;
            meeting.RunEnded.reset();
        }
        writer.Queue({folder + "/a.json", folder, first}, nullptr, [](const QString &) {});
        std::unique_lock lock(meeting.Lock);
        if (!meeting.Changed.wait_for(lock, std::chrono::seconds(10), [&] { return meeting.InFirst; }))
            return std::nullopt;
        meeting.Go = true;
        lock.unlock();
        meeting.Changed.notify_all();
        return TClock::now();
    };

    // How long a run takes here from the moment it is let go until it has ended, so that
    // the rounds sweep around its end.
    std::vector<TClock::duration> rests;
    for (int i = 0; i < 51; ++i) {
        const std::optional<TClock::time_point> goes = letFirstEnd();
        ASSERT_TRUE(goes) << "the writer did not start";
        writer.WaitIdle();
        std::unique_lock lock(meeting.Lock);
        ASSERT_TRUE(meeting.Changed.wait_for(lock, std::chrono::seconds(10), [&] { return bool(meeting.RunEnded); }));
        rests.push_back(*meeting.RunEnded - *goes);
    }
    std::nth_element(rests.begin(), rests.begin() + 25, rests.end());
    constexpr int kSteps = 200;
    // A busy machine wakes threads late: the sweep stays within a fifth of a millisecond,
    // so that watching the clock never takes long.
    const TClock::duration span = std::min<TClock::duration>(2 * rests[25], std::chrono::microseconds(200));
    const TClock::duration step = std::max<TClock::duration>(span / kSteps, std::chrono::nanoseconds(20));

    int lost = 0;
    constexpr int kRounds = 10000;
    for (int round = 0; round < kRounds && lost == 0; ++round) {
        const std::optional<TClock::time_point> goes = letFirstEnd();
        ASSERT_TRUE(goes) << "the writer did not start";
        const TClock::time_point at = *goes + step * (round % kSteps);
        while (TClock::now() < at) {
        }
        writer.Queue({folder + "/b.json", folder, second}, nullptr, [](const QString &) {});
        writer.WaitIdle();
        if (secondMade != round + 1)
            lost = round + 1;
        if (round % 200 == 0)
            QCoreApplication::processEvents();
    }
    EXPECT_EQ(lost, 0) << "the draft queued in round " << lost << " was never written";
    EXPECT_TRUE(workers.StopAndJoin(std::chrono::seconds(10)));
}
