#include "platform/logout_inhibit.hpp"

namespace brivanta::platform {

namespace {

constexpr const char* session_manager = "org.gnome.SessionManager";
constexpr int bus_call_timeout_ms = 2000;

// GTK asks the session manager directly and warns when none answers.
bool session_manager_answers(GtkApplication* application) {
    GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(application));
    if (!bus) return false;
    g_autoptr(GVariant) reply =
        g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "NameHasOwner", g_variant_new("(s)", session_manager), G_VARIANT_TYPE("(b)"),
                                    G_DBUS_CALL_FLAGS_NONE, bus_call_timeout_ms, nullptr, nullptr);
    gboolean owned = FALSE;
    if (reply) g_variant_get(reply, "(b)", &owned);
    return owned;
}

}  // namespace

void LogoutInhibit::set(bool waiting, GtkWindow* window, const std::string& reason) {
    if (!m_application) return;
    if (!waiting) {
        if (m_cookie) gtk_application_uninhibit(m_application, m_cookie);
        m_cookie = 0;
        return;
    }
    if (m_cookie || !session_manager_answers(m_application)) return;
    m_cookie = gtk_application_inhibit(m_application, window, GTK_APPLICATION_INHIBIT_LOGOUT, reason.c_str());
}

}  // namespace brivanta::platform
