#include "platform/single_instance.hpp"

#include <optional>
#include <string>

#include "platform/bus_name.hpp"

namespace brivanta::platform {

SingleInstance::SingleInstance(const std::string& id)
    : m_application(gtk_application_new(id.c_str(), G_APPLICATION_HANDLES_OPEN)) {
    auto* application = G_APPLICATION(m_application.get());
    g_signal_connect(application, "activate", G_CALLBACK(on_activate), this);
    g_signal_connect(application, "open", G_CALLBACK(on_open), this);
    // Without a session bus the registration succeeds as a program of its
    // own; a bus that refuses the name leaves this program on its own too.
    g_autoptr(GError) error = nullptr;
    if (!g_application_register(application, nullptr, &error)) {
        g_warning("running without the single-program guard: %s", error ? error->message : "unknown error");
        return;
    }
    m_first = !g_application_get_is_remote(application);
}

void SingleInstance::hand_over(const std::vector<std::string>& urls) {
    auto* application = G_APPLICATION(m_application.get());
    if (urls.empty()) {
        g_application_activate(application);
    } else {
        std::vector<GFile*> files;
        for (const std::string& url : urls) files.push_back(g_file_new_for_uri(url.c_str()));
        g_application_open(application, files.data(), static_cast<gint>(files.size()), "");
        for (GFile* file : files) g_object_unref(file);
    }
    // The call expects no answer; it must have left before the process ends.
    if (GDBusConnection* bus = g_application_get_dbus_connection(application))
        g_dbus_connection_flush_sync(bus, nullptr, nullptr);
}

namespace {

// The object path GApplication exports `id` at.
std::string object_path_of(const std::string& id) {
    std::string path = "/" + id;
    for (char& c : path) {
        if (c == '.') c = '/';
        if (c == '-') c = '_';
    }
    return path;
}

constexpr int bus_call_timeout_ms = 5000;

// The first program's Busy mark; nothing when it cannot be read (the
// program is ending, or does not answer).
std::optional<bool> busy_mark(GDBusConnection* bus, const char* id) {
    g_autoptr(GVariant) reply =
        g_dbus_connection_call_sync(bus, id, object_path_of(id).c_str(), "org.freedesktop.DBus.Properties", "Get",
                                    g_variant_new("(ss)", "org.gtk.Application", "Busy"), G_VARIANT_TYPE("(v)"),
                                    G_DBUS_CALL_FLAGS_NONE, bus_call_timeout_ms, nullptr, nullptr);
    if (!reply) return std::nullopt;
    g_autoptr(GVariant) busy = nullptr;
    g_variant_get(reply, "(v)", &busy);
    return g_variant_is_of_type(busy, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(busy);
}

}  // namespace

bool SingleInstance::first_is_closing() const {
    auto* application = G_APPLICATION(m_application.get());
    GDBusConnection* bus = g_application_get_dbus_connection(application);
    const char* id = g_application_get_application_id(application);
    return bus && id && busy_mark(bus, id).value_or(false);
}

SingleInstance::FirstProgram SingleInstance::wait_while_first_closes() const {
    auto* application = G_APPLICATION(m_application.get());
    GDBusConnection* bus = g_application_get_dbus_connection(application);
    const char* id = g_application_get_application_id(application);
    if (!bus || !id) return FirstProgram::ended;
    for (;;) {
        if (!bus_name_has_owner(bus, id, bus_call_timeout_ms)) return FirstProgram::ended;
        // A mark that cannot be read is asked again: the program may be
        // ending, and a start handed to it would be lost.
        if (busy_mark(bus, id) == false) return FirstProgram::open;
        g_usleep(100 * 1000);
    }
}

void SingleInstance::set_closing(bool closing) {
    if (closing == m_closing) return;
    m_closing = closing;
    auto* application = G_APPLICATION(m_application.get());
    if (closing)
        g_application_mark_busy(application);
    else
        g_application_unmark_busy(application);
}

void SingleInstance::serve(GtkWindow* window, UrlHandler on_urls) {
    m_on_urls = std::move(on_urls);
    // The application forgets the window when it is destroyed.
    gtk_application_add_window(m_application.get(), window);
}

void SingleInstance::present() {
    if (m_closing) return;
    if (GtkWindow* window = gtk_application_get_active_window(m_application.get())) gtk_window_present(window);
}

void SingleInstance::on_activate(GApplication*, gpointer data) { static_cast<SingleInstance*>(data)->present(); }

void SingleInstance::on_open(GApplication*, GFile** files, gint count, const gchar*, gpointer data) {
    auto& self = *static_cast<SingleInstance*>(data);
    if (self.m_closing) return;
    self.present();
    std::vector<std::string> urls;
    for (gint i = 0; i < count; ++i) {
        char* uri = g_file_get_uri(files[i]);
        if (uri) urls.emplace_back(uri);
        g_free(uri);
    }
    if (self.m_on_urls && !urls.empty()) self.m_on_urls(std::move(urls));
}

}  // namespace brivanta::platform
