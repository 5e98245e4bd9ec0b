#pragma once

// The whole schema of catalog.sqlite3 as the definition batches the
// migrations run. Every statement is CREATE ... IF NOT EXISTS, so a batch run
// again changes nothing, and an object that exists is kept even when its
// stored definition differs.

#include <array>
#include <string_view>

namespace brivanta::catalog_db::schema {

// The migration record and its unique name index.
extern const std::string_view migration_table_batch;

// The thirteen catalog tables, then every index but the migration name index
// and the completion-day index (older series tables may lack that column).
extern const std::string_view core_batch;

// Every index but the migration name index, in the schema's order; run after
// the legacy rebuild, which drops the indexes of the two tables it rebuilds.
extern const std::string_view index_batch;

extern const std::string_view completed_local_day_index;

// The eight root and cycle guards.
extern const std::string_view trigger_batch;

// Every object the batches create, as "type:name" ("table:playlist",
// "index:idx_playlist_title", "trigger:..."): 14 tables, 35 indexes (the
// migration name index among them) and 8 triggers.
extern const std::array<std::string_view, 59> objects;

// The plain (not unique, not partial) indexes of the item tables and of the
// item edges whose keys the rows of a first save bring in no order (kind,
// title, release year, playlist), each with its definition as the file
// stores it: the statement without IF NOT EXISTS. A first save of a large
// catalog builds them after the rows instead of row by row. The other plain
// indexes of those tables take the rows in key order (the update stamp and
// deletion mark, which every new row shares; the completion day, which no
// new series has; the item of an edge, as edges go in by item), so the
// engine appends to them as the rows go in, for less than a sort costs.
struct PlainIndex {
    std::string_view name;
    std::string_view definition;
};
extern const std::array<PlainIndex, 4> item_plain_indexes;

// The column definitions of the two tables the legacy rebuild recreates,
// shared with the core batch so both always agree.
extern const std::string_view media_item_columns;
extern const std::string_view anime_item_columns;

}  // namespace brivanta::catalog_db::schema
