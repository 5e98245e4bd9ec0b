#pragma once

#include <string_view>
#include <vector>

#include "catalog_db/connection.hpp"
#include "catalog_db/models/anime.hpp"
#include "reminders/reminder_budget.hpp"

namespace brivanta::reminders {

// The app_state key under which the last catch-up keeps its day, as a JSON
// string holding a LocalDay.
inline constexpr std::string_view last_catchup_key = "last_catchup_local_day";

// Makes up for the days on which the program was not opened: the episodes
// that aired on the missed days are counted, a series that reaches its total
// is finished, and backlog reminders dated `day` tell the user. The missed
// days are those between the day of the last run and `day`, both excluded
// (for a series, only those after the last day its counter counted); `day` is
// stored as the new last run whatever was walked.
Status run_airing_catch_up(catalog_db::CatalogConnection& db, std::string_view day, std::string_view now);

// Whether a catch-up on `day` has missed days to walk.
Result<bool> catch_up_due(catalog_db::CatalogConnection& db, std::string_view day);

// The same on series already read: each row is brought up to date with what
// the catch-up writes, so that today's reminders can follow without reading
// the series again. New backlog reminders that the budget says cannot outlast
// the command's trim are not written.
Status run_airing_catch_up(catalog_db::CatalogConnection& db, std::string_view day, std::string_view now,
                           std::vector<catalog_db::AnimeRow>& series, ReminderBudget* budget);

Status store_last_catchup_local_day(catalog_db::CatalogConnection& db, std::string_view day, std::string_view now);

}  // namespace brivanta::reminders
