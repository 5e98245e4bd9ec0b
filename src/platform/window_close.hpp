#pragma once

// The window's close, one stage after another. The application owns it; the
// window's close button, the page (or an automation session) closing the
// view, and SIGTERM, SIGINT and SIGHUP all begin the same close:
//
//   running   The window is shown. A close begins: the window hides at once.
//   flushing  The page is asked to store every write it has started
//             (window.__brivantaFlushWrites) and answers once they are
//             stored. Limit: none while the page works: a slow disk and a
//             busy page are waited for, never given up on. A page that
//             makes no progress has its process ended, and the close goes
//             on without it (the next start says the last changes may be
//             missing); so does a close whose page process has gone. A page
//             that answers that writes were refused for good (a read-only or
//             full disk) gives the close up: the window shows again
//             (running) and the page names them and asks whether to keep the
//             window (its default) or close without them; the latter closes
//             again without flushing.
//
// A close begun by a signal (SIGTERM, SIGINT, SIGHUP) has nobody to ask: the
// writes the disk refused are named on stderr and the close goes on without
// them; and whatever it waits for, the program ends `signal_close_limit`
// after the first signal, saying on stderr what was not yet stored.
//
// Progress is what ends a page, never one deadline. WebKit tells a page that
// does not answer ("is-web-process-responsive") only after something it sent
// the page went unanswered, such as input; a hidden window is sent nothing.
// So while flushing, the page is asked a trivial script every
// `page_ping_interval`, and the CPU time of its process is read. A page
// answers between its pieces of work, however long each is: one that
// answers nothing for `stopped_page_limit` while its process uses no CPU
// time (stopped, gone, or waiting on nothing that comes) is ended; one whose
// process keeps using CPU time without answering (a script in an endless
// loop) is ended after `busy_page_limit`. The decision is taken at a low
// priority, after any answer WebKit has already received is read, and only
// when two checks a ping apart agree.
//   draining  Account requests are cancelled, and every call still queued
//             runs, with the main loop running so that their answers still
//             reach the page: the network queue's first (cancelled, they end
//             at once, and may hand work to the disk queue), then the disk
//             queue's. Limit: none: a queued write is never dropped.
//   done      The window is destroyed, which ends the main loop.
//
// The close also owns the end of the page's process outside a close: the
// page loads again (a few times a minute at most, after which the window
// says what happened and where the catalog is).
//
// Main thread only.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/reload_budget.hpp"

namespace brivanta::platform {

class WindowClose {
public:
    enum class Stage { running, flushing, draining, done };

    // How long a closing page may answer nothing before its process is
    // ended: one whose process uses no CPU time, and one whose process does.
    static constexpr std::chrono::seconds stopped_page_limit{5};
    static constexpr std::chrono::seconds busy_page_limit{60};
    static constexpr std::chrono::seconds page_ping_interval{1};
    // How long after a signal the program ends, whatever its close still waits for.
    static constexpr std::chrono::seconds signal_close_limit{30};

    struct Steps {
        // As draining begins: from now on no network work holds the program.
        std::function<void()> cancel_network;
        // Closes both queues; `then` runs on the main thread once every call
        // queued on them has run.
        std::function<void(std::function<void()> then)> drain_queues;
    };

    explicit WindowClose(Steps steps) : m_steps(std::move(steps)) {}
    ~WindowClose();
    WindowClose(const WindowClose&) = delete;
    WindowClose& operator=(const WindowClose&) = delete;

    struct Page {
        GtkWidget* window = nullptr;
        WebKitWebView* view = nullptr;
        // Loaded after the page's process ended outside a close.
        std::string reload_url;
        // The close had to end the page's process: the next start says so.
        std::function<void()> ended_at_close;
        // The page's process ended more often than the reload budget allows:
        // the window says so; the close is begun from there.
        std::function<void()> reloads_spent;
    };

    // The window and its view, once they exist.
    void attach(Page page);
    // Called with true as a close begins, with false when it is given up.
    void on_closing_changed(std::function<void(bool closing)> listener) { m_closing_changed = std::move(listener); }

    // Begins the close; ignored once one has begun.
    void begin();
    // Begins the close for a signal, or turns the close under way into one.
    void begin_by_signal();
    Stage stage() const { return m_stage; }

private:
    static void on_flushed(GObject* source, GAsyncResult* result, gpointer data);
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data);
    static gboolean on_ping_time(gpointer data);
    static void on_ping_answered(GObject* source, GAsyncResult* result, gpointer data);
    void watch_page();
    void stop_watching();
    void page_answered();
    void give_up(std::vector<std::string> not_stored);
    static void on_choice(GObject* source, GAsyncResult* result, gpointer data);
    static gboolean on_signal_limit(gpointer data);
    void close_without_writes();
    void read_progress();
    bool seems_hung(gint64 now) const;
    bool process_working(gint64 now) const;
    void end_page();
    void reload_page();
    void drain();
    void set_closing(bool closing);

    Steps m_steps;
    std::function<void(bool)> m_closing_changed;
    GtkWidget* m_window = nullptr;
    WebKitWebView* m_view = nullptr;
    std::string m_reload_url;
    std::function<void()> m_ended_at_close;
    std::function<void()> m_reloads_spent;
    ReloadBudget m_reloads;
    // The page's process ended and is not loaded again.
    bool m_page_gone = false;
    Stage m_stage = Stage::running;
    guint m_ping_timer = 0;
    bool m_ping_out = false;
    // When the closing page last answered, and when its process last used
    // CPU time (monotonic microseconds).
    gint64 m_last_answer = 0;
    bool m_by_signal = false;
    guint m_signal_limit = 0;
    gint64 m_last_progress = 0;
    std::uint64_t m_cpu_ticks = 0;
    // Whether its process can be found, and whether it is stopped or ended.
    bool m_process_known = false;
    bool m_process_halted = false;
    // The previous check found the page hung too.
    bool m_seemed_hung = false;
};

}  // namespace brivanta::platform
