#pragma once

// Where the catalog lives and how many rows five of its tables hold; the
// page logs it at start, and as the first catalog command it is also the one
// that creates the data root, the file and the schema on a new machine.

#include <cstdint>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "catalog_db/connection.hpp"

namespace brivanta::catalog_db {

struct CatalogDebugInfoDto {
    std::string db_path;
    std::int64_t playlist_count = 0;
    std::int64_t media_item_count = 0;
    std::int64_t anime_item_count = 0;
    std::int64_t playlist_media_count = 0;
    std::int64_t playlist_hierarchy_count = 0;
};

std::string serialize_catalog_debug_info(const CatalogDebugInfoDto& info);

// Every row of a table; only the program's own table names are passed.
Result<std::int64_t> count_table_rows(CatalogConnection& connection, std::string_view table);

// Opens and migrates the catalog, then counts in autocommit mode.
Result<CatalogDebugInfoDto> catalog_debug_info(const App& app);

}  // namespace brivanta::catalog_db
