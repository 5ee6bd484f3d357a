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
#include <thread>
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
// Each round queues a second write at a different moment around the end of the first
// one's run, so that one of them falls into that gap.
TEST(DraftWriterTest, AWriteQueuedAsTheWriterEndsItsRunIsNotLost)
{
    using TClock = std::chrono::steady_clock;
    QTemporaryDir dir;
    const QString folder = dir.filePath("drafts");
    TWorkerGroup workers;
    std::atomic<TClock::rep> runEnded{0};
    TDraftWriter writer([&](TWorkerGroup::TWork AWork) {
        return workers.Start([&runEnded, AWork](std::stop_token AStop) {
            AWork(AStop);
            runEnded = TClock::now().time_since_epoch().count();
        });
    });
    // Each write fails as soon as its bytes are asked for, which keeps the writer's run as
    // short as the moment it has to be met in.
    std::atomic<TClock::rep> firstMade{0};
    std::atomic<int> secondMade{0};
    const auto first = [&]() -> QByteArray {
        firstMade = TClock::now().time_since_epoch().count();
        throw std::runtime_error("first");
    };
    const auto second = [&]() -> QByteArray {
        ++secondMade;
        throw std::runtime_error("second");
    };
    // Queues the first write and waits until its bytes are asked for: when that was.
    const auto startFirst = [&] {
        firstMade = 0;
        writer.Queue({folder + "/a.json", folder, first}, nullptr, [](const QString &) {});
        const auto start = TClock::now();
        while (firstMade == 0 && TClock::now() - start < std::chrono::seconds(10))
            std::this_thread::yield();
        return TClock::time_point(TClock::duration(firstMade.load()));
    };

    // How long the rest of a run takes here, so that the rounds sweep around its end.
    std::vector<TClock::duration> rests;
    for (int i = 0; i < 51; ++i) {
        runEnded = 0;
        const TClock::time_point made = startFirst();
        ASSERT_NE(made.time_since_epoch().count(), 0) << "the writer did not start";
        writer.WaitIdle();
        while (runEnded == 0)
            std::this_thread::yield();
        rests.push_back(TClock::duration(runEnded.load()) - made.time_since_epoch());
    }
    std::nth_element(rests.begin(), rests.begin() + 25, rests.end());
    constexpr int kSteps = 200;
    const TClock::duration step = std::max<TClock::duration>(2 * rests[25] / kSteps, std::chrono::nanoseconds(20));

    int lost = 0;
    constexpr int kRounds = 10000;
    for (int round = 0; round < kRounds && lost == 0; ++round) {
        const TClock::time_point made = startFirst();
        ASSERT_NE(made.time_since_epoch().count(), 0) << "the writer did not start";
        const TClock::time_point at = made + step * (round % kSteps);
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
