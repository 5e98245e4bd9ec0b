/*
 * Reports the catalog's path and five row counts as compact JSON. The catalog is opened and
 * migrated first, so the counted tables can be expected to exist; the first failing step ends the
 * call, so a reply holds all the counts or none.
 */
#include "catalog_db/debug_info.hpp"

#include "catalog_db/open.hpp"
#include "catalog_db/single_row_queries.hpp"
#include "common/json.hpp"

namespace brivanta::catalog_db {

std::string serialize_catalog_debug_info(const CatalogDebugInfoDto& info) {
    return json::write_compact(json::Object{
        {"dbPath", info.db_path},
        {"playlistCount", info.playlist_count},
        {"mediaItemCount", info.media_item_count},
        {"animeItemCount", info.anime_item_count},
        {"playlistMediaCount", info.playlist_media_count},
        {"playlistHierarchyCount", info.playlist_hierarchy_count},
    });
}

// The table name is joined into the SQL because a parameter can stand only for a value.
Result<std::int64_t> count_table_rows(CatalogConnection& connection, std::string_view table) {
    std::string prefix = "cannot count rows in " + std::string(table) + ": ";
    Statement statement = TRY_WITH(db_prepare(connection, "SELECT COUNT(*) FROM " + std::string(table)), prefix);
    return TRY_WITH(db_query_count(statement), prefix);
}

Result<CatalogDebugInfoDto> catalog_debug_info(const App& app) {
    CatalogConnection connection = TRY(open_migrated_catalog_db(app));
    CatalogDebugInfoDto info;
    info.db_path = path_text(TRY(catalog_db_path(app)));
    // Each count is a separate read, so a write from another connection in between can show in
    // later counts only.
    info.playlist_count = TRY(count_table_rows(connection, "playlist"));
    info.media_item_count = TRY(count_table_rows(connection, "media_item"));
    info.anime_item_count = TRY(count_table_rows(connection, "anime_item"));
    info.playlist_media_count = TRY(count_table_rows(connection, "playlist_media"));
    info.playlist_hierarchy_count = TRY(count_table_rows(connection, "playlist_hierarchy"));
    return info;
}

}  // namespace brivanta::catalog_db
