#pragma once

// The register functions of the catalog: the database commands
// (catalog_debug_info, search_query, sync_process_outbox) and the snapshot
// and image store commands (catalog_load_snapshot, catalog_persist_snapshot,
// catalog_store_image_data_url). Each body opens its own connection and
// migrates it; a failed body rejects with the command error text.

#include "commands/command.hpp"

namespace brivanta::catalog_db {

void register_catalog_commands(commands::CommandTable& table);
void register_snapshot_commands(commands::CommandTable& table);

}  // namespace brivanta::catalog_db
