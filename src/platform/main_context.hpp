#pragma once

// Work handed from any thread to the GLib main context, where GTK, WebKit,
// libnotify and GIO launches run: none of them promises to work from another
// thread. Once closed (the main loop has ended), posted work is dropped and
// waiting calls fail, so that no thread waits on a loop that will not run
// again.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "common/result.hpp"

namespace brivanta::platform {

class MainContext {
public:
    MainContext();
    // Closes.
    ~MainContext();
    MainContext(const MainContext&) = delete;
    MainContext& operator=(const MainContext&) = delete;

    // Runs `job` on the main context: at once when called there, else soon.
    // Any thread.
    void post(std::function<void()> job);

    // Runs `job` on the main context and answers its outcome; fails with
    // "the main loop has ended" when the context closes before `job` ran.
    // Any thread.
    Status call(std::function<Status()> job);

    // Drops what is posted from now on and releases every waiting call. On
    // the main context.
    void close();

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool closed = false;
    };
    // Shared with every posted job, which may outlive this object.
    std::shared_ptr<State> m_state;
};

}  // namespace brivanta::platform
