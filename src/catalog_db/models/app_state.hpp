#pragma once

// Named values kept in the catalog database, each a JSON text that its user
// writes and reads in its own form ("current_path", "last_catchup_local_day",
// "auth_device_id", "airing_counted_days_of_gone_series"). The store neither
// parses nor checks the JSON, but a value it cannot hand over as text (a BLOB
// or a number, text that is not UTF-8, or more than
// `max_app_state_value_bytes`) reads as absent: a damaged row must not fail
// every command that reads it, and its writer replaces it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "catalog_db/connection.hpp"

namespace brivanta::catalog_db {

// Far above what any of the values holds in use.
inline constexpr std::int64_t max_app_state_value_bytes = 4 << 20;

// The stored text, or none when the key has no row or its value cannot be
// read.
Result<std::optional<std::string>> load_app_state_value(CatalogConnection& connection, std::string_view key);

// Inserts the key's row or replaces its value and time stamp.
Status save_app_state_value(CatalogConnection& connection, std::string_view key, std::string_view value_json,
                            std::string_view now);

Status save_current_path(CatalogConnection& connection, std::string_view value_json, std::string_view now);
Result<std::optional<std::string>> load_current_path(CatalogConnection& connection);

}  // namespace brivanta::catalog_db
