#pragma once

#include <string_view>

#include "catalog_db/connection.hpp"

namespace brivanta::reminders {

// The app_state key under which the last catch-up keeps its day, as a JSON
// string holding a LocalDay.
inline constexpr std::string_view LAST_CATCHUP_KEY = "last_catchup_local_day";

// Makes up for the days on which the program was not opened: the episodes
// that aired on the missed days are counted, a series that reaches its total
// is finished, and backlog reminders dated `day` tell the user. The missed
// days are those between the day of the last run and `day`, both excluded;
// `day` is stored as the new last run whatever was walked.
Status run_airing_catch_up(catalog_db::CatalogConnection& db, std::string_view day, std::string_view now);

Status store_last_catchup_local_day(catalog_db::CatalogConnection& db, std::string_view day, std::string_view now);

}  // namespace brivanta::reminders
