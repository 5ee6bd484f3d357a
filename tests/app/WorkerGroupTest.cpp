/*
 * Tests a group of workers that each receive a stop token: stopping requests the stop and waits up
 * to a time bound, after which the group refuses new workers until it is reopened, and a worker
 * that ignores the stop request may outlive the group.
 */
#include "app/WorkerGroup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

using namespace std::chrono_literals;

TEST(WorkerGroupTest, StopsCooperativeWorkersAndRefusesNewOnes)
{
    TWorkerGroup group;
    std::atomic<int> ended{0};
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(group.Start([&](std::stop_token stop) {
            while (!stop.stop_requested())
                std::this_thread::sleep_for(1ms);
            ++ended;
        }));
    EXPECT_TRUE(group.StopAndJoin(10s));
    EXPECT_EQ(ended, 3);
    EXPECT_FALSE(group.Start([](std::stop_token) {}));
    group.Reopen();
    EXPECT_TRUE(group.Start([](std::stop_token) {}));
    EXPECT_TRUE(group.StopAndJoin(10s));
}

TEST(WorkerGroupTest, SlowWorkerIsLetGoAfterTheBound)
{
    // The promise and flag are shared pointers so the worker can still reach them after the group
    // is destroyed.
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> gate = release->get_future().share();
    auto finished = std::make_shared<std::atomic<bool>>(false);
    {
        TWorkerGroup group;
        ASSERT_TRUE(group.Start([gate, finished](std::stop_token) {
            gate.wait(); // a call that ignores the stop request
            *finished = true;
        }));
        const auto start = std::chrono::steady_clock::now();
        // The worker stays blocked on the gate, so the 100 ms bound expires and the call reports
        // false.
        EXPECT_FALSE(group.StopAndJoin(100ms));
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
        EXPECT_EQ(group.Running(), 0);
    }
    // The group is gone; the worker finishes safely on its own.
    release->set_value();
    // Polls at most 500 times at 10 ms, about 5 s, for the released worker to finish.
    for (int i = 0; i < 500 && !*finished; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(*finished);
}
