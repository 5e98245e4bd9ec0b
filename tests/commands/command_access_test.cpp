// Which commands write, as the program's table declares it: the page learns
// the disk queue's writes from the table (and the window's close waits for
// each one it started), so a write declared as a read would let a close drop
// it. Every command of the table is listed here with what it does; a new
// command fails until it is listed.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "auth/commands.hpp"
#include "auth/loopback_server.hpp"
#include "catalog_db/commands.hpp"
#include "commands/command.hpp"
#include "preferences/commands.hpp"
#include "reminders/commands.hpp"

namespace brivanta::commands {
namespace {

TEST(CommandAccess, EveryCommandOfTheProgramDeclaresWhetherItWritesAndThePageGetsTheDiskWrites) {
    CommandTable table;
    catalog_db::register_catalog_commands(table);
    catalog_db::register_snapshot_commands(table);
    reminders::register_reminder_commands(table);
    preferences::register_preference_commands(table);
    auth::CallbackServerSlot sign_in;
    auth::register_auth_commands(table, sign_in);

    const std::map<std::string, Access> expected = {
        {"catalog_debug_info", Access::reads},
        {"search_query", Access::reads},
        {"sync_process_outbox", Access::writes},
        {"catalog_load_snapshot", Access::reads},
        {"catalog_persist_snapshot", Access::writes},
        {"catalog_store_image_data_url", Access::writes},
        // The list runs the day's catch-up, the session start its trim.
        {"notifications_load_today", Access::writes},
        {"notifications_bootstrap_session", Access::writes},
        {"notifications_mark_attended", Access::writes},
        {"notifications_mark_many_attended", Access::writes},
        {"notifications_delete_event", Access::writes},
        {"notifications_delete_many", Access::writes},
        {"notifications_delete_all", Access::writes},
        {"notifications_record_delivery", Access::writes},
        {"load_preferences", Access::reads},
        {"save_preferences", Access::writes},
        {"load_color_scheme", Access::reads},
        {"get_preferences_directory", Access::reads},
        {"open_preferences_directory", Access::reads},
        {"wallpaper_store_image_data_url", Access::writes},
        {"wallpaper_store_cropped_image_data_url", Access::writes},
        {"wallpaper_list_gallery", Access::reads},
        {"wallpaper_delete_gallery_item", Access::writes},
        {"auth_initiate_login", Access::reads},
        {"auth_cancel_login", Access::reads},
        // These store a renewed session or clear a dead one.
        {"auth_get_session", Access::writes},
        {"auth_refresh", Access::writes},
        {"auth_get_me", Access::reads},
        {"auth_get_devices", Access::reads},
        {"auth_revoke_device", Access::writes},
        {"auth_logout", Access::writes},
        {"auth_logout_all", Access::writes},
        {"auth_download_avatar", Access::reads},
    };
    std::map<std::string, Access> declared;
    for (const CommandTable::Entry& entry : table.entries()) declared[std::string(entry.name)] = entry.access;
    EXPECT_EQ(declared, expected);

    // The page's list: the writes of the disk queue. The account's writes go
    // on the network queue, which the close cancels rather than wait for.
    const std::vector<std::string> page_writes = {
        "sync_process_outbox",
        "catalog_persist_snapshot",
        "catalog_store_image_data_url",
        "notifications_load_today",
        "notifications_bootstrap_session",
        "notifications_mark_attended",
        "notifications_mark_many_attended",
        "notifications_delete_event",
        "notifications_delete_many",
        "notifications_delete_all",
        "notifications_record_delivery",
        "save_preferences",
        "wallpaper_store_image_data_url",
        "wallpaper_store_cropped_image_data_url",
        "wallpaper_delete_gallery_item",
    };
    EXPECT_EQ(table.disk_writes(), page_writes);
}

}  // namespace
}  // namespace brivanta::commands
