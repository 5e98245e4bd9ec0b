#include "platform/command_queue.hpp"

#include "commands/unexpected_error.hpp"

namespace brivanta::platform {

namespace {

// A job answers its own call whatever its work throws (page_channel.cpp,
// posted_call.cpp); what still escapes is logged, and the queue goes on.
void run_guarded(const std::function<void()>& job) { commands::run_logging_throws("a queued call", job); }

}  // namespace

CommandQueue::CommandQueue() : m_worker([this] { run(); }) {}

CommandQueue::~CommandQueue() { stop(); }

void CommandQueue::post(std::function<void()> job) {
    {
        std::lock_guard lock(m_mutex);
        if (m_closing) return;
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void CommandQueue::close(std::function<void()> after_last) {
    {
        std::lock_guard lock(m_mutex);
        if (m_closing) return;
        m_closing = true;
        m_after_last = std::move(after_last);
    }
    m_wake.notify_one();
}

void CommandQueue::stop() {
    close(nullptr);
    if (m_worker.joinable() && m_worker.get_id() != std::this_thread::get_id()) m_worker.join();
}

void CommandQueue::run() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_closing || !m_jobs.empty(); });
            // Closing ends the thread only once the queue is empty.
            if (m_jobs.empty()) {
                job = std::move(m_after_last);
                m_after_last = nullptr;
                lock.unlock();
                if (job) run_guarded(job);
                return;
            }
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        run_guarded(job);
    }
}

}  // namespace brivanta::platform
