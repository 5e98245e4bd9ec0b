#include "platform/desktop_app.hpp"

#include <gio/gio.h>

#include <chrono>
#include <memory>

#include "app/config.hpp"
#include "platform/desktop_services.hpp"

namespace brivanta::platform {

namespace {

// How long a launch's outcome is waited for before the call answers: a
// missing handler is known at once, while a handler the desktop starts over
// D-Bus may take long, and the disk queue must not wait for it.
constexpr std::chrono::milliseconds launch_answer_wait{1500};

std::filesystem::path with_identifier(const char* base) { return std::filesystem::path(base) / config::identifier; }

}  // namespace

// A page asks for its start-up's answers within moments of starting to load.
constexpr auto startup_answers_fresh_for = std::chrono::seconds(30);

DesktopApp::DesktopApp(const Wiring& wiring)
    : m_wiring(wiring), m_commands_table(wiring.commands),
      m_ahead(
          wiring.startup_calls, wiring.write_count ? wiring.write_count : [] { return std::uint64_t{0}; },
          startup_answers_fresh_for) {}

CommandQueue& DesktopApp::queue_for(std::string_view name) {
    switch (m_commands_table.queue_of(name)) {
    case commands::Queue::account: return m_account_queue;
    case commands::Queue::outside_host: return m_outside_host_queue;
    case commands::Queue::disk: break;
    }
    return m_disk_queue;
}

void DesktopApp::cancel_network_work() {
    if (m_wiring.cancel_network) m_wiring.cancel_network();
}

void DesktopApp::drain_queues(std::function<void()> then) {
    // The network queues first: their calls end at once now, and one of them
    // may still hand a job to the disk queue (an event's back-end listener).
    m_account_queue.close([this, then = std::move(then)]() mutable {
        m_outside_host_queue.close([this, then = std::move(then)]() mutable {
            m_disk_queue.close([this, then = std::move(then)]() mutable { m_main.post(std::move(then)); });
        });
    });
}

void DesktopApp::run_startup_ahead() {
    m_disk_queue.post([this] {
        m_ahead.run([this](std::string_view name, std::string_view args) {
            return route_call(commands(), name, args, *this, *this);
        });
    });
}

DesktopApp::~DesktopApp() {
    if (m_view) g_signal_handlers_disconnect_by_data(m_view, this);
    m_main.close();
    cancel_network_work();
    // GLib runs a callback handed to a main context that no thread holds at
    // once, on the thread that hands it over; held here, the context keeps
    // anything a queue's last job hands over queued, never to run.
    const bool held = g_main_context_acquire(nullptr);
    m_account_queue.stop();
    m_outside_host_queue.stop();
    m_disk_queue.stop();
    if (held) g_main_context_release(nullptr);
    // Stops what the subsystems run beside the queues (the sign-in's thread,
    // which may still emit: its events are dropped).
    if (m_wiring.after_queues) m_wiring.after_queues();
}

void DesktopApp::attach_view(WebKitWebView* view) {
    m_view = view;
    m_events.attach_page([view](const std::string& script) {
        webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
    });
    g_signal_connect(view, "destroy", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                         auto& app = *static_cast<DesktopApp*>(data);
                         app.m_view = nullptr;
                         app.m_events.detach_page();
                     }),
                     this);
}

Status DesktopApp::emit_raw(std::string_view event, std::string payload_json) {
    return m_events.emit(event, std::move(payload_json));
}

void DesktopApp::listen(std::string_view event, Listener listener) { m_events.listen(event, std::move(listener)); }

std::int64_t DesktopApp::listen(std::string_view event, std::int64_t handler) {
    return m_events.listen_page(event, handler);
}

void DesktopApp::unlisten(std::string_view event, std::int64_t event_id) { m_events.unlisten_page(event, event_id); }

Result<std::filesystem::path> DesktopApp::app_config_dir() const { return with_identifier(g_get_user_config_dir()); }

Result<std::filesystem::path> DesktopApp::app_data_dir() const { return with_identifier(g_get_user_data_dir()); }

// Linux keeps no separate local (non-roaming) data folder; the data folder
// serves for both.
Result<std::filesystem::path> DesktopApp::app_local_data_dir() const { return with_identifier(g_get_user_data_dir()); }

Status DesktopApp::open_url(std::string_view url) {
    return launch_default_handler(m_main, std::string(url), launch_answer_wait);
}

Status DesktopApp::open_folder(const std::filesystem::path& folder) {
    g_autoptr(GError) error = nullptr;
    char* uri = g_filename_to_uri(folder.c_str(), nullptr, &error);
    if (!uri) {
        std::string message = error ? error->message : "unknown error";
        return fail("cannot open folder '" + folder.string() + "': " + message);
    }
    std::string text(uri);
    g_free(uri);
    return launch_default_handler(m_main, std::move(text), launch_answer_wait);
}

std::string DesktopApp::version() const { return std::string(config::version); }

std::optional<bool> DesktopApp::notification_permission_granted() { return m_notifications_ready.load(); }

bool DesktopApp::request_notification_permission() { return m_notifications_ready.load(); }

Status DesktopApp::notify(std::string_view title, std::string_view body) {
    if (!m_notifications_ready) return fail("notifications are not available");
    // The summary is plain text to every notification server; the body may be
    // read as markup, so the user's text is escaped there.
    char* escaped = g_markup_escape_text(body.data(), static_cast<gssize>(body.size()));
    std::string body_markup(escaped);
    g_free(escaped);
    // The service's answer is not waited for: a stalled notification service
    // must hold neither this call nor the window. A failure is logged.
    show_notification(m_main, std::string(config::product_name), std::string(title), std::move(body_markup));
    return {};
}

}  // namespace brivanta::platform
