#pragma once

// The two small rules that decide whether a series airs on a day: its
// lifecycle state says live, and its airing-days text names that day.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "reminders/local_date.hpp"

namespace brivanta::reminders {

// The day codes an airing-days text names, Monday first; only membership is
// ever asked, so duplicates collapse.
class SeriesAiringDays {
public:
    void add(unsigned weekday) { m_bits = static_cast<std::uint8_t>(m_bits | (1u << weekday)); }
    bool contains(unsigned weekday) const { return (m_bits >> weekday) & 1u; }
    bool contains(Date date) const { return contains(weekday_index(date)); }
    bool empty() const { return m_bits == 0; }
    bool operator==(const SeriesAiringDays&) const = default;

private:
    std::uint8_t m_bits = 0;
};

// True when the state, trimmed of Unicode white space and lower-cased in
// ASCII, is exactly "live"; an absent state is not live.
bool lifecycle_is_live(const std::optional<std::string>& state);

// Splits at every comma, trims each piece of Unicode white space, lower-cases
// its ASCII letters and keeps the pieces that are a known English or Spanish
// day name or abbreviation; anything else is ignored.
SeriesAiringDays parse_airing_days(std::string_view text);

}  // namespace brivanta::reminders
