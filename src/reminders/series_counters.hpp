#pragma once

// The writes the reminders make to a series' own row: its latest-episode
// counter and its completion. Each returns the database's own message on
// failure; the caller puts its step's words in front.

#include <cstdint>
#include <string_view>

#include "catalog_db/connection.hpp"

namespace brivanta::reminders {

Status set_series_current_cap(catalog_db::CatalogConnection& db, std::string_view anime_id, std::int64_t current_cap,
                              std::string_view now);

// Finishes the series (lifecycle "finished", finished 1, watching 0,
// pending 0) and keeps a completion day already set, else `completed_on`.
Status finish_series(catalog_db::CatalogConnection& db, std::string_view anime_id, std::string_view completed_on,
                     std::string_view now);

}  // namespace brivanta::reminders
