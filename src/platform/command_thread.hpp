#pragma once

// A thread that runs command bodies. The calls of one queue are taken in the
// order they arrive and run one after another, so its bodies never overlap and
// keep their order, while the window stays responsive during a long body. The
// application has two: the disk queue (catalog, reminders, preferences) and
// the network queue (the account), so that the one never waits for the other.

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

    // Any thread. Dropped once stopping has begun.
    void post(std::function<void()> job);

    // Takes no more jobs, runs every job already queued, in order, and joins:
    // a write the page asked for before the window closed is never dropped.
    // Jobs that need the network should have been cancelled first, so that
    // they end at once.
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
