#include "platform/run_application.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libnotify/notify.h>
#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "app/application_id.hpp"
#include "app/config.hpp"
#include "app/user_root.hpp"
#include "common/json.hpp"
#include "platform/app_context.hpp"
#include "platform/desktop_app.hpp"
#include "platform/instance_lock.hpp"
#include "platform/logout_inhibit.hpp"
#include "platform/main_window.hpp"
#include "platform/single_instance.hpp"

namespace brivanta::platform {

namespace {

constexpr int startup_failure = 101;
// Another program holds the per-user root, or its lock cannot be had.
constexpr int root_refused = 1;

struct CommandLine {
    bool automation = false;
    std::vector<std::string> deep_links;
};

bool has_scheme(std::string_view argument, std::string_view scheme) {
    if (argument.size() <= scheme.size() || argument[scheme.size()] != ':') return false;
    for (size_t i = 0; i < scheme.size(); ++i)
        if (g_ascii_tolower(argument[i]) != scheme[i]) return false;
    return true;
}

CommandLine read_command_line(int argc, char** argv, std::string_view deep_link_scheme) {
    CommandLine line;
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        if (argument == "--automation")
            line.automation = true;
        else if (has_scheme(argument, deep_link_scheme))
            line.deep_links.emplace_back(argument);
    }
    return line;
}

// URLs of the scheme, from this program's command line or a later start's,
// reach the back end's listener (and the page) through the deep-link event.
void report_deep_links(App& app, const std::vector<std::string>& deep_links) {
    json::Array urls;
    for (const std::string& url : deep_links)
        if (has_scheme(url, config::deep_link_scheme)) urls.emplace_back(url);
    if (!urls.empty()) (void)app.emit_raw(config::deep_link_event, json::write_compact(json::Value(std::move(urls))));
}

// The per-user root's own application id; the usual root is the one the
// configuration folder gives when APPDATA is not set.
std::string application_id(const App& app) {
    const std::filesystem::path usual_root =
        std::filesystem::path(g_get_home_dir()) / ".config" / std::string(config::product_name);
    auto root = resolve_user_root(app, "no per-user folder");
    return application_id_for_root(root.value_or(usual_root), usual_root);
}

// The context (configuration, the embedded asset table, the drawn window
// icon) is built on a short-lived thread of its own with a fixed 8 MiB
// stack, so that what it may use does not depend on the main thread's limit
// (ulimit -s); the thread is joined at once.
std::optional<ApplicationContext> create_context_on_thread() {
    struct Outcome {
        Result<ApplicationContext> context = fail("not run");
    } outcome;

    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 8 * 1024 * 1024);
    pthread_t thread;
    int error = pthread_create(
        &thread, &attributes,
        [](void* data) -> void* {
            pthread_setname_np(pthread_self(), "app-context");
            static_cast<Outcome*>(data)->context = build_app_context();
            return nullptr;
        },
        &outcome);
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(error));
        std::exit(startup_failure);
    }
    pthread_join(thread, nullptr);
    if (!outcome.context) {
        std::fprintf(stderr, "generated application context failed during creation: %s\n",
                     outcome.context.error().message().c_str());
        return std::nullopt;
    }
    return std::move(*outcome.context);
}

gboolean on_close_signal(gpointer data) {
    static_cast<DesktopApp*>(data)->window_close().begin_by_signal();
    return G_SOURCE_CONTINUE;
}

}  // namespace

int run_application(int argc, char** argv, const Wiring& wiring) {
    // The facilities in their order: the URL opener (with the link-click
    // rule, carried by the page channel), notifications, deep links (the
    // scheme's URLs given on the command line).
    CommandLine command_line = read_command_line(argc, argv, config::deep_link_scheme);
    WindowOptions window_options{.automation = command_line.automation, .link_click_rule = true};

    DesktopApp app(wiring);

    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "error while running brivanta application: cannot open the display\n");
        return startup_failure;
    }
    // A program already running on this per-user root gets this start's URLs
    // and brings its window forward; two programs on one root would overwrite
    // each other's saves. Checked before the setup hook, which clears the
    // temporary files of saves in progress.
    const std::string id = application_id(app);
    std::optional<SingleInstance> instance(std::in_place, id);
    if (!instance->is_first() && instance->first_is_closing()) {
        // Its window never comes back: this start opens a new one once the
        // closing program has stored everything and ended, or hands over to
        // it once it has given its close up and shows its window again.
        std::fprintf(stderr, "brivanta is closing its window: it opens again once that window has stored its "
                             "changes\n");
        if (instance->wait_while_first_closes() == SingleInstance::FirstProgram::ended) {
            instance.reset();
            instance.emplace(id);
        }
    }
    if (!instance->is_first()) {
        std::fprintf(stderr, "brivanta is already open for this user: its window is brought forward\n");
        instance->hand_over(command_line.deep_links);
        return 0;
    }
    // The bus reaches only a program of this session; the lock on a file in
    // the root stops every other second program (another login, another
    // HOME on the same APPDATA). Held until the process ends.
    std::optional<InstanceLock> root_lock;
    if (auto root = resolve_user_root(app, "no per-user folder")) {
        root_lock = InstanceLock::take(*root);
        if (root_lock->outcome() == InstanceLock::Outcome::held_elsewhere) {
            // A driven window has nobody to read a dialog.
            report_root_held_elsewhere(app, *root, !command_line.automation);
            return root_refused;
        }
        if (root_lock->outcome() == InstanceLock::Outcome::refused) {
            report_root_lock_refused(app, *root, *root_lock, !command_line.automation);
            return root_refused;
        }
        if (root_lock->outcome() == InstanceLock::Outcome::unavailable)
            g_warning("running without the per-folder lock: %s", root_lock->reason().c_str());
    }

    if (auto ready = wiring.setup ? wiring.setup(app, {.automation = command_line.automation}) : Status{}; !ready) {
        std::fprintf(stderr, "%s\n", ready.error().message().c_str());
        return startup_failure;
    }

    auto context = create_context_on_thread();
    if (!context) return startup_failure;

    app.set_notifications_ready(notify_init(std::string(context->product_name).c_str()));
    MainWindow window = open_main_window(*context, app, window_options);
    instance->serve(GTK_WINDOW(window.window), [&app](std::vector<std::string> urls) { report_deep_links(app, urls); });
    app.window_close().on_closing_changed([&instance](bool closing) { instance->set_closing(closing); });
    // While the page holds writes that are not stored, a logout waits for the
    // user (the desktop shows the reason).
    LogoutInhibit logout_inhibit(instance->application());
    app.on_writes_waiting([&logout_inhibit, &window](bool waiting, const std::string& reason) {
        logout_inhibit.set(waiting, GTK_WINDOW(window.window), reason);
    });
    // A logout or shutdown (SIGTERM) and a closed terminal (SIGHUP, SIGINT)
    // close the window as its close button does: nothing queued is dropped.
    // Handled on the main loop; before the window exists they end the
    // program at once, as it has nothing of the user's yet.
    // Kept to the end: a signal after the close is over changes nothing.
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(signal, on_close_signal, &app);

    // URLs from the command line are reported after the setup hook has
    // subscribed the listener, so that they reach it.
    report_deep_links(app, command_line.deep_links);

    gtk_main();
    app.on_writes_waiting(nullptr);
    if (notify_is_initted()) notify_uninit();
    return 0;
}

}  // namespace brivanta::platform
