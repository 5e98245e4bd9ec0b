/*
 * Reads and writes single app_state rows by key. The general load and save hold the SQL, one
 * select and one upsert; the current_path pair only fixes the key and adds its own words to a
 * failure. No function here opens a transaction, so a caller that needs several changes to stand
 * or fall together has to bring its own.
 */
#include "catalog_db/models/app_state.hpp"

#include "catalog_db/single_row_queries.hpp"

namespace brivanta::catalog_db {

namespace {

constexpr std::string_view current_path_key = "current_path";

}  // namespace

Result<std::optional<std::string>> load_app_state_value(CatalogConnection& connection, std::string_view key) {
    std::string prefix = "cannot query app_state key '" + std::string(key) + "': ";
    // The size is taken before the value is handed over, so that a huge one
    // is never copied.
    Statement statement = TRY_WITH(db_prepare(connection, "SELECT CASE WHEN typeof(value_json) = 'text' AND"
                                                          " length(CAST(value_json AS BLOB)) <= ?2 THEN value_json END"
                                                          " FROM app_state WHERE key = ?1"),
                                   prefix);
    // The CASE has no ELSE, so a value of another type or above the limit comes out as NULL
    // although its row exists. The cast to BLOB makes length count bytes, not characters, and the
    // limit is inclusive: 4 << 20 is 4194304, and a text of exactly that many bytes is still
    // handed over.
    return TRY_WITH(db_query_app_state_value(statement, key, max_app_state_value_bytes), prefix);
}

Status save_app_state_value(CatalogConnection& connection, std::string_view key, std::string_view value_json,
                            std::string_view now) {
    // ON CONFLICT(key) relies on app_state.key being unique; a second save of a key replaces the
    // text whole and merges nothing.
    TRY_WITH(db_execute(connection,
                        "INSERT INTO app_state(key, value_json, updated_at)\n"
                        "VALUES (?1, ?2, ?3)\n"
                        "ON CONFLICT(key) DO UPDATE SET value_json = excluded.value_json, "
                        "updated_at = excluded.updated_at",
                        {key, value_json, now}),
             "cannot persist app_state key '" + std::string(key) + "': ");
    return {};
}

Status save_current_path(CatalogConnection& connection, std::string_view value_json, std::string_view now) {
    TRY_WITH(save_app_state_value(connection, current_path_key, value_json, now),
             "cannot persist current_path state: ");
    return {};
}

Result<std::optional<std::string>> load_current_path(CatalogConnection& connection) {
    return TRY_WITH(load_app_state_value(connection, current_path_key), "cannot query current_path state: ");
}

}  // namespace brivanta::catalog_db
