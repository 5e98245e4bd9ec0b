// The one road to the main thread: a call made on the main thread itself runs
// at once instead of waiting for a loop that is not running (before the
// window's loop starts, or once it has ended).

#include "platform/main_context.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace brivanta::platform {
namespace {

TEST(MainContextRoad, ACallOnTheMainThreadRunsAtOnceWhileNoLoopRuns) {
    // The thread that makes the context is its main thread; no loop ever runs
    // on it. A call waiting for one would never return: the watchdog below
    // closes the context to free it, and the test fails.
    std::promise<std::pair<std::string, bool>> outcome;
    auto answered = outcome.get_future();
    MainContext* made = nullptr;
    std::promise<void> ready;
    std::thread main_thread([&] {
        MainContext main;
        made = &main;
        ready.set_value();
        bool ran_here = false;
        const std::thread::id self = std::this_thread::get_id();
        Status status = main.call([&]() -> Status {
            ran_here = std::this_thread::get_id() == self;
            return fail("cannot open 'x': y");
        });
        outcome.set_value({status ? "" : status.error().message(), ran_here});
    });
    ready.get_future().wait();
    const bool returned = answered.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    if (!returned) made->close();
    main_thread.join();
    ASSERT_TRUE(returned) << "the call waited for a loop that does not run";
    auto [error, ran_here] = answered.get();
    EXPECT_EQ(error, "cannot open 'x': y");
    EXPECT_TRUE(ran_here);
}

}  // namespace
}  // namespace brivanta::platform
