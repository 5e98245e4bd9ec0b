#pragma once

// Brings any catalog.sqlite3 up to the current schema: a new file, a file of
// an earlier version, or one that is already current. No version number is
// consulted: every step looks at the schema itself or repeats harmlessly, so
// it runs on every catalog and reminder command, in autocommit mode before
// the command's transaction.

#include <string_view>

#include "catalog_db/connection.hpp"

namespace brivanta::catalog_db {

Status run_migrations(CatalogConnection& connection);

// Whether every step of run_migrations would find nothing to do: every object
// of the schema present, every ensured column there, no legacy column, no
// leftover rebuild table and every migration registered. run_migrations
// asks this first and, on a current file, stops there; the answer is read in
// one read transaction, so the common case costs a few reads instead of some
// sixty statements, one write for each migration. Anything it cannot read
// counts as not current.
bool schema_is_current(CatalogConnection& connection);

// Whether `table` has `column` (ASCII letters compared without case); no for a
// table that does not exist. Only the program's own names are passed.
Result<bool> column_exists(CatalogConnection& connection, std::string_view table, std::string_view column);

// Adds `column` with `declaration` to anime_item when it is missing.
Status ensure_column(CatalogConnection& connection, std::string_view column, std::string_view declaration);

// Rebuilds media_item and anime_item without the columns of early versions
// (media_item.in_live, anime_item.lists, anime_item.image_data_url), deriving
// each series' lifecycle from them.
Status migrate_legacy_columns(CatalogConnection& connection);

Status apply_catalog_indexes(CatalogConnection& connection);

// Whether the catalog was written by a newer version of the program: its
// PRAGMA user_version is above the number of migrations this one knows, its
// schema_migrations holds a migration above this one's last, or
// it holds a table this one never made (the engine's own sqlite_* tables and
// the tables of earlier versions are known). Such a file is only read: its
// newer parts would be lost or broken by this version's writes. Reads the
// schema and writes nothing.
Result<bool> written_by_newer_version(CatalogConnection& connection);

}  // namespace brivanta::catalog_db
