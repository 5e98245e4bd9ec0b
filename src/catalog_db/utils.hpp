#pragma once

// Time stamps, local days and the value conversions the table functions,
// the snapshot code and the reminders share.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.hpp"

namespace brivanta::catalog_db {

// RFC 3339 in UTC with whole seconds (the fraction dropped, not rounded) and
// the letter Z: "2026-12-16T13:05:09Z". Such texts sort in time order.
std::string format_utc_timestamp(clock::TimePoint moment);

// The calendar date of a moment in the local zone, "%Y-%m-%d".
std::string format_local_day(clock::TimePoint moment);

// The current time as a UtcTimestamp and today as a LocalDay, read from the
// program's clock (see common/clock.hpp).
std::string now_timestamp();
std::string today_local_day();

// A decimal text of the card form as an optional integer: white space
// (Unicode) at both ends is ignored, then an optional sign and one or more
// ASCII digits within the signed 64-bit range; anything else is none.
std::optional<std::int64_t> parse_optional_integer(std::string_view text);

// The reverse: none is the empty text, a value its decimal digits.
std::string optional_integer_text(std::optional<std::int64_t> value);

// The compact JSON array of the texts.
std::string to_json_text(const std::vector<std::string>& texts);

// The ids that are known, each once and in order, with "home" in front unless
// the first kept id is "home"; "home" alone when nothing is kept.
std::vector<std::string> filter_known_ids(const std::vector<std::string>& ids, const std::set<std::string>& known);

}  // namespace brivanta::catalog_db
