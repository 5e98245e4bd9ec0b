#pragma once

// Where the catalog lives and how a command opens it: the per-user data root,
// catalog.sqlite3 in it, and a fresh connection with the catalog's settings.

#include <filesystem>

#include "app/app.hpp"
#include "catalog_db/connection.hpp"

namespace brivanta::catalog_db {

// The data root (creates nothing); "cannot resolve writable app data
// directory" when no folder can be found.
Result<std::filesystem::path> resolve_app_data_root(const App& app);

// The data root joined with "catalog.sqlite3".
Result<std::filesystem::path> catalog_db_path(const App& app);

// A path as text for messages and replies, with bytes that are not valid
// UTF-8 replaced.
std::string path_text(const std::filesystem::path& path);

// Creates the data root when missing and opens catalog.sqlite3 read-write
// (created when missing) with foreign keys on, write-ahead logging,
// synchronous NORMAL and a busy wait of 5000 ms. Runs no migrations.
Result<CatalogConnection> open_catalog_db(const App& app);

// What every catalog and reminder command does first: open_catalog_db, then
// run_migrations outside any transaction.
Result<CatalogConnection> open_migrated_catalog_db(const App& app);

}  // namespace brivanta::catalog_db
