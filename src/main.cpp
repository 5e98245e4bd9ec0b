// The program's entry: it wires every subsystem into the window's command table.
// Each subsystem adds its commands to the one table the page's calls are
// matched against; the setup hook subscribes the back end's listeners and
// applies the start-up settings before the window opens. What a subsystem
// keeps for the whole run (the pending sign-in) is made here and handed to
// its commands and listeners, and so are the start-up's calls made ahead.

#include <cstdlib>

#include "auth/account_settings.hpp"
#include "auth/commands.hpp"
#include "auth/deep_link.hpp"
#include "auth/http_request.hpp"
#include "auth/loopback_server.hpp"
#include "catalog_db/commands.hpp"
#include "catalog_db/connection.hpp"
#include "catalog_db/image_store.hpp"
#include "platform/run_application.hpp"
#include "preferences/commands.hpp"
#include "preferences/wallpaper_gallery.hpp"
#include "reminders/commands.hpp"

namespace {

using namespace brivanta;

commands::CommandTable command_table(auth::CallbackServerSlot& sign_in) {
    commands::CommandTable table;
    catalog_db::register_catalog_commands(table);
    catalog_db::register_snapshot_commands(table);
    reminders::register_reminder_commands(table);
    preferences::register_preference_commands(table);
    auth::register_auth_commands(table, sign_in);
    return table;
}

Status setup(App& app, const platform::StartOptions& options, auth::CallbackServerSlot& sign_in) {
    // Automated tests point the program at a fake account service on the
    // loopback address; a normal start never reads this setting.
    if (options.automation)
        if (const char* url = std::getenv("BRIVANTA_TEST_ACCOUNT_SERVICE_URL"))
            TRY(auth::use_test_account_service(url));
    auth::register_deep_link_listener(app, sign_in);
    // A save killed mid-write leaves temporary files beside pictures and
    // wallpapers; they go before the page's first call.
    (void)catalog_db::remove_image_write_leftovers(app);
    (void)preferences::remove_wallpaper_write_leftovers(app);
    return {};
}

// The start-up's calls that take the longest are made ahead, in the order the
// page makes them: the reminders' session start (its catch-up can advance
// episode counters) and then the catalog load, which must see what it wrote.
// Any catalog commit after them drops their answers.
std::vector<platform::AheadCalls::Call> startup_calls() {
    return {{"notifications_bootstrap_session", "{}"}, {"catalog_load_snapshot", "{}"}};
}

}  // namespace

int main(int argc, char** argv) {
    // The pending sign-in: the account commands start and cancel it, a
    // callback URL handed to the program completes it, and the close ends it
    // once the queues have run their last calls.
    auth::CallbackServerSlot sign_in;
    const commands::CommandTable commands = command_table(sign_in);
    return platform::run_application(
        argc, argv,
        {.commands = commands,
         .setup = [&sign_in](App& app, const platform::StartOptions& options) { return setup(app, options, sign_in); },
         .cancel_network = auth::cancel_all_http_requests,
         .after_queues = [&sign_in] { sign_in.stop(); },
         .startup_calls = startup_calls(),
         .write_count = catalog_db::db_commit_count});
}
