/*
 * Keeps at most one logout inhibitor with the GTK application; its cookie, zero when none is held,
 * decides whether a call takes one, gives it back or does nothing.
 */
#include "platform/logout_inhibit.hpp"

#include "platform/bus_name.hpp"

namespace brivanta::platform {

namespace {

constexpr const char* session_manager = "org.gnome.SessionManager";
constexpr int bus_call_timeout_ms = 2000;

// GTK asks the session manager directly and warns when none answers.
bool session_manager_answers(GtkApplication* application) {
    GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(application));
    return bus && bus_name_has_owner(bus, session_manager, bus_call_timeout_ms);
}

}  // namespace

void LogoutInhibit::set(bool waiting, GtkWindow* window, const std::string& reason) {
    if (!m_application) return;
    if (!waiting) {
        if (m_cookie) gtk_application_uninhibit(m_application, m_cookie);
        m_cookie = 0;
        return;
    }
    // A held cookie stays as it is, with the reason first given. A zero from GTK means nothing was
    // taken, so the next waiting call tries again.
    if (m_cookie || !session_manager_answers(m_application)) return;
    m_cookie = gtk_application_inhibit(m_application, window, GTK_APPLICATION_INHIBIT_LOGOUT, reason.c_str());
}

}  // namespace brivanta::platform
