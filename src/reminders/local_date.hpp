#pragma once

// Calendar dates as the reminders read them from `LocalDay` texts
// ("%Y-%m-%d"), and the day code of a date.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace brivanta::reminders {

using Date = std::chrono::year_month_day;

// Reads a day text, trimmed of Unicode white space at both ends, as a real
// calendar date: four year digits, "-", one or two month digits, "-", one or
// two day digits, and nothing else. nullopt for anything else, 2026-02-30
// included.
std::optional<Date> parse_local_day(std::string_view text);

// The date as "%Y-%m-%d" text with a zero-padded four-digit year.
std::string format_local_day(Date date);

// "mon", "tue", "wed", "thu", "fri", "sat" or "sun".
std::string_view weekday_code(Date date);

// Monday 0 to Sunday 6, the index of the date's day code.
unsigned weekday_index(Date date);

}  // namespace brivanta::reminders
