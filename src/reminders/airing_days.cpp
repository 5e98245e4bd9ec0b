/*
 * Turns a series' airing-days text into a set of weekdays by cutting it at commas and looking up
 * each piece in a fixed table, and tests whether a lifecycle state is live. Both trim and
 * lower-case their input and then compare exactly, so a table entry with a capital or a space
 * would never match.
 */
#include "reminders/airing_days.hpp"

#include <array>

#include "common/text.hpp"

namespace brivanta::reminders {

namespace {

struct Token {
    std::string_view text;
    // Monday 0 to Sunday 6, as weekday_index numbers them, since the number becomes a bit position
    // in SeriesAiringDays.
    unsigned weekday;
};

// The users write days in English or Spanish, abbreviated or not, with or
// without the accents; the accented forms are precomposed é and á.
constexpr std::array<Token, 32> tokens{{
    {"mon", 0},
    {"lun", 0},
    {"lunes", 0},
    {"monday", 0},
    {"tue", 1},
    {"mar", 1},
    {"martes", 1},
    {"tuesday", 1},
    {"wed", 2},
    {"mie", 2},
    {"mi\xC3\xA9", 2},
    {"miercoles", 2},
    {"mi\xC3\xA9rcoles", 2},
    {"wednesday", 2},
    {"thu", 3},
    {"jue", 3},
    {"jueves", 3},
    {"thursday", 3},
    {"fri", 4},
    {"vie", 4},
    {"viernes", 4},
    {"friday", 4},
    {"sat", 5},
    {"sab", 5},
    {"s\xC3\xA1"
     "b",
     5},
    {"sabado", 5},
    {"s\xC3\xA1"
     "bado",
     5},
    {"saturday", 5},
    {"sun", 6},
    {"dom", 6},
    {"domingo", 6},
    {"sunday", 6},
}};

std::optional<unsigned> day_of_token(std::string_view token) {
    for (const Token& t : tokens)
        if (t.text == token) return t.weekday;
    return std::nullopt;
}

}  // namespace

bool lifecycle_is_live(const std::optional<std::string>& state) {
    return state && text::ascii_lower(text::trim_unicode_space(*state)) == "live";
}

SeriesAiringDays parse_airing_days(std::string_view text) {
    SeriesAiringDays days;
    while (true) {
        std::size_t comma = text.find(',');
        std::string_view piece = text::trim_unicode_space(text.substr(0, comma));
        if (!piece.empty())
            if (auto weekday = day_of_token(text::ascii_lower(piece))) days.add(*weekday);
        // Without a comma the piece above was the whole rest, so the last day is read before
        // leaving: "Mon, ,x,vie" gives 0 and 4.
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return days;
}

}  // namespace brivanta::reminders
