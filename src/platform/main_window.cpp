/*
 * Builds the web context, the view and the window in that order, then starts the first load once
 * everything the page depends on is in place. The signal handlers keep no state of their own:
 * those that need any receive the DesktopApp, which must therefore outlive the window. Navigation
 * is decided here, while both ways of closing lead to the application's WindowClose. Destroying
 * the window ends the GTK main loop.
 */
#include "platform/main_window.hpp"

#include <filesystem>
#include <string>

#include "app/config.hpp"
#include "platform/page_channel.hpp"
#include "platform/page_process_end.hpp"
#include "platform/schemes.hpp"

namespace brivanta::platform {

namespace {

// The slash after the origin keeps out a longer host name that merely begins with it. A null
// address counts as foreign.
bool is_app_origin(const char* uri) { return uri && std::string_view(uri).starts_with(std::string(app_origin) + "/"); }

// The window shows the application's own page and nothing else; new windows
// are never opened. Links that should open elsewhere go through the page
// channel's link-click rule to the system's default handler.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    // TRUE tells WebKit that the decision has been made here. FALSE leaves the other kinds, such
    // as the decision on a response, to WebKit's default handling.
    switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        if (is_app_origin(webkit_uri_request_get_uri(request)))
            webkit_policy_decision_use(decision);
        else
            webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: webkit_policy_decision_ignore(decision); return TRUE;
    default: return FALSE;
    }
}

// WebKit takes null as a refusal to create a view, so a script's window.open gets no window.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// Both steps run for every load, a reload included. WebKit reports the start before the commit,
// and at the commit the new document replaces the old one, whose listeners can no longer be
// called.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto& app = *static_cast<DesktopApp*>(data);
    if (event == WEBKIT_LOAD_STARTED) app.run_startup_ahead();
    if (event == WEBKIT_LOAD_COMMITTED) app.forget_page_listeners();
}

// Automation drives the view that already exists instead of a fresh one. WebKit accepts it only
// because it was created with "is-controlled-by-automation" set.
WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer data) {
    return static_cast<DesktopApp*>(data)->view();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, std::string(config::product_name).c_str());
    webkit_application_info_set_version(info, 0, 1, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), data);
}

// WebKit's own storage (web storage, caches) lives in the usual per-user
// data and cache folders under the identifier, never in the program's root.
// Hands the drawn icon to the window, as a copy the window owns.
void set_window_icon(GtkWindow* window, const images::Image& icon) {
    // The pixbuf reads raw memory by width, height and stride, so the buffer must have exactly the
    // expected size: 64 by 64 pixels need 64 * 64 * 4 = 16384 bytes. An image that fails the test
    // is skipped and the window simply gets no icon from here.
    if (icon.channels != 4 || icon.width == 0 || icon.pixels.size() != std::size_t{icon.width} * icon.height * 4)
        return;
    // This pixbuf only borrows the icon's pixels. The deep copy made from it is what the window
    // keeps, so the icon's own memory need not live as long as the window.
    GdkPixbuf* view =
        gdk_pixbuf_new_from_data(icon.pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                 static_cast<int>(icon.height), static_cast<int>(icon.stride()), nullptr, nullptr);
    GdkPixbuf* owned = gdk_pixbuf_copy(view);
    g_object_unref(view);
    gtk_window_set_icon(window, owned);
    g_object_unref(owned);
}

// The caller owns the returned reference. With the usual folders, the identifier "org.example"
// gives ~/.local/share/org.example/webkit for data and ~/.cache/org.example/webkit for caches.
WebKitWebsiteDataManager* website_data_manager(const ApplicationContext& context) {
    std::string identifier(context.identifier);
    std::string data = (std::filesystem::path(g_get_user_data_dir()) / identifier / "webkit").string();
    std::string cache = (std::filesystem::path(g_get_user_cache_dir()) / identifier / "webkit").string();
    return WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory",
                                                    data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
}

// Closing the window, from its close button or the page: the application's
// close (window_close.hpp).
gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
    WindowClose& close = static_cast<DesktopApp*>(data)->window_close();
    // FALSE lets GTK go on to destroy the window, which ends the main loop. Before the close is
    // done, TRUE keeps the window open, and a further click on the close button calls begin()
    // again.
    if (close.stage() == WindowClose::Stage::done) return FALSE;
    close.begin();
    return TRUE;
}

// Raised when the page calls window.close(). WebKit destroys nothing by itself here, so the page's
// request takes the same course as the close button.
void on_view_close(WebKitWebView*, gpointer data) { static_cast<DesktopApp*>(data)->window_close().begin(); }

}  // namespace

MainWindow open_main_window(const ApplicationContext& context, DesktopApp& app, WindowOptions options) {
    WebKitWebsiteDataManager* data_manager = website_data_manager(context);
    WebKitWebContext* web_context = webkit_web_context_new_with_website_data_manager(data_manager);
    // The web context holds its own reference to the data manager, so the local one is dropped.
    g_object_unref(data_manager);
    // The page itself is loaded through a custom scheme, so the schemes must be known to the
    // context before the first load.
    register_schemes(web_context, context, app);
    if (options.automation) {
        webkit_web_context_set_automation_allowed(web_context, TRUE);
        g_signal_connect(web_context, "automation-started", G_CALLBACK(on_automation_started), &app);
    }

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // Installed before the view loads anything, so that the injected script is already present
    // when the first document starts.
    install_page_channel(content, app, {.link_click_rule = options.link_click_rule, .automation = options.automation});

    // These properties can be set only at construction, hence g_object_new with all of them at
    // once. The view then keeps its own references to the content manager and the context.
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                                              content, "is-controlled-by-automation", options.automation, nullptr));
    g_object_unref(content);
    g_object_unref(web_context);
    app.attach_view(view);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &app);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    std::string label(context.window.label);
    std::string title(context.window.title);
    gtk_widget_set_name(window, label.c_str());
    gtk_window_set_title(GTK_WINDOW(window), title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), context.window.width, context.window.height);
    GdkGeometry hints{};
    hints.min_width = context.window.min_width;
    hints.min_height = context.window.min_height;
    // The mask tells GTK to read only the minimum size; the zeros in the other fields of the hints
    // have no effect.
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    set_window_icon(GTK_WINDOW(window), context.window_icon);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    const std::string start_url(context.window.start_url);
    app.window_close().attach({.window = window,
                               .view = view,
                               .reload_url = start_url + "?" + std::string(page_reloaded_query),
                               .ended_at_close = [&app] { note_page_ended_at_close(app); },
                               .reloads_spent =
                                   [&app, window] {
                                       show_page_keeps_ending(app, GTK_WINDOW(window),
                                                              [&app] { app.window_close().begin(); });
                                   }});
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), &app);
    g_signal_connect(view, "close", G_CALLBACK(on_view_close), &app);

    // The first page after a close that had to end the page's process says so.
    const std::string first_url =
        take_page_ended_note(app) ? start_url + "?" + std::string(page_ended_query) : start_url;
    // Comes last because the load's first events already need the handlers connected above.
    webkit_web_view_load_uri(view, first_url.c_str());
    gtk_widget_show_all(window);
    return {window, view};
}

}  // namespace brivanta::platform
