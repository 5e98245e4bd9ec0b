#include "platform/window_close.hpp"

#include <unistd.h>

#include <cstdio>

#include "common/json.hpp"
#include "platform/process_progress.hpp"

namespace brivanta::platform {

namespace {

// The page's flush: true once every write is stored; when some were refused
// for good, the JSON text of a list of lines that name them (a few, each
// cut short). A page without the function has nothing to store, and any
// answer but an explicit refusal counts as stored. The older name of the
// function is still called where the page has only that one.
constexpr const char* flush_script = R"(
const flush = typeof window.__brivantaFlushWrites === 'function' ? window.__brivantaFlushWrites
  : typeof window.__brivantaFlushSaves === 'function' ? window.__brivantaFlushSaves : null;
if (!flush) return true;
const outcome = await flush();
if (outcome === null || typeof outcome !== 'object' || outcome.stored !== false) return true;
const lines = Array.isArray(outcome.notStored) ? outcome.notStored.filter((line) => typeof line === 'string') : [];
return JSON.stringify(lines.slice(0, 20).map((line) => line.slice(0, 300)));
)";

// The user's word on a close that met refused writes: "close" or "keep".
// A page without the question keeps the window.
constexpr const char* choice_script = R"(
return typeof window.__brivantaChooseClose === 'function' ? await window.__brivantaChooseClose() : 'keep';
)";

constexpr std::size_t not_stored_lines_limit = 20;
constexpr std::size_t not_stored_line_bytes = 300;

// The lines of the page's refusal, as far as they read as the script writes
// them; one plain line stands in for any that do not.
std::vector<std::string> not_stored_lines(JSCValue* value) {
    std::vector<std::string> lines;
    if (value && jsc_value_is_string(value)) {
        char* text = jsc_value_to_string(value);
        auto read = json::parse(text ? text : "");
        g_free(text);
        if (read && read->is_array())
            for (const json::Value& line : read->as_array())
                if (line.is_string() && lines.size() < not_stored_lines_limit)
                    lines.push_back(line.as_string().substr(0, not_stored_line_bytes));
    }
    if (lines.empty()) lines.emplace_back("changes the disk refused to store");
    return lines;
}

void report_not_stored(const char* heading, const std::vector<std::string>& lines) {
    std::fprintf(stderr, "brivanta: %s\n", heading);
    for (const std::string& line : lines) std::fprintf(stderr, "  %s\n", line.c_str());
    std::fflush(stderr);
}

// The name WebKit's page processes run under, as the system keeps it.
constexpr std::string_view page_process_name = "WebKitWebProces";

gint64 microseconds(std::chrono::seconds span) { return std::chrono::microseconds(span).count(); }

}  // namespace

WindowClose::~WindowClose() {
    stop_watching();
    if (m_signal_limit) g_source_remove(m_signal_limit);
}

void WindowClose::attach(Page page) {
    GtkWidget* window = page.window;
    WebKitWebView* view = page.view;
    m_window = window;
    m_view = view;
    m_reload_url = std::move(page.reload_url);
    m_ended_at_close = std::move(page.ended_at_close);
    m_reloads_spent = std::move(page.reloads_spent);
    g_signal_connect(
        window, "destroy",
        G_CALLBACK(+[](GtkWidget*, gpointer data) { static_cast<WindowClose*>(data)->m_window = nullptr; }), this);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
    g_signal_connect(view, "destroy", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                         auto& close = *static_cast<WindowClose*>(data);
                         close.stop_watching();
                         close.m_view = nullptr;
                     }),
                     this);
}

void WindowClose::set_closing(bool closing) {
    if (m_closing_changed) m_closing_changed(closing);
}

void WindowClose::begin() {
    if (m_stage != Stage::running || !m_window) return;
    m_stage = Stage::flushing;
    gtk_widget_hide(m_window);
    set_closing(true);
    if (!m_view || m_page_gone) {
        drain();
        return;
    }
    watch_page();
    webkit_web_view_call_async_javascript_function(m_view, flush_script, -1, nullptr, nullptr, nullptr, nullptr,
                                                   on_flushed, this);
}

void WindowClose::begin_by_signal() {
    if (!m_by_signal) {
        m_by_signal = true;
        m_signal_limit = g_timeout_add_seconds(static_cast<guint>(signal_close_limit.count()), on_signal_limit, this);
    }
    // A window brought back by refused writes (its question open) closes now.
    begin();
}

