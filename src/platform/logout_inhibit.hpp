#pragma once

// Asks the desktop not to end the session (a logout or shutdown) while the
// window holds writes that are not stored, and lets it go once none waits, as
// GNOME applications do. Only where a session manager answers on the bus:
// elsewhere nobody would read the request. Main thread only.

#include <gtk/gtk.h>

#include <string>

namespace brivanta::platform {

class LogoutInhibit {
public:
    // `application` (may be null: then nothing is asked) outlives this.
    explicit LogoutInhibit(GtkApplication* application) : m_application(application) {}
    ~LogoutInhibit() { set(false, nullptr, {}); }
    LogoutInhibit(const LogoutInhibit&) = delete;
    LogoutInhibit& operator=(const LogoutInhibit&) = delete;

    void set(bool waiting, GtkWindow* window, const std::string& reason);
    bool held() const { return m_cookie != 0; }

private:
    GtkApplication* m_application;
    guint m_cookie = 0;
};

}  // namespace brivanta::platform
