/*
 * The floor of a command round trip: a bare WebKitGTK window whose page
 * posts to a reply-capable script message handler, and the handler answers
 * with the message itself, at once, on the UI process's main thread. It is
 * what any call from a page to its native side and back costs in WebKitGTK,
 * with nothing of this program in between (no checks, no command thread, no
 * JSON).
 *
 *     floor_webkit_echo --automation
 *
 * WebKitWebDriver starts it (bench/command_round_trip.mjs), so that the same
 * script times its round trip and the program's. The page calls
 * window.webkit.messageHandlers.echo.postMessage(value), which settles with
 * the value.
 */

#include <string.h>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static WebKitWebView* view;

static gboolean on_echo(WebKitUserContentManager* manager, JSCValue* message, WebKitScriptMessageReply* reply,
                        gpointer data) {
    (void)manager;
    (void)data;
    webkit_script_message_reply_return_value(reply, message);
    return TRUE;
}

static WebKitWebView* on_create_web_view(WebKitAutomationSession* session, gpointer data) {
    (void)session;
    (void)data;
    return view;
}

static void on_automation_started(WebKitWebContext* context, WebKitAutomationSession* session, gpointer data) {
    (void)context;
    (void)data;
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "floor_webkit_echo");
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), NULL);
}

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    gboolean automation = argc > 1 && strcmp(argv[1], "--automation") == 0;

    WebKitWebContext* context = webkit_web_context_new();
    if (automation) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), NULL);
    }
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    g_signal_connect(content, "script-message-with-reply-received::echo", G_CALLBACK(on_echo), NULL);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "echo", NULL);

    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                        "is-controlled-by-automation", automation, NULL));
    g_object_unref(content);
    g_object_unref(context);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1100, 700);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    /* A page of its own origin, like the program's: nothing else on it. */
    webkit_web_view_load_html(view, "<!doctype html><title>echo</title><p>echo</p>", "http://127.0.0.1/");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
