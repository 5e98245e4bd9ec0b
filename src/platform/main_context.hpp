#pragma once

// Work handed from any thread to the GLib main context, where GTK, WebKit,
// libnotify and GIO launches run: none of them promises to work from another
// thread. This is the one road to the main thread: every reply, event and
// facility call of another thread takes it. Once closed (the main loop has
// ended), posted work is dropped and waiting calls fail, so that no thread
// waits on a loop that will not run again.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "common/result.hpp"

namespace brivanta::platform {

class MainContext {
public:
    // On the main thread: the thread that iterates the default main context.
    MainContext();
    // Closes.
    ~MainContext();
    MainContext(const MainContext&) = delete;
    MainContext& operator=(const MainContext&) = delete;

    // Runs `job` on the main thread: at once when called there, else once the
    // main loop comes round to it. Any thread.
    void post(std::function<void()> job);

    // Runs `job` on the main thread and answers its outcome; fails with "the
    // main loop has ended" when the context closes before `job` ran. Called
    // on the main thread it runs `job` at once: waiting there for the loop
    // would wait for ever. Any thread.
    Status call(std::function<Status()> job);

    // Drops what is posted from now on and releases every waiting call. On
    // the main thread.
    void close();

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool closed = false;
    };
    bool on_main_thread() const { return std::this_thread::get_id() == m_main_thread; }

    const std::thread::id m_main_thread;
    // Shared with every posted job, which may outlive this object.
    std::shared_ptr<State> m_state;
};

}  // namespace brivanta::platform
