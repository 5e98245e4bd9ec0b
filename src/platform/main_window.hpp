#pragma once

// The window "main" with its web view: the web context (storage in the usual
// per-user folders, both schemes, automation when asked for), the navigation
// rules and the page channel.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string_view>

#include "platform/app_context.hpp"
#include "platform/desktop_app.hpp"

namespace brivanta::platform {

// The query the page is loaded with after its process ended outside a
// close: the page tells the user once that it was loaded again.
inline constexpr std::string_view page_reloaded_query = "reloaded=1";
// The query of the first page after a close that had to end the page's
// process: the page tells the user once that the last changes may be missing.
inline constexpr std::string_view page_ended_query = "ended=1";

struct WindowOptions {
    bool automation = false;
    bool link_click_rule = true;
};

struct MainWindow {
    GtkWidget* window;
    WebKitWebView* view;
};

// Creates the window and its view and starts loading the page. Needs GTK
// initialised; the window ends the GTK main loop when it is closed.
MainWindow open_main_window(const ApplicationContext& context, DesktopApp& app, WindowOptions options);

}  // namespace brivanta::platform
