#pragma once

// The program's single-row queries, each one "query one row" on a statement
// its caller prepared. "No row" comes back as none, never as an error.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "catalog_db/connection.hpp"

namespace brivanta::catalog_db {

// ?1 key, ?2 largest value in bytes: the stored JSON text, or none when the
// value is no UTF-8 text of at most that size (the statement reads any other
// value as NULL).
Result<std::optional<std::string>> db_query_app_state_value(Statement& statement, std::string_view key,
                                                            std::int64_t max_bytes);

// No parameters: column 0 of the one row a count always has.
Result<std::int64_t> db_query_count(Statement& statement);

struct AnimeLifecycle {
    std::optional<std::string> lifecycle_state;
    std::optional<std::string> completed_local_day;
};

// ?1 series id: the stored lifecycle state and completion day.
Result<std::optional<AnimeLifecycle>> db_query_anime_lifecycle(Statement& statement, std::string_view id);

struct AnimeProgress {
    std::optional<std::int64_t> current_cap;
    std::optional<std::int64_t> last_view;
};

// ?1 series id: the stored latest released and last viewed episodes.
Result<std::optional<AnimeProgress>> db_query_anime_progress(Statement& statement, std::string_view id);

// ?1 series id, ?2 local day: column 0 of the first row as an integer (a value
// means the series already has an attended reminder on that day).
Result<std::optional<std::int64_t>> db_query_attended_exists(Statement& statement, std::string_view anime_id,
                                                             std::string_view local_day);

// ?1 reminder kind, ?2 series id: column 0 of the first row as text (the id of
// the oldest pending reminder of that kind for the series).
Result<std::optional<std::string>> db_query_pending_event_id(Statement& statement, std::string_view kind,
                                                             std::string_view anime_id);

}  // namespace brivanta::catalog_db
