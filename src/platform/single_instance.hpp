#pragma once

// One program per per-user root, the desktop's own way: the first start owns
// the root's application id on the session bus; a later start hands it its
// brivanta:// URLs (or, with none, the wish to see the window) and ends.
// Without a session bus every start runs on its own, as if it were the first.
//
// A window that is closing never comes back for a later start: the closing
// program marks itself busy on the bus, and a start that finds it so waits
// until it has ended, then starts as the first; a close given up (the window
// shown again) ends the wait too, and the start hands over as to any first
// program.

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

    // In a later start: whether the first program is closing its window.
    bool first_is_closing() const;
    enum class FirstProgram { ended, open };
    // In a later start: waits until the first program has ended, or is no
    // longer closing (polled on the bus). Limit: none: its close may wait for
    // a slow disk, and this start is ended by the person who started it, if
    // at all.
    FirstProgram wait_while_first_closes() const;

    // In a later start: hands the URLs to the first program and waits until
    // the message has left.
    void hand_over(const std::vector<std::string>& urls);

    // In the first program: every later start brings `window` forward and
    // gives its URLs to `on_urls`, on the main thread.
    void serve(GtkWindow* window, UrlHandler on_urls);
    // In the first program: while closing, later starts neither bring the
    // window forward nor hand it URLs; they wait for this program to end.
    void set_closing(bool closing);
    // The program's application, for what the desktop is asked on its behalf.
    GtkApplication* application() const { return m_application.get(); }

private:
    static void on_activate(GApplication* application, gpointer data);
    static void on_open(GApplication* application, GFile** files, gint count, const gchar* hint, gpointer data);
    void present();

    GObjectPtr<GtkApplication> m_application;
    bool m_first = true;
    bool m_closing = false;
    UrlHandler m_on_urls;
};

}  // namespace brivanta::platform
