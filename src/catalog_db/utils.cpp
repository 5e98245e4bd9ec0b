/*
 * Turns moments into text, and converts between decimal texts, integers, JSON and id lists. The
 * two functions that read the clock pass its moment straight to the formatters, so current and
 * given moments come out in the same form. Nothing here keeps state, and a text that is no integer
 * comes back as none, not as an error.
 */
#include "catalog_db/utils.hpp"

#include <charconv>
#include <cstdio>

#include "common/json.hpp"
#include "common/text.hpp"

namespace brivanta::catalog_db {

std::string format_utc_timestamp(clock::TimePoint moment) {
    std::tm fields = clock::utc_calendar(moment);
    char buffer[80];
    // tm_year counts from 1900 and tm_mon from 0: 126 and 11 print as "2026-12". The zero padding
    // is what lets four-digit years sort as text.
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02dZ", fields.tm_year + 1900, fields.tm_mon + 1,
                  fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec);
    return buffer;
}

std::string format_local_day(clock::TimePoint moment) {
    std::tm fields = clock::local_calendar(moment);
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday);
    return buffer;
}

std::string now_timestamp() { return format_utc_timestamp(clock::now()); }

std::string today_local_day() { return format_local_day(clock::now()); }

std::optional<std::int64_t> parse_optional_integer(std::string_view input) {
    std::string_view digits = text::trim_unicode_space(input);
    bool negative = false;
    // One sign at most is taken off: "+-5" leaves "-5", which the digit check below refuses.
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;

    // Parse the magnitude as unsigned so that the most negative value, whose
    // magnitude does not fit the signed range, reads too.
    std::uint64_t magnitude = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    // With only digits left, this refuses a magnitude that does not fit 64 unsigned bits.
    if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    constexpr std::uint64_t max_positive = static_cast<std::uint64_t>(INT64_MAX);
    if (negative) {
        if (magnitude > max_positive + 1) return std::nullopt;
        // "-9223372036854775808" ends here, because its magnitude has no positive signed
        // counterpart to negate; one further, ...809, is none.
        if (magnitude == max_positive + 1) return INT64_MIN;
        return -static_cast<std::int64_t>(magnitude);
    }
    if (magnitude > max_positive) return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
}

std::string optional_integer_text(std::optional<std::int64_t> value) {
    return value ? std::to_string(*value) : std::string();
}

std::string to_json_text(const std::vector<std::string>& texts) {
    std::string out = "[";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i) out.push_back(',');
        json::append_string(out, texts[i]);
    }
    out.push_back(']');
    return out;
}

std::vector<std::string> filter_known_ids(const std::vector<std::string>& ids, const std::set<std::string>& known) {
    std::vector<std::string> kept;
    std::set<std::string> seen;
    for (const std::string& id : ids)
        if (known.contains(id) && seen.insert(id).second) kept.push_back(id);
    // "home" goes in even when `known` lacks it, so the result is never empty.
    if (kept.empty() || kept.front() != "home") kept.insert(kept.begin(), "home");
    return kept;
}

}  // namespace brivanta::catalog_db
