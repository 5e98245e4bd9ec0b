#pragma once

// The running application behind the window: it implements the back end's
// App handle and the facility operations of the page, and owns the command
// thread on which every call of the page runs.

#include <webkit2/webkit2.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/callback_server_slot.hpp"
#include "platform/call_router.hpp"
#include "platform/command_thread.hpp"

namespace brivanta::platform {

class DesktopApp final : public App, public Facilities {
public:
    explicit DesktopApp(const bridge::CommandTable& commands) : m_commands_table(commands) {}
    // Finishes the queued calls, then ends a pending sign-in and joins its
    // thread, while everything that thread may use still exists.
    ~DesktopApp() override;

    // The web view that page events go to; set once the window exists.
    void attach_view(WebKitWebView* view) { m_view = view; }
    WebKitWebView* view() const { return m_view; }
    CommandThread& command_thread() { return m_commands; }
    // Every command of the page.
    const bridge::CommandTable& commands() const { return m_commands_table; }
    void set_notifications_ready(bool ready) { m_notifications_ready = ready; }

    // A new document forgets the listeners of the previous one.
    void forget_page_listeners();

    // App
    Status emit_raw(std::string_view event, std::string payload_json) override;
    void listen(std::string_view event, Listener listener) override;
    Result<std::filesystem::path> app_config_dir() const override;
    Result<std::filesystem::path> app_data_dir() const override;
    Result<std::filesystem::path> app_local_data_dir() const override;
    Status open_url(std::string_view url) override;
    Status open_folder(const std::filesystem::path& folder) override;
    CallbackServerSlot& callback_server_slot() override { return m_slot; }
    std::string version() const override;

    // Facilities
    std::int64_t listen(std::string_view event, std::int64_t handler) override;
    void unlisten(std::string_view event, std::int64_t event_id) override;
    std::optional<bool> notification_permission_granted() override;
    bool request_notification_permission() override;
    Status notify(std::string_view title, std::string_view body) override;

private:
    struct PageListener {
        std::string event;
        std::int64_t id;
        std::int64_t handler;
    };
    struct BackEndListener {
        std::string event;
        Listener listener;
    };

    const bridge::CommandTable& m_commands_table;
    WebKitWebView* m_view = nullptr;
    bool m_notifications_ready = false;
    CallbackServerSlot m_slot;

    std::mutex m_listeners_mutex;
    std::vector<PageListener> m_page_listeners;
    std::vector<BackEndListener> m_back_end_listeners;
    std::int64_t m_next_event_id = 1;

    // Last member: its destructor finishes the queued calls while everything
    // they use still exists.
    CommandThread m_commands;
};

}  // namespace brivanta::platform
