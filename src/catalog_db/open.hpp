#pragma once

// Where the catalog lives and how a command opens it: the per-user data root,
// catalog.sqlite3 in it, and a fresh connection with the catalog's settings.

#include <filesystem>
#include <optional>
#include <string>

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
//
// When the disk takes no writes (full, or the folder read-only) an existing
// catalog opens read-only instead, its connection carrying the reason in
// plain words (CatalogConnection::read_only_reason); when even that fails the
// error ends with the reason in parentheses. So does a catalog written by a
// newer version of the program ("the catalog was written by a newer version
// of brivanta"), checked before anything is written to it.
Result<CatalogConnection> open_catalog_db(const App& app);

// Opens an existing catalog read-only, its connection carrying `reason`: for
// a read that failed because the disk takes no writes.
Result<CatalogConnection> open_read_only_catalog_db(const App& app, std::string reason);

// Why the catalog's folder takes no writes now ("the disk is full", "the
// folder is read-only"), or nothing when it takes them.
std::optional<std::string> catalog_write_fault(const App& app);

// What every catalog and reminder command does first: open_catalog_db, then
// run_migrations outside any transaction (none on a catalog opened
// read-only, which is read as it is stored).
Result<CatalogConnection> open_migrated_catalog_db(const App& app);

}  // namespace brivanta::catalog_db
