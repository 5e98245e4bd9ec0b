#pragma once

// A queue of command bodies with a thread of its own. The calls of one queue
// are taken in the order they arrive and run one after another, so its bodies
// never overlap and keep their order, while the window stays responsive during
// a long body. The application has one for each thing its bodies wait for:
// the disk queue (catalog, reminders, preferences) and the account queue (the
// account service), so that the one never waits for the other.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace brivanta::platform {

class CommandQueue {
public:
    CommandQueue();
    // Stops.
    ~CommandQueue();
    CommandQueue(const CommandQueue&) = delete;
    CommandQueue& operator=(const CommandQueue&) = delete;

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
