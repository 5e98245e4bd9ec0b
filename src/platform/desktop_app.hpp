#pragma once

// The running application behind the window: it implements the back end's
// App handle and the facility operations of the page, and owns the command
// queues on which every call of the page runs. GTK, WebKit, libnotify and GIO
// launches are used on the main context only; other threads hand their work
// to it.

#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "app/app.hpp"
#include "platform/ahead_calls.hpp"
#include "platform/call_router.hpp"
#include "platform/command_queue.hpp"
#include "platform/event_hub.hpp"
#include "platform/main_context.hpp"
#include "platform/window_close.hpp"
#include "platform/wiring.hpp"

namespace brivanta::platform {

class DesktopApp final : public App, public Facilities {
public:
    // `wiring` outlives the application.
    explicit DesktopApp(const Wiring& wiring);
    // On the main thread, once the main loop has ended: releases calls
    // waiting on the main context, stops every queue (the window's close has
    // run every call queued on them; a start that ended before its window
    // queued none) and runs the wiring's after_queues, while everything they
    // use still exists.
    ~DesktopApp() override;

    // The web view that page events go to; set once the window exists, and
    // forgotten when the view is destroyed. Main thread only.
    void attach_view(WebKitWebView* view);
    WebKitWebView* view() const { return m_view; }
    // The disk queue: catalog, reminder and preference bodies and the
    // facility operations.
    CommandQueue& disk_queue() { return m_disk_queue; }
    // The queue the command table gives the call `name`.
    CommandQueue& queue_for(std::string_view name);
    // The window's close (window_close.hpp). Main thread only.
    WindowClose& window_close() { return m_close; }
    // The one road from other threads to the main thread.
    MainContext& main_context() { return m_main; }
    void set_notifications_ready(bool ready) { m_notifications_ready = ready; }
    // Every command of the page.
    const commands::CommandTable& commands() const { return m_commands_table; }

    // A new document forgets the listeners of the previous one, and whatever
    // writes the previous one said were waiting.
    void forget_page_listeners() {
        m_events.forget_page_listeners();
        set_writes_waiting(false, {});
    }

    // Main thread: the page's word that writes wait (writes_waiting.hpp).
    void on_writes_waiting(std::function<void(bool waiting, const std::string& reason)> listener) {
        m_writes_waiting = std::move(listener);
    }
    void set_writes_waiting(bool waiting, const std::string& reason) {
        if (m_writes_waiting) m_writes_waiting(waiting, reason);
    }

    // Main thread, as a document starts loading: the calls its start-up
    // always makes run now on the disk queue (ahead_calls.hpp).
    void run_startup_ahead();
    // Disk queue: the answer made ahead for this call, once.
    std::optional<commands::Answer> take_ahead_answer(std::string_view name, std::string_view args) {
        return m_ahead.take(name, args);
    }

    // App; every one may be called from any thread.
    Status emit_raw(std::string_view event, std::string payload_json) override;
    void listen(std::string_view event, Listener listener) override;
    Result<std::filesystem::path> app_config_dir() const override;
    Result<std::filesystem::path> app_data_dir() const override;
    Result<std::filesystem::path> app_local_data_dir() const override;
    Status open_url(std::string_view url) override;
    Status open_folder(const std::filesystem::path& folder) override;
    std::string version() const override;

    // Facilities
    std::int64_t listen(std::string_view event, std::int64_t handler) override;
    void unlisten(std::string_view event, std::int64_t event_id) override;
    std::optional<bool> notification_permission_granted() override;
    bool request_notification_permission() override;
    Status notify(std::string_view title, std::string_view body) override;

private:
    // From now on no network work holds the program (requests in flight
    // end, later ones fail at once).
    void cancel_network_work();
    // Closes both queues, the network one first (its calls may still hand a
    // job to the disk queue), and runs `then` on the main context once every
    // call queued on them has run, however long that takes. The one road by
    // which queued calls run at the end.
    void drain_queues(std::function<void()> then);

    const Wiring& m_wiring;
    const commands::CommandTable& m_commands_table;
    WebKitWebView* m_view = nullptr;
    std::atomic<bool> m_notifications_ready = false;
    std::function<void(bool, const std::string&)> m_writes_waiting;

    MainContext m_main;
    AheadCalls m_ahead;
    CommandQueue m_disk_queue;
    CommandQueue m_account_queue;
    CommandQueue m_outside_host_queue;
    EventHub m_events{m_main, m_disk_queue};
    WindowClose m_close{{.cancel_network = [this] { cancel_network_work(); },
                         .drain_queues = [this](std::function<void()> then) { drain_queues(std::move(then)); }}};
};

}  // namespace brivanta::platform
