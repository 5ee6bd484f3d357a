/*
 * Checks that TDownloadPacer's Pause follows the injected fake clock, not real time, and returns
 * true once the clock has moved the full interval. Stop wakes a waiting Pause with false, and
 * later pauses fail. Pause runs on an async thread and is probed with bounded waits.
 */
#include "evernote/DownloadPacer.h"
#include "support/FakeClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(DownloadPacerTest, PauseEndsWhenTheClockHasMovedOnNotBefore)
{
    auto clock = std::make_shared<testsupport::FakeClock>();
    TDownloadPacer pacer(clock);
    std::atomic_bool started{false};
    auto pause = std::async(std::launch::async, [&] {
        started = true;
        return pacer.Pause(500);
    });
    // Waits until the worker has started, so the 150 ms check times the pause and not thread
    // startup.
    while (!started)
        std::this_thread::yield();
    // Real time passing does not end the pause; the clock's time does.
    EXPECT_EQ(pause.wait_for(150ms), std::future_status::timeout);
    clock->AdvanceMSec(499);
    EXPECT_EQ(pause.wait_for(100ms), std::future_status::timeout);
    // 499 + 1 reaches exactly 500, so reaching the interval, not passing it, ends the pause.
    clock->AdvanceMSec(1);
    ASSERT_EQ(pause.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(pause.get());
}

TEST(DownloadPacerTest, StopEndsAPauseAtOnceAndRefusesLaterOnes)
{
    auto clock = std::make_shared<testsupport::FakeClock>();
    TDownloadPacer pacer(clock);
    auto pause = std::async(std::launch::async, [&] { return pacer.Pause(1000000); });
    EXPECT_EQ(pause.wait_for(50ms), std::future_status::timeout);
    pacer.Stop();
    ASSERT_EQ(pause.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(pause.get());
    EXPECT_TRUE(pacer.Stopped());
    // Even a zero-length pause is refused once stopped.
    EXPECT_FALSE(pacer.Pause(0));
}

} // namespace