// The session is ending: the program ends now, whatever the close still
// waits for; what that is, is said first.
gboolean WindowClose::on_signal_limit(gpointer data) {
    auto& close = *static_cast<WindowClose*>(data);
    close.m_signal_limit = 0;
    if (close.m_stage == Stage::done) return G_SOURCE_REMOVE;
    report_not_stored(close.m_stage == Stage::draining
                          ? "ends on a signal before every queued write has run; not stored:"
                          : "ends on a signal before the window has stored its changes; not stored:",
                      {close.m_stage == Stage::draining ? "the writes still queued (each is stored whole or not at all)"
                                                        : "the changes the window had not yet stored"});
    // Nothing may wait now: a queued write that is still running is rolled
    // back by the disk's own journal.
    _exit(1);
}

void WindowClose::on_flushed(GObject* source, GAsyncResult* result, gpointer data) {
    auto& close = *static_cast<WindowClose*>(data);
    g_autoptr(GError) error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    const bool refused =
        value && (jsc_value_is_string(value) || (jsc_value_is_boolean(value) && !jsc_value_to_boolean(value)));
    std::vector<std::string> not_stored = refused ? not_stored_lines(value) : std::vector<std::string>{};
    if (value) g_object_unref(value);
    if (close.m_stage != Stage::flushing) return;
    if (error) g_warning("storing the page's writes before the window closes failed: %s", error->message);
    if (refused)
        close.give_up(std::move(not_stored));
    else
        close.drain();
}

// A write the disk refuses for good is dropped only by the user's choice: the
// window comes back and the page asks. A signal's close has nobody to ask: it
// names them on stderr and goes on without them.
void WindowClose::give_up(std::vector<std::string> not_stored) {
    stop_watching();
    if (m_by_signal) {
        report_not_stored("closes on a signal without what the disk refused to store:", not_stored);
        drain();
        return;
    }
    m_stage = Stage::running;
    set_closing(false);
    gtk_widget_show(m_window);
    gtk_window_present(GTK_WINDOW(m_window));
    if (m_view)
        webkit_web_view_call_async_javascript_function(m_view, choice_script, -1, nullptr, nullptr, nullptr, nullptr,
                                                       on_choice, this);
}

void WindowClose::on_choice(GObject* source, GAsyncResult* result, gpointer data) {
    auto& close = *static_cast<WindowClose*>(data);
    g_autoptr(GError) error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    bool chose_close = false;
    if (value && jsc_value_is_string(value)) {
        char* text = jsc_value_to_string(value);
        chose_close = text && std::string_view(text) == "close";
        g_free(text);
    }
    if (value) g_object_unref(value);
    // A page that went, or an answer that reads otherwise, keeps the window.
    if (chose_close && close.m_stage == Stage::running) close.close_without_writes();
}

// The user chose to close without the writes the disk refused: the page was
// flushed already, and what it still holds is what it was told to drop.
void WindowClose::close_without_writes() {
    if (m_stage != Stage::running || !m_window) return;
    m_stage = Stage::flushing;
    gtk_widget_hide(m_window);
    set_closing(true);
    drain();
}

void WindowClose::watch_page() {
    const gint64 now = g_get_monotonic_time();
    m_last_answer = now;
    m_last_progress = now;
    m_seemed_hung = false;
    m_ping_out = false;
    read_progress();
    // Below the priority at which WebKit hands over what the page sent, so
    // that an answer already received counts before the page is judged.
    if (!m_ping_timer)
        m_ping_timer = g_timeout_add_full(G_PRIORITY_LOW, static_cast<guint>(page_ping_interval.count()) * 1000,
                                          on_ping_time, this, nullptr);
}

void WindowClose::stop_watching() {
    if (m_ping_timer) g_source_remove(m_ping_timer);
    m_ping_timer = 0;
}

void WindowClose::page_answered() {
    if (m_view && webkit_web_view_get_is_web_process_responsive(m_view)) m_last_answer = g_get_monotonic_time();
}

