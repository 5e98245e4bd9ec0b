// The one road to the main thread: a call made on the main thread itself runs
// at once instead of waiting for a loop that is not running (before the
// window's loop starts, or once it has ended).

#include "platform/main_context.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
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

TEST(MainContextRoad, AJobThatThrowsFailsItsCallAndTheLoopGoesOn) {
    // Without a catch, the exception unwound through the main loop and ended
    // the program, and a thread waiting in call() waited for ever.
    MainContext main;
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    std::string error;
    bool later_job_ran = false;
    std::thread other([&] {
        Status status = main.call([]() -> Status { throw std::runtime_error("no room for the reply"); });
        error = status ? "" : status.error().message();
        main.post([] { throw std::runtime_error("a posted job failed"); });
        main.post([&] {
            later_job_ran = true;
            g_main_loop_quit(loop);
        });
    });
    // A bound for the test only: the loop ends as soon as the last job ran.
    const guint limit = g_timeout_add_seconds(
        60,
        [](gpointer data) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(data));
            return G_SOURCE_REMOVE;
        },
        loop);
    g_main_loop_run(loop);
    if (!later_job_ran) main.close();
    other.join();
    g_source_remove(limit);
    g_main_loop_unref(loop);
    EXPECT_EQ(error, "unexpected error: no room for the reply");
    EXPECT_TRUE(later_job_ran);
}

}  // namespace
}  // namespace brivanta::platform
