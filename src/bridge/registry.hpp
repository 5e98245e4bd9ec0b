#pragma once

// The register functions of the subsystems, one per module that has commands.

namespace brivanta::bridge {
class CommandTable;

// catalog database
void register_catalog_db_commands(CommandTable& t);

// reminders
void register_reminder_commands(CommandTable& t);

// preferences and appearance
void register_preferences_commands(CommandTable& t);
}

namespace brivanta::bridge {

// catalog_load_snapshot, catalog_persist_snapshot, catalog_store_image_data_url.
void register_snapshot_commands(CommandTable& t);

}  // namespace brivanta::bridge
