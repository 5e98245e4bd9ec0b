// The program's entry: it wires every subsystem into the window's bridge.
// Each subsystem adds its commands to the one table the page's calls are
// matched against; the setup hook subscribes the back end's listeners and
// applies the start-up settings before the window opens.

#include <cstdlib>

#include "auth/account_settings.hpp"
#include "auth/commands.hpp"
#include "auth/deep_link.hpp"
#include "auth/http_request.hpp"
#include "catalog_db/commands.hpp"
#include "catalog_db/image_store.hpp"
#include "platform/run_application.hpp"
#include "preferences/commands.hpp"
#include "preferences/wallpaper_gallery.hpp"
#include "reminders/commands.hpp"

namespace {

using namespace brivanta;

bridge::CommandTable command_table() {
    bridge::CommandTable table;
    catalog_db::register_catalog_commands(table);
    catalog_db::register_snapshot_commands(table);
    reminders::register_reminder_commands(table);
    preferences::register_preference_commands(table);
    auth::register_auth_commands(table);
    return table;
}

Status setup(App& app, const platform::StartOptions& options) {
    // Automated tests point the program at a fake account service on the
    // loopback address; a normal start never reads this setting.
    if (options.automation)
        if (const char* url = std::getenv("BRIVANTA_TEST_ACCOUNT_SERVICE_URL"))
            TRY(auth::use_test_account_service(url));
    auth::register_deep_link_listener(app);
    // A save killed mid-write leaves temporary files beside pictures and
    // wallpapers; they go before the page's first call.
    (void)catalog_db::remove_image_write_leftovers(app);
    (void)preferences::remove_wallpaper_write_leftovers(app);
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    const bridge::CommandTable commands = command_table();
    return platform::run_application(
        argc, argv, {.commands = commands, .setup = setup, .cancel_network = auth::cancel_all_http_requests});
}
