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
    // Runs what is already queued, then joins.
    ~CommandThread();
    // The same, before the destructor; posts from then on are dropped.
    void finish();
    CommandThread(const CommandThread&) = delete;
    CommandThread& operator=(const CommandThread&) = delete;

    void post(std::function<void()> job);

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    std::thread m_worker;
};

}  // namespace brivanta::platform