void WindowClose::read_progress() {
    const ProcessesState state = read_descendants_named(static_cast<int>(getpid()), page_process_name);
    m_process_known = state.found > 0;
    m_process_halted = state.all_halted();
    if (m_process_known && !m_process_halted && state.cpu_ticks != m_cpu_ticks) {
        // The first reading only sets the mark: progress is a change.
        if (m_cpu_ticks != 0) m_last_progress = g_get_monotonic_time();
        m_cpu_ticks = state.cpu_ticks;
    }
}

// A page that still answers is never hung. One that does not is hung after
// the short limit when its process is stopped, gone or idle (or cannot be
// found), and after the long one while its process keeps working.
bool WindowClose::seems_hung(gint64 now) const {
    return now - m_last_answer >= microseconds(process_working(now) ? busy_page_limit : stopped_page_limit);
}

bool WindowClose::process_working(gint64 now) const {
    return m_process_known && !m_process_halted && now - m_last_progress < microseconds(stopped_page_limit);
}

gboolean WindowClose::on_ping_time(gpointer data) {
    auto& close = *static_cast<WindowClose*>(data);
    if (close.m_stage != Stage::flushing || !close.m_view) {
        close.m_ping_timer = 0;
        return G_SOURCE_REMOVE;
    }
    close.read_progress();
    const bool hung = close.seems_hung(g_get_monotonic_time());
    // Ended only when the check a ping earlier agreed: the probe sent then
    // has had its time to come back.
    if (hung && close.m_seemed_hung) {
        close.m_ping_timer = 0;
        close.end_page();
        return G_SOURCE_REMOVE;
    }
    close.m_seemed_hung = hung;
    if (!close.m_ping_out) {
        close.m_ping_out = true;
        webkit_web_view_evaluate_javascript(close.m_view, "0", -1, nullptr, nullptr, nullptr, on_ping_answered, data);
    }
    return G_SOURCE_CONTINUE;
}

void WindowClose::end_page() {
    const gint64 now = g_get_monotonic_time();
    g_warning("the page has answered nothing for %lld s as the window closes and its process %s: it is ended, and "
              "its last changes may be missing",
              static_cast<long long>((now - m_last_answer) / G_USEC_PER_SEC),
              !m_process_known       ? "cannot be found"
              : m_process_halted     ? "is stopped"
              : process_working(now) ? "works on without answering"
                                     : "does no work");
    if (m_ended_at_close) m_ended_at_close();
    webkit_web_view_terminate_web_process(m_view);
    drain();
}

void WindowClose::on_ping_answered(GObject* source, GAsyncResult* result, gpointer data) {
    auto& close = *static_cast<WindowClose*>(data);
    g_autoptr(GError) error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (value) g_object_unref(value);
    close.m_ping_out = false;
    if (!error && close.m_stage == Stage::flushing) close.page_answered();
}

// The one handler of the page process's end that decides anything. During a
// close nothing is left to flush. While the window is open the page would
// stay blank: it loads again, its catalog read back from the disk (every
// write it had sent still runs before that read), and the query tells it to
// say once what happened; a page that keeps ending is not loaded again.
void WindowClose::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto& close = *static_cast<WindowClose*>(data);
    switch (close.m_stage) {
    case Stage::flushing: close.drain(); return;
    case Stage::running:
        g_warning("the page's process ended (%s)", reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "out of memory"
                                                   : reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API   ? "ended"
                                                                                                      : "crashed");
        close.reload_page();
        return;
    case Stage::draining:
    case Stage::done: return;
    }
}

void WindowClose::reload_page() {
    if (!m_view || m_reload_url.empty()) return;
    if (m_reloads.take(ReloadBudget::Clock::now())) {
        webkit_web_view_load_uri(m_view, m_reload_url.c_str());
        return;
    }
    g_warning("the page's process ended %d times within %lld s: the page is not loaded again",
              ReloadBudget::reloads_per_span + 1, static_cast<long long>(ReloadBudget::span.count()));
    m_page_gone = true;
    if (m_reloads_spent) m_reloads_spent();
}

void WindowClose::drain() {
    if (m_stage != Stage::flushing) return;
    stop_watching();
    m_stage = Stage::draining;
    if (m_steps.cancel_network) m_steps.cancel_network();
    m_steps.drain_queues([this] {
        m_stage = Stage::done;
        if (m_window) gtk_widget_destroy(m_window);
    });
}

}  // namespace brivanta::platform
