#include "platform/desktop_app.hpp"

#include <gio/gio.h>
#include <libnotify/notify.h>

#include <algorithm>
#include <memory>

#include "app/config.hpp"
#include "common/json.hpp"
#include "platform/gobject_ptr.hpp"

namespace brivanta::platform {

namespace {

// Runs `script` in the page, on the GTK main thread.
void evaluate_in_page(WebKitWebView* view, std::string script) {
    struct Job {
        GObjectPtr<WebKitWebView> view;
        std::string script;
    };
    auto* job = new Job{GObjectPtr<WebKitWebView>::retain(view), std::move(script)};
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* job = static_cast<Job*>(data);
            webkit_web_view_evaluate_javascript(job->view.get(), job->script.data(),
                                                static_cast<gssize>(job->script.size()), nullptr, nullptr, nullptr,
                                                nullptr, nullptr);
            return G_SOURCE_REMOVE;
        },
        job, [](gpointer data) { delete static_cast<Job*>(data); });
}

Status launch_default(const std::string& uri) {
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return {};
    std::string message = error ? error->message : "unknown error";
    g_clear_error(&error);
    return fail("cannot open '" + uri + "': " + message);
}

std::filesystem::path with_identifier(const char* base) {
    return std::filesystem::path(base) / config::identifier;
}

}  // namespace

DesktopApp::~DesktopApp() {
    m_commands.finish();
    std::shared_ptr<CallbackServer> pending;
    {
        std::lock_guard lock(m_slot.mutex);
        pending = std::move(m_slot.server);
    }
    pending.reset();
}

void DesktopApp::forget_page_listeners() {
    std::lock_guard lock(m_listeners_mutex);
    m_page_listeners.clear();
}

Status DesktopApp::emit_raw(std::string_view event, std::string payload_json) {
    std::vector<std::string> page_calls;
    std::vector<Listener> back_end;
    {
        std::lock_guard lock(m_listeners_mutex);
        for (const PageListener& listener : m_page_listeners) {
            if (listener.event != event) continue;
            std::string call = "window.__brivanta__&&window.__brivanta__.__callback(";
            call += std::to_string(listener.handler);
            call += ",{\"event\":";
            json::append_string(call, event);
            call += ",\"id\":" + std::to_string(listener.id) + ",\"payload\":";
            call += payload_json;
            call += "})";
            page_calls.push_back(std::move(call));
        }
        for (const BackEndListener& listener : m_back_end_listeners)
            if (listener.event == event) back_end.push_back(listener.listener);
    }
    if (m_view)
        for (std::string& call : page_calls) evaluate_in_page(m_view, std::move(call));
    // Back-end listeners run on the command thread, between command calls,
    // so that their work never overlaps a command body and never holds the
    // window.
    auto payload = std::make_shared<const std::string>(std::move(payload_json));
    for (Listener& listener : back_end)
        m_commands.post([listener = std::move(listener), payload] { listener(*payload); });
    return {};
}

void DesktopApp::listen(std::string_view event, Listener listener) {
    std::lock_guard lock(m_listeners_mutex);
    m_back_end_listeners.push_back({std::string(event), std::move(listener)});
}

std::int64_t DesktopApp::listen(std::string_view event, std::int64_t handler) {
    std::lock_guard lock(m_listeners_mutex);
    std::int64_t id = m_next_event_id++;
    m_page_listeners.push_back({std::string(event), id, handler});
    return id;
}

void DesktopApp::unlisten(std::string_view event, std::int64_t event_id) {
    std::lock_guard lock(m_listeners_mutex);
    std::erase_if(m_page_listeners,
                  [&](const PageListener& listener) { return listener.event == event && listener.id == event_id; });
}

Result<std::filesystem::path> DesktopApp::app_config_dir() const {
    return with_identifier(g_get_user_config_dir());
}

Result<std::filesystem::path> DesktopApp::app_data_dir() const {
    return with_identifier(g_get_user_data_dir());
}

// Linux keeps no separate local (non-roaming) data folder; the data folder
// serves for both.
Result<std::filesystem::path> DesktopApp::app_local_data_dir() const {
    return with_identifier(g_get_user_data_dir());
}

Status DesktopApp::open_url(std::string_view url) {
    return launch_default(std::string(url));
}

Status DesktopApp::open_folder(const std::filesystem::path& folder) {
    GError* error = nullptr;
    char* uri = g_filename_to_uri(folder.c_str(), nullptr, &error);
    if (!uri) {
        std::string message = error ? error->message : "unknown error";
        g_clear_error(&error);
        return fail("cannot open folder '" + folder.string() + "': " + message);
    }
    std::string text(uri);
    g_free(uri);
    return launch_default(text);
}

std::string DesktopApp::version() const {
    return std::string(config::version);
}

std::optional<bool> DesktopApp::notification_permission_granted() {
    return m_notifications_ready;
}

bool DesktopApp::request_notification_permission() {
    return m_notifications_ready;
}

Status DesktopApp::notify(std::string_view title, std::string_view body) {
    if (!m_notifications_ready) return fail("notifications are not available");
    std::string title_text(title);
    std::string body_text(body);
    NotifyNotification* notification = notify_notification_new(title_text.c_str(), body_text.c_str(), nullptr);
    GError* error = nullptr;
    bool shown = notify_notification_show(notification, &error);
    g_object_unref(notification);
    if (shown) return {};
    std::string message = error ? error->message : "unknown error";
    g_clear_error(&error);
    return fail("cannot show notification: " + message);
}

}  // namespace brivanta::platform
