#include "bridge/command.hpp"
#include "bridge/registry.hpp"
#include "auth/commands.hpp"

namespace brivanta::bridge {

const CommandTable& command_table() {
    static const CommandTable table = [] {
        CommandTable t;
        // Each subsystem adds its commands here as its bodies land; the
        // blank lines keep the subsystems' lines apart.

        // catalog database
        register_catalog_db_commands(t);

        // catalog snapshot and image store
        register_snapshot_commands(t);

        // reminders
        register_reminder_commands(t);

        // preferences and appearance
        register_preferences_commands(t);

        // account
        auth::register_auth_commands(t);

        return t;
    }();
    return table;
}

}  // namespace brivanta::bridge
