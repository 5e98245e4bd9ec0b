#include "platform/run_application.hpp"

#include <gtk/gtk.h>
#include <libnotify/notify.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "app/config.hpp"
#include "common/json.hpp"
#include "platform/app_context.hpp"
#include "platform/desktop_app.hpp"
#include "platform/main_window.hpp"

namespace brivanta::platform {

namespace {

constexpr int startup_failure = 101;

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

// The context is one large straight-line routine; it gets a thread of its own
// with a stack of known size, whatever the main thread has.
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
                     outcome.context.error().c_str());
        return std::nullopt;
    }
    return std::move(*outcome.context);
}

}  // namespace

int run_application(int argc, char** argv, const Wiring& wiring) {
    // The facilities in their order: the URL opener (with the link-click
    // rule, carried by the page bridge), notifications, deep links (the
    // scheme's URLs given on the command line).
    CommandLine command_line = read_command_line(argc, argv, config::deep_link_scheme);
    WindowOptions window_options{.automation = command_line.automation, .link_click_rule = true};

    // The one piece of managed state lives in the application handle, empty.
    DesktopApp app(wiring.commands);
    if (auto ready = wiring.setup(app, {.automation = command_line.automation}); !ready) {
        std::fprintf(stderr, "%s\n", ready.error().c_str());
        return startup_failure;
    }

    auto context = create_context_on_thread();
    if (!context) return startup_failure;

    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "error while running brivanta application: cannot open the display\n");
        return startup_failure;
    }
    app.set_notifications_ready(notify_init(std::string(context->product_name).c_str()));
    open_main_window(*context, app, window_options);

    // URLs from the command line are reported after the setup hook has
    // subscribed the listener, so that they reach it.
    if (!command_line.deep_links.empty()) {
        json::Array urls;
        for (const std::string& url : command_line.deep_links) urls.emplace_back(url);
        (void)app.emit_raw(config::deep_link_event, json::write_compact(json::Value(std::move(urls))));
    }

    gtk_main();
    if (notify_is_initted()) notify_uninit();
    return 0;
}

}  // namespace brivanta::platform
