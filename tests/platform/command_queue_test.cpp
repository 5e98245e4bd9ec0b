#include "platform/command_queue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <vector>

namespace brivanta::platform {
namespace {

// Calls run one at a time, in the order they were posted, off the posting
// thread.
TEST(CommandQueue, RunsJobsInOrderOnOneOtherThread) {
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    std::promise<void> all_ran;
    {
        CommandQueue commands;
        for (int i = 0; i < 200; ++i)
            commands.post([&, i] {
                order.push_back(i);
                threads.push_back(std::this_thread::get_id());
                if (i == 199) all_ran.set_value();
            });
        all_ran.get_future().wait();
    }
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(order[i], i);
    for (auto id : threads) {
        EXPECT_EQ(id, threads.front());
        EXPECT_NE(id, std::this_thread::get_id());
    }
}

// A write queued before the window closed must still be stored: stopping lets
// the running job finish, runs every queued one in order and ignores later
// posts (also those made by the queued jobs themselves).
TEST(CommandQueue, StoppingRunsEveryQueuedJobThenIgnoresLaterPosts) {
    std::promise<void> started;
    std::promise<void> release;
    std::atomic<int> ran = 0;
    CommandQueue commands;
    commands.post([&] {
        started.set_value();
        release.get_future().wait();
        ++ran;
    });
    std::vector<int> order;
    for (int i = 0; i < 5; ++i)
        commands.post([&, i] {
            ran += 100;
            order.push_back(i);
            commands.post([&] { ran += 10000; });
        });
    started.get_future().wait();
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        release.set_value();
    });
    commands.stop();
    releaser.join();
    commands.post([&] { ran += 1000; });
    EXPECT_EQ(ran.load(), 501);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

}  // namespace
}  // namespace brivanta::platform
