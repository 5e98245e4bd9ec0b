// Events from other threads while the page goes away, on a real GLib main
// context: deliveries reach the page in order while it is attached, none runs
// once it is detached (the view the page stands for is freed at that moment,
// so a late one is a use after free under AddressSanitizer), and calls waiting
// on the main context are released when it closes.

#include "platform/event_hub.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace brivanta::platform {
namespace {

// Iterates the default main context until `done`, for at most a minute
// (room for a busy machine; the wait only ever costs a failing test).
template <typename Done>
bool run_main_until(Done done) {
    const gint64 deadline = g_get_monotonic_time() + 60 * G_USEC_PER_SEC;
    while (!done() && g_get_monotonic_time() < deadline)
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
    return done();
}

void drain_main() {
    while (g_main_context_iteration(nullptr, FALSE)) {}
}

TEST(EventHub, ClosingThePageWhileOtherThreadsEmitDropsTheLateDeliveries) {
    drain_main();
    struct View {
        std::vector<std::string> scripts;
    };
    auto* view = new View;
    std::atomic<int> back_end_calls = 0;
    std::atomic<bool> stop = false;
    std::vector<std::thread> emitters;
    {
        MainContext main;
        CommandQueue commands;
        EventHub events(main, commands);
        events.attach_page([view](const std::string& script) { view->scripts.push_back(script); });
        std::int64_t id = events.listen_page("auth://session-ready", 7);
        events.listen("auth://session-ready", [&](std::string_view) { ++back_end_calls; });

        for (int t = 0; t < 3; ++t)
            emitters.emplace_back([&] {
                while (!stop) {
                    (void)events.emit("auth://session-ready", "{\"n\":1}");
                    g_usleep(50);
                }
            });
        EXPECT_TRUE(run_main_until([&] { return view->scripts.size() >= 200; }));
        EXPECT_EQ(view->scripts.empty() ? "" : view->scripts.front(),
                  "window.__brivanta__&&window.__brivanta__.__callback(7,{\"event\":"
                  "\"auth://session-ready\",\"id\":" +
                      std::to_string(id) + ",\"payload\":{\"n\":1}})");

        // The window closes: its view is destroyed on the main context while
        // the emitters go on; what is still queued must not reach it.
        events.detach_page();
        delete view;
        view = nullptr;
        const gint64 until = g_get_monotonic_time() + 300 * 1000;
        run_main_until([&] { return g_get_monotonic_time() > until; });

        // The main loop ends, then the threads stop.
        main.close();
        stop = true;
        for (std::thread& emitter : emitters) emitter.join();
    }
    drain_main();
    EXPECT_GT(back_end_calls.load(), 0);
}

TEST(MainContext, CallsRunOnTheMainContextAndAreReleasedWhenItCloses) {
    drain_main();
    MainContext main;
    std::thread::id ran_on;
    Status answered = fail("not answered");
    std::thread caller([&] {
        answered = main.call([&]() -> Status {
            ran_on = std::this_thread::get_id();
            return fail("cannot show notification: x");
        });
    });
    ASSERT_TRUE(run_main_until([&] { return ran_on != std::thread::id(); }));
    caller.join();
    EXPECT_EQ(ran_on, std::this_thread::get_id());
    ASSERT_FALSE(answered);
    EXPECT_EQ(answered.error(), "cannot show notification: x");

    // A call that the loop never serves ends when the context closes.
    Status late;
    std::atomic<bool> ran = false;
    std::thread waiting([&] {
        late = main.call([&]() -> Status {
            ran = true;
            return {};
        });
    });
    g_usleep(20000);
    main.close();
    waiting.join();
    drain_main();
    EXPECT_FALSE(ran);
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error(), "the main loop has ended");
}

}  // namespace
}  // namespace brivanta::platform
