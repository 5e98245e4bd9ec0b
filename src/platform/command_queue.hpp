#pragma once

// A queue of command bodies with a thread of its own. The calls of one queue
// are taken in the order they arrive and run one after another, so its bodies
// never overlap and keep their order, while the window stays responsive during
// a long body. The application has one for each thing its bodies wait for:
// the disk queue (catalog, reminders, preferences), the account queue (the
// account service) and the outside-host queue (pictures from other hosts), so
// that none waits for another.
//
// A job that throws is logged and the queue goes on: one failing call must not
// end the program and drop the writes queued behind it.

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

    // Any thread. Dropped once closing has begun.
    void post(std::function<void()> job);

    // Takes no more jobs, runs every job already queued, in order, then
    // `after_last` on the queue's thread, and the thread ends: a write the
    // page asked for before the window closed is never dropped. Returns at
    // once; any thread. Only the first call's `after_last` runs. Jobs that
    // need the network should have been cancelled first, so that they end at
    // once.
    void close(std::function<void()> after_last);

    // Closes and waits for the thread to end.
    void stop();

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    std::function<void()> m_after_last;
    bool m_closing = false;
    std::thread m_worker;
};

}  // namespace brivanta::platform
