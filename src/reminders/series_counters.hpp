#pragma once

// The writes the reminders make to a series' own row: its latest-episode
// counter with the record of the days it has counted, and its completion.
// Each returns the database's own message on failure; the caller puts its
// step's words in front.
//
// A series' counter counts each aired episode once. The row keeps the latest
// local day whose episode the counter has counted (airing_counted_local_day):
// a day on or before it is never counted again, whatever became of that day's
// reminder (deleted by the user, removed by the start-up's trim) and however
// often the lists are made or the missed days walked.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "catalog_db/connection.hpp"
#include "reminders/local_date.hpp"

namespace brivanta::reminders {

// The counted day of every series that has counted `from` or a later day, by
// series id. A stored value that is no day is left out (as none counted).
Result<std::map<std::string, Date, std::less<>>> read_counted_days(catalog_db::CatalogConnection& db, Date from);

// Records that the series' counter has counted the episode of `day`, and sets
// the counter to `current_cap` when given (the update time then moves too).
Status count_aired_episode(catalog_db::CatalogConnection& db, std::string_view anime_id,
                           std::optional<std::int64_t> current_cap, Date day, std::string_view now);

// Finishes the series (lifecycle "finished", finished 1, watching 0,
// pending 0) and keeps a completion day already set, else `completed_on`.
Status finish_series(catalog_db::CatalogConnection& db, std::string_view anime_id, std::string_view completed_on,
                     std::string_view now);

}  // namespace brivanta::reminders
