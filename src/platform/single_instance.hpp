#pragma once

// One program per per-user root, the desktop's own way: the first start owns
// the root's application id on the session bus; a later start hands it its
// brivanta:// URLs (or, with none, the wish to see the window) and ends.
// Without a session bus every start runs on its own, as if it were the first.

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/gobject_ptr.hpp"

namespace brivanta::platform {

class SingleInstance {
public:
    using UrlHandler = std::function<void(std::vector<std::string> urls)>;

    // Claims `id` on the session bus. Needs GTK initialised.
    explicit SingleInstance(const std::string& id);
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // False when a program already runs on the same root.
    bool is_first() const { return m_first; }

    // In a later start: hands the URLs to the first program and waits until
    // the message has left.
    void hand_over(const std::vector<std::string>& urls);

    // In the first program: every later start brings `window` forward and
    // gives its URLs to `on_urls`, on the main thread.
    void serve(GtkWindow* window, UrlHandler on_urls);

private:
    static void on_activate(GApplication* application, gpointer data);
    static void on_open(GApplication* application, GFile** files, gint count, const gchar* hint, gpointer data);
    void present();

    GObjectPtr<GtkApplication> m_application;
    bool m_first = true;
    UrlHandler m_on_urls;
};

}  // namespace brivanta::platform
