#pragma once

// The window's close, one stage after another. The application owns it; the
// window's close button, the page (or an automation session) closing the
// view, and SIGTERM, SIGINT and SIGHUP all begin the same close:
//
//   running   The window is shown. A close begins: the window hides at once.
//   flushing  The page is asked to store every write it has started
//             (window.__brivantaFlushWrites) and answers once they are
//             stored. Limit: none while the page answers: a slow disk is
//             waited for, never given up on. A page that answers nothing for
//             `unresponsive_page_limit` (a script in an endless loop, a
//             stopped process) has its process ended, and the close goes on
//             without it; so does a close whose page process has gone. A
//             page that answers that writes were refused for good (a
//             read-only or full disk) gives the close up: the window shows
//             again (running) and the page names them and asks whether to
//             keep the window (its default) or close without them; the
//             latter closes again without flushing.
//
// A close begun by a signal (SIGTERM, SIGINT, SIGHUP) has nobody to ask: the
// writes the disk refused are named on stderr and the close goes on without
// them; and whatever it waits for, the program ends `signal_close_limit`
// after the first signal, saying on stderr what was not yet stored.
//
// WebKit tells a page that does not answer ("is-web-process-responsive")
// only after something it sent the page went unanswered, such as input; a
// hidden window is sent nothing. So while flushing, the page is asked a
// trivial script every `page_ping_interval`: a page is answering while it
// answers those and WebKit does not report it unresponsive.
//   draining  Account requests are cancelled, and every call still queued
//             runs, with the main loop running so that their answers still
//             reach the page: the network queue's first (cancelled, they end
//             at once, and may hand work to the disk queue), then the disk
//             queue's. Limit: none: a queued write is never dropped.
//   done      The window is destroyed, which ends the main loop.
//
// Main thread only.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace brivanta::platform {

class WindowClose {
public:
    enum class Stage { running, flushing, draining, done };

    // How long a closing page may answer nothing before its process is ended.
    static constexpr std::chrono::seconds unresponsive_page_limit{5};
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

    // The window and its view, once they exist.
    void attach(GtkWidget* window, WebKitWebView* view);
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
    void drain();
    void set_closing(bool closing);

    Steps m_steps;
    std::function<void(bool)> m_closing_changed;
    GtkWidget* m_window = nullptr;
    WebKitWebView* m_view = nullptr;
    Stage m_stage = Stage::running;
    guint m_ping_timer = 0;
    bool m_ping_out = false;
    // When the closing page last answered (monotonic microseconds).
    gint64 m_last_answer = 0;
    bool m_by_signal = false;
    guint m_signal_limit = 0;
};

}  // namespace brivanta::platform
