#include "platform/command_thread.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace brivanta::platform {
namespace {

// Calls run one at a time, in the order they were posted, off the posting
// thread; whatever is queued when the thread is destroyed still runs.
TEST(CommandThread, RunsJobsInOrderOnOneOtherThread) {
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    {
        CommandThread commands;
        for (int i = 0; i < 200; ++i)
            commands.post([&, i] {
                order.push_back(i);
                threads.push_back(std::this_thread::get_id());
            });
    }
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(order[i], i);
    for (auto id : threads) {
        EXPECT_EQ(id, threads.front());
        EXPECT_NE(id, std::this_thread::get_id());
    }
}

}  // namespace
}  // namespace brivanta::platform
