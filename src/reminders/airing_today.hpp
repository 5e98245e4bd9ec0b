#pragma once

#include <string_view>
#include <vector>

#include "catalog_db/connection.hpp"
#include "catalog_db/models/anime.hpp"
#include "reminders/reminder_budget.hpp"

namespace brivanta::reminders {

// Gives every series that airs on `day` and is live (or was completed that
// very day) its pending "airing_today" reminder for the day, unless the user
// already attended a reminder of it that day. The run that creates the
// reminder also counts the day's episode; later runs of the day only refresh
// the reminder's snapshots. The day's reminder is made once: after its
// episode is counted, a reminder the user deleted (or the start-up's trim
// removed) is not made again that day, and the episode is not counted again.
//
// The weekday is the one of `day`, the command's own day, never a fresh
// reading of the clock: a command that starts just before midnight must give
// the reminders of the day it lists, and count each day's episode once.
Status generate_airing_today_notifications(catalog_db::CatalogConnection& db, std::string_view day,
                                           std::string_view now);

// The same on series already read (as the catch-up left them). A new
// reminder that the budget says cannot outlast the command's trim is not
// written; its episode is counted all the same.
Status generate_airing_today_notifications(catalog_db::CatalogConnection& db, std::string_view day,
                                           std::string_view now, const std::vector<catalog_db::AnimeRow>& series,
                                           ReminderBudget* budget);

}  // namespace brivanta::reminders
