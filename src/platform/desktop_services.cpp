#include "platform/desktop_services.hpp"

#include <gio/gio.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace brivanta::platform {

namespace {

std::string error_text(GError* error) { return error ? error->message : "unknown error"; }

struct Notification {
    std::string app_name;
    std::string summary;
    std::string body_markup;
};

void on_notify_answered(GObject* bus, GAsyncResult* result, gpointer) {
    g_autoptr(GError) error = nullptr;
    if (GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error))
        g_variant_unref(reply);
    else
        g_warning("cannot show notification: %s", error_text(error).c_str());
}

void on_session_bus(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Notification> notification(static_cast<Notification*>(data));
    g_autoptr(GError) error = nullptr;
    GDBusConnection* bus = g_bus_get_finish(result, &error);
    if (!bus) {
        g_warning("cannot show notification: %s", error_text(error).c_str());
        return;
    }
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    // Notify(app_name, replaces_id, app_icon, summary, body, actions, hints,
    // expire_timeout): a new notification, the server's own time-out.
    g_dbus_connection_call(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                           "org.freedesktop.Notifications", "Notify",
                           g_variant_new("(susssasa{sv}i)", notification->app_name.c_str(), 0u, "",
                                         notification->summary.c_str(), notification->body_markup.c_str(), &actions,
                                         &hints, -1),
                           G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_notify_answered, nullptr);
    g_object_unref(bus);
}

// The outcome of a launch, shared by the waiting thread and the main
// context's callback, which may come after the wait has given up.
struct LaunchOutcome {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<Status> status;
    bool abandoned = false;  // the waiting thread answered without it
    std::string uri;
};

void on_launched(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::shared_ptr<LaunchOutcome>> held(static_cast<std::shared_ptr<LaunchOutcome>*>(data));
    LaunchOutcome& outcome = **held;
    g_autoptr(GError) error = nullptr;
    Status status;
    if (!g_app_info_launch_default_for_uri_finish(result, &error))
        status = fail("cannot open '" + outcome.uri + "': " + error_text(error));
    std::lock_guard lock(outcome.mutex);
    if (outcome.abandoned && !status) g_warning("%s", status.error().message().c_str());
    outcome.status = std::move(status);
    outcome.changed.notify_all();
}

}  // namespace

void show_notification(MainContext& main, std::string app_name, std::string summary, std::string body_markup) {
    main.post([notification = Notification{std::move(app_name), std::move(summary), std::move(body_markup)}] {
        g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_session_bus, new Notification(notification));
    });
}

Status launch_default_handler(MainContext& main, std::string uri, std::chrono::milliseconds wait) {
    auto outcome = std::make_shared<LaunchOutcome>();
    outcome->uri = std::move(uri);
    main.post([outcome] {
        g_app_info_launch_default_for_uri_async(outcome->uri.c_str(), nullptr, nullptr, on_launched,
                                                new std::shared_ptr<LaunchOutcome>(outcome));
    });
    std::unique_lock lock(outcome->mutex);
    // On the main context itself the answer cannot come while this waits.
    const bool on_main = g_main_context_is_owner(g_main_context_default());
    if (on_main || !outcome->changed.wait_for(lock, wait, [&] { return outcome->status.has_value(); })) {
        // Still under way: the desktop has the URL; a failure that comes
        // later can only be logged.
        outcome->abandoned = true;
        return {};
    }
    return std::move(*outcome->status);
}

}  // namespace brivanta::platform
