#pragma once

// The latest local day whose aired episode a series' counter has counted
// (anime_item.airing_counted_local_day) belongs to the series, not to its
// row: a series turned into a movie, or deleted, and stored again under its
// id takes its day back, so that the day's episode is not counted twice.
//
// While the row is gone the day is kept in app_state under
// "airing_counted_days_of_gone_series", a JSON object of series id to day.
// Only a day of today is kept: an older one guards no episode the reminders
// could still count, and a later one is no day a counter has counted yet.
// A stored value that cannot be read keeps no day and is replaced.

#include <string_view>
#include <vector>

#include "catalog_db/connection.hpp"

namespace brivanta::catalog_db {

// Keeps the counted day of the series row `id`, which is about to be
// deleted.
Status keep_counted_airing_day(CatalogConnection& connection, std::string_view id);

// Gives the series rows of `ids`, just stored anew, the days kept for them.
Status take_back_counted_airing_days(CatalogConnection& connection, const std::vector<std::string_view>& ids);

}  // namespace brivanta::catalog_db
