/*
 * Converts between day texts and calendar dates and numbers the weekdays from Monday. Parsing
 * consumes the text from the front, number and dash in turn, and accepts it only when nothing is
 * left and the date exists.
 */
#include "reminders/local_date.hpp"

#include <array>
#include <cstdio>

#include "common/text.hpp"

namespace brivanta::reminders {

namespace {

// Reads `min`..`max` ASCII digits from the front of `text`.
std::optional<int> take_number(std::string_view& text, std::size_t min, std::size_t max) {
    std::size_t n = 0;
    int value = 0;
    while (n < max && n < text.size() && text[n] >= '0' && text[n] <= '9') value = value * 10 + (text[n++] - '0');
    // Too few digits leave the text as it was. The callers ask for four digits at most, so the
    // value cannot overflow.
    if (n < min) return std::nullopt;
    text.remove_prefix(n);
    return value;
}

bool take_dash(std::string_view& text) {
    if (text.empty() || text.front() != '-') return false;
    text.remove_prefix(1);
    return true;
}

}  // namespace

std::optional<Date> parse_local_day(std::string_view text) {
    std::string_view rest = text::trim_unicode_space(text);
    auto year = take_number(rest, 4, 4);
    if (!year || !take_dash(rest)) return std::nullopt;
    auto month = take_number(rest, 1, 2);
    if (!month || !take_dash(rest)) return std::nullopt;
    auto day = take_number(rest, 1, 2);
    // "2026-3-7" passes, but "2026-03-071" leaves a "1" behind and is refused.
    if (!day || !rest.empty()) return std::nullopt;
    Date date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
              std::chrono::day(static_cast<unsigned>(*day))};
    // The digit counts alone would let month 13 or day 0 through.
    if (!date.ok()) return std::nullopt;
    return date;
}

std::string format_local_day(Date date) {
    char out[16];
    std::snprintf(out, sizeof out, "%04d-%02u-%02u", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()));
    return out;
}

// The ISO number runs from Monday 1 to Sunday 7, so Sunday 2026-03-01 gives 7 - 1 = 6, which also
// keeps the index inside the seven codes below.
unsigned weekday_index(Date date) { return std::chrono::weekday(std::chrono::sys_days(date)).iso_encoding() - 1; }

std::string_view weekday_code(Date date) {
    static constexpr std::array<std::string_view, 7> codes{"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
    return codes[weekday_index(date)];
}

}  // namespace brivanta::reminders
