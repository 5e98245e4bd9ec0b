#include "platform/window_close.hpp"

namespace brivanta::platform {

namespace {

// The page's flush: true once every write is stored, false when one was
// refused for good. A page without the function has nothing to store, and
// any answer but an explicit refusal counts as stored. The older name of the
// function is still called where the page has only that one.
constexpr const char* flush_script = R"(
const flush = typeof window.__brivantaFlushWrites === 'function' ? window.__brivantaFlushWrites
  : typeof window.__brivantaFlushSaves === 'function' ? window.__brivantaFlushSaves : null;
if (!flush) return true;
const outcome = await flush();
return !(outcome !== null && typeof outcome === 'object' && outcome.stored === false);
)";

}  // namespace

WindowClose::~WindowClose() { stop_watching(); }

void WindowClose::attach(GtkWidget* window, WebKitWebView* view) {
    m_window = window;
    m_view = view;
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
    if (!m_view) {
        drain();
        return;
    }
    watch_page();
    webkit_web_view_call_async_javascript_function(m_view, flush_script, -1, nullptr, nullptr, nullptr, nullptr,
                                                   on_flushed, this);
}

void WindowClose::on_flushed(GObject* source, GAsyncResult* result, gpointer data) {
    auto& close = *static_cast<WindowClose*>(data);
    g_autoptr(GError) error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    const bool refused = value && jsc_value_is_boolean(value) && !jsc_value_to_boolean(value);
    if (value) g_object_unref(value);
    if (close.m_stage != Stage::flushing) return;
    if (error) g_warning("storing the page's writes before the window closes failed: %s", error->message);
    if (refused)
        close.give_up();
    else
        close.drain();
}

// A write the disk refuses for good is not dropped by a close: the window
// comes back with the page's word on it.
void WindowClose::give_up() {
    stop_watching();
    m_stage = Stage::running;
    set_closing(false);
    gtk_widget_show(m_window);
    gtk_window_present(GTK_WINDOW(m_window));
}

void WindowClose::watch_page() {
    m_last_answer = g_get_monotonic_time();
    m_ping_out = false;
    if (!m_ping_timer)
        m_ping_timer = g_timeout_add_seconds(static_cast<guint>(page_ping_interval.count()), on_ping_time, this);
}

void WindowClose::stop_watching() {
    if (m_ping_timer) g_source_remove(m_ping_timer);
    m_ping_timer = 0;
}

void WindowClose::page_answered() {
    if (m_view && webkit_web_view_get_is_web_process_responsive(m_view)) m_last_answer = g_get_monotonic_time();
}

gboolean WindowClose::on_ping_time(gpointer data) {
    auto& close = *static_cast<WindowClose*>(data);
    if (close.m_stage != Stage::flushing || !close.m_view) {
        close.m_ping_timer = 0;
        return G_SOURCE_REMOVE;
    }
    const auto silent = std::chrono::microseconds(g_get_monotonic_time() - close.m_last_answer);
    if (silent >= unresponsive_page_limit) {
        close.m_ping_timer = 0;
        g_warning("the page has answered nothing for %lld s as the window closes: its process is ended",
                  static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(silent).count()));
        webkit_web_view_terminate_web_process(close.m_view);
        close.drain();
        return G_SOURCE_REMOVE;
    }
    if (!close.m_ping_out) {
        close.m_ping_out = true;
        webkit_web_view_evaluate_javascript(close.m_view, "0", -1, nullptr, nullptr, nullptr, on_ping_answered, data);
    }
    return G_SOURCE_CONTINUE;
}

void WindowClose::on_ping_answered(GObject* source, GAsyncResult* result, gpointer data) {
    auto& close = *static_cast<WindowClose*>(data);
    g_autoptr(GError) error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (value) g_object_unref(value);
    close.m_ping_out = false;
    if (!error && close.m_stage == Stage::flushing) close.page_answered();
}

// The page's process is gone: nothing is left to flush.
void WindowClose::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
    auto& close = *static_cast<WindowClose*>(data);
    if (close.m_stage == Stage::flushing) close.drain();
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
