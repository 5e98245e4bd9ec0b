#pragma once

// The one thread that runs command bodies. The page's calls are queued in the
// order they arrive and run one after another, so bodies never overlap and
// keep their order, while the window stays responsive during a long body.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace brivanta::platform {

class CommandThread {
public:
    CommandThread();
    // Stops.
    ~CommandThread();
    CommandThread(const CommandThread&) = delete;
    CommandThread& operator=(const CommandThread&) = delete;

    // Any thread. Dropped once stopped.
    void post(std::function<void()> job);

    // Lets the running job finish, drops the queued ones and joins: once the
    // main loop has ended, no call of the page is left to answer.
    void stop();

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    std::thread m_worker;
};

}  // namespace brivanta::platform
