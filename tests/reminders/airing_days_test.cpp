/*
 * Checks the text readers that the reminders build on: lists of airing days, the live state of a
 * series, and calendar days with their weekday codes. Airing-day cases come from a JSON table on
 * disk, and each parsed set is turned back into comma-joined codes so that it can be compared as
 * plain text. The day cases parse and then format, so one comparison covers both refusal and the
 * normalised form.
 */
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "common/json.hpp"
#include "reminders/airing_days.hpp"
#include "reminders/local_date.hpp"

using namespace brivanta::reminders;

namespace {
// The day codes of a set, Monday first, joined by commas.
std::string codes(SeriesAiringDays days) {
    static const char* names[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
    std::string out;
    for (unsigned d = 0; d < 7; ++d)
        if (days.contains(d)) out += (out.empty() ? "" : ",") + std::string(names[d]);
    return out;
}
}  // namespace

// The table is shared with the page's calendar test: both readings must name
// the same weekdays for every text.
TEST(AiringDays, ReadsTheSharedTableOfAiringDayTexts) {
    // Binary mode keeps the bytes as stored, without newline translation.
    std::ifstream in(std::string(BRIVANTA_FIXTURES) + "/airing_days/cases.json", std::ios::binary);
    ASSERT_TRUE(in) << "the shared airing-day table is missing";
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto table = brivanta::json::parse(text);
    ASSERT_TRUE(table.has_value());
    const auto* cases = table->find("cases");
    ASSERT_TRUE(cases && cases->is_array());
    // A table cut down to ten cases or fewer fails here instead of passing with little compared.
    ASSERT_GT(cases->as_array().size(), 10u);
    for (const auto& c : cases->as_array()) {
        std::string expected;
        // Days in the table must stand Monday first: codes() emits them in that order and the
        // joined texts are compared whole.
        for (const auto& day : c.find("days")->as_array()) expected += (expected.empty() ? "" : ",") + day.as_string();
        const std::string& input = c.find("text")->as_string();
        EXPECT_EQ(codes(parse_airing_days(input)), expected) << input;
    }
}

TEST(AiringDays, LiveIsTrimmedAndCaseInsensitiveInAsciiOnly) {
    EXPECT_TRUE(lifecycle_is_live(std::string(" LIVE\t")));
    // A no-break space is trimmed too, so trimming goes beyond the ASCII blanks.
    EXPECT_TRUE(lifecycle_is_live(std::string("\u00A0Live")));
    EXPECT_FALSE(lifecycle_is_live(std::nullopt));
    // Blanks inside a word are kept, so "li ve" is not live.
    for (const char* state : {"paused", "finished", "", "live!", "li ve"})
        EXPECT_FALSE(lifecycle_is_live(std::string(state))) << state;
}

TEST(LocalDate, ReadsWholeDayTextsOnly) {
    struct Case {
        const char* text;
        const char* read;
    };  // "" = refused
    // Outer blanks and one-digit months or days are accepted and come out padded: " 2026-1-5\n"
    // gives 2026-01-05.
    for (auto c : {
             Case{"2026-12-16", "2026-12-16"},
             Case{" 2026-1-5\n", "2026-01-05"},
             Case{"2024-02-29", "2024-02-29"},
             Case{"2025-02-29", ""},
             Case{"2026-13-01", ""},
             Case{"2026-12-16x", ""},
             Case{"", ""},
             Case{"26-12-16", ""},
             Case{"2026/12/16", ""},
             Case{"\"2026-12-16\"", ""},
             Case{"2026-12-160", ""},
         }) {
        auto date = parse_local_day(c.text);
        EXPECT_EQ(date ? format_local_day(*date) : "", c.read) << c.text;
    }
}

TEST(LocalDate, WeekdayCodesStartOnMonday) {
    // 2026-12-14 is a Monday.
    const char* expected[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun", "mon"};
    // Index 7 is 21 December, which must wrap round to "mon"; days 14 to 21 need no zero padding
    // in the built text.
    for (unsigned i = 0; i < 8; ++i) {
        auto date = parse_local_day("2026-12-" + std::to_string(14 + i));
        EXPECT_EQ(weekday_code(*date), expected[i]);
    }
    EXPECT_EQ(weekday_code(*parse_local_day("2000-01-01")), "sat");
}
