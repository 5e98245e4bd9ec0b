#include "platform/main_context.hpp"

#include <glib.h>

#include <string>

#include "commands/unexpected_error.hpp"

namespace brivanta::platform {

namespace {

// A job that throws must not unwind through the main loop; one whose outcome
// is awaited answers the exception as its failure, so that its caller is not
// left waiting.
Status run_call(const std::function<Status()>& job) {
    return commands::answer_or_reject("a call on the main thread", job,
                                      [](std::string text) -> Status { return fail(std::move(text)); });
}

}  // namespace

MainContext::MainContext() : m_main_thread(std::this_thread::get_id()), m_state(std::make_shared<State>()) {}

MainContext::~MainContext() { close(); }

void MainContext::post(std::function<void()> job) {
    struct Posted {
        std::shared_ptr<State> state;
        std::function<void()> job;
    };
    // The closed flag is written and read on the main context only, so a job
    // that saw it clear runs before any close.
    auto run = [](gpointer data) -> gboolean {
        auto& posted = *static_cast<Posted*>(data);
        {
            std::lock_guard lock(posted.state->mutex);
            if (posted.state->closed) return G_SOURCE_REMOVE;
        }
        commands::run_logging_throws("a job on the main thread", posted.job);
        return G_SOURCE_REMOVE;
    };
    auto* posted = new Posted{m_state, std::move(job)};
    if (on_main_thread()) {
        run(posted);
        delete posted;
        return;
    }
    // Queued even when this thread could take the context for a moment (as
    // g_main_context_invoke would, before the loop starts or after it ends):
    // the job must run on the main thread, and is released there too.
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, run, posted, [](gpointer data) { delete static_cast<Posted*>(data); });
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
}

Status MainContext::call(std::function<Status()> job) {
    if (on_main_thread()) {
        {
            std::lock_guard lock(m_state->mutex);
            if (m_state->closed) return fail("the main loop has ended");
        }
        return run_call(job);
    }
    struct Outcome {
        bool done = false;
        Status status;
    };
    auto outcome = std::make_shared<Outcome>();
    post([state = m_state, outcome, job = std::move(job)] {
        Status status = run_call(job);
        std::lock_guard lock(state->mutex);
        outcome->status = std::move(status);
        outcome->done = true;
        state->changed.notify_all();
    });
    std::unique_lock lock(m_state->mutex);
    m_state->changed.wait(lock, [&] { return outcome->done || m_state->closed; });
    if (outcome->done) return std::move(outcome->status);
    return fail("the main loop has ended");
}

void MainContext::close() {
    std::lock_guard lock(m_state->mutex);
    m_state->closed = true;
    m_state->changed.notify_all();
}

}  // namespace brivanta::platform
