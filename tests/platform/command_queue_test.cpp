#include "platform/command_queue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <stdexcept>
#include <vector>

#include "common/json.hpp"
#include "platform/call_router.hpp"
#include "support/fake_app.hpp"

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
    // The running job is let go once the stop has begun, which shows in a
    // post: a job the queue drops rather than keeps.
    std::thread releaser([&] {
        for (;;) {
            auto probe = std::make_shared<int>(0);
            const std::weak_ptr<int> kept = probe;
            commands.post([probe = std::move(probe)] {});
            if (kept.expired()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        release.set_value();
    });
    commands.stop();
    releaser.join();
    commands.post([&] { ran += 1000; });
    EXPECT_EQ(ran.load(), 501);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

// The close hands the rest of the queue over to `after_last`: it runs on the
// queue's thread once every job queued before the close has run, and a post
// made after the close is dropped.
TEST(CommandQueue, CloseRunsWhatIsQueuedThenTheLastStep) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::vector<int> order;
    std::promise<std::thread::id> last;
    CommandQueue commands;
    commands.post([&] {
        released.wait();
        order.push_back(1);
    });
    commands.post([&] { order.push_back(2); });
    commands.close([&] {
        order.push_back(3);
        last.set_value(std::this_thread::get_id());
    });
    commands.post([&] { order.push_back(4); });
    commands.close([&] { order.push_back(5); });
    release.set_value();
    EXPECT_NE(last.get_future().get(), std::this_thread::get_id());
    commands.stop();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

// A body that throws must neither end the program (and with it every write
// queued behind it) nor leave the page's call unanswered: the call is rejected
// the way that command rejects, and the queue runs on. A job that throws
// outside any command is logged and the queue runs on as well.
TEST(CommandQueue, AThrowingBodyIsRejectedAndTheQueueRunsOn) {
    commands::CommandTable table;
    table.add(
        "throws_plain", [](commands::CommandCall&) -> commands::Reply { throw std::runtime_error("disk on fire"); },
        commands::Rejection::plain, commands::Access::writes);
    table.add(
        "throws_traced", [](commands::CommandCall&) -> commands::Reply { throw 42; }, commands::Rejection::with_trace,
        commands::Access::writes);
    std::atomic<int> stored = 0;
    table.add(
        "store",
        [&](commands::CommandCall&) -> commands::Reply {
            ++stored;
            return commands::reply_null();
        },
        commands::Rejection::plain, commands::Access::writes);

    struct NoFacilities : Facilities {
        std::int64_t listen(std::string_view, std::int64_t) override { return 0; }
        void unlisten(std::string_view, std::int64_t) override {}
        std::optional<bool> notification_permission_granted() override { return false; }
        bool request_notification_permission() override { return false; }
        Status notify(std::string_view, std::string_view) override { return {}; }
        Status open_url(std::string_view) override { return {}; }
    } facilities;
    testing::FakeApp app;
    std::vector<commands::Answer> answers;
    {
        CommandQueue commands;
        for (const char* name : {"throws_plain", "store", "throws_traced", "store"})
            commands.post([&, name] { answers.push_back(route_call(table, name, "{}", app, facilities)); });
        commands.post([] { throw std::logic_error("not a command"); });
        commands.post([&] { answers.push_back(route_call(table, "store", "{}", app, facilities)); });
        commands.stop();
    }
    ASSERT_EQ(answers.size(), 5u);
    EXPECT_EQ(stored.load(), 3);
    EXPECT_FALSE(answers[0].ok);
    EXPECT_EQ(json::parse(answers[0].json)->as_string(), "unexpected error: disk on fire");
    EXPECT_FALSE(answers[2].ok);
    EXPECT_TRUE(json::parse(answers[2].json)
                    ->as_string()
                    .starts_with("throws_traced failed: unexpected error: an unknown exception\n\nStack backtrace:\n"))
        << answers[2].json;
    for (std::size_t i : {1u, 3u, 4u}) EXPECT_TRUE(answers[i].ok) << i;
}

}  // namespace
}  // namespace brivanta::platform
