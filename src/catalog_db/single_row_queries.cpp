/*
 * Runs prepared statements that are read for one row and turns that row into a typed value.
 * Arguments are bound and columns read by position, so the caller's SQL must keep the same order.
 * Except in the count, a missing row is an empty optional, not an error.
 */
#include "catalog_db/single_row_queries.hpp"

namespace brivanta::catalog_db {

Result<std::optional<std::string>> db_query_app_state_value(Statement& statement, std::string_view key,
                                                            std::int64_t max_bytes) {
    // The outer optional tells whether a row came, the inner whether it held readable text; both
    // collapse into one empty answer. A failing query is still an error.
    auto found =
        TRY(db_query_one(statement, {key, max_bytes}, [](const Row& row) -> Result<std::optional<std::string>> {
            // Text that is not UTF-8 is as unreadable as a value of another type.
            auto text = db_row_get_optional_text(row, 0);
            return text ? std::move(*text) : std::nullopt;
        }));
    return found ? std::move(*found) : std::nullopt;
}

Result<std::int64_t> db_query_count(Statement& statement) {
    auto count = TRY(db_query_one(statement, {}, [](const Row& row) { return db_row_get_integer(row, 0); }));
    // A count of 0 arrives as a row holding 0, so no row at all is an error.
    if (!count) return fail("the count query returned no row");
    return *count;
}

// NULL columns give a value with empty fields, which differs from no row.
Result<std::optional<AnimeLifecycle>> db_query_anime_lifecycle(Statement& statement, std::string_view id) {
    return db_query_one(statement, {id}, [](const Row& row) -> Result<AnimeLifecycle> {
        return AnimeLifecycle{TRY(db_row_get_optional_text(row, 0)), TRY(db_row_get_optional_text(row, 1))};
    });
}

Result<std::optional<AnimeProgress>> db_query_anime_progress(Statement& statement, std::string_view id) {
    return db_query_one(statement, {id}, [](const Row& row) -> Result<AnimeProgress> {
        return AnimeProgress{TRY(db_row_get_optional_integer(row, 0)), TRY(db_row_get_optional_integer(row, 1))};
    });
}

Result<std::optional<std::int64_t>> db_query_attended_exists(Statement& statement, std::string_view anime_id,
                                                             std::string_view local_day) {
    // The integer is passed on as it is, so a row holding 0 is not the same as no row.
    return db_query_one(statement, {anime_id, local_day}, [](const Row& row) { return db_row_get_integer(row, 0); });
}

// Both arguments are text, so swapping them would compile and search for the wrong pair.
Result<std::optional<std::string>> db_query_pending_event_id(Statement& statement, std::string_view kind,
                                                             std::string_view anime_id) {
    return db_query_one(statement, {kind, anime_id}, [](const Row& row) { return db_row_get_text(row, 0); });
}

}  // namespace brivanta::catalog_db
