#include <gtest/gtest.h>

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

TEST(AiringDays, ParsesCommaSeparatedTokensInEnglishAndSpanish) {
    struct Case { const char* text; const char* days; };
    for (auto c : {
             Case{"", ""},
             Case{"Lunes, MI\xC3\x89RCOLES", "mon"},  // the É is not lower-cased, so it matches nothing
             Case{" mon ,, Fri ", "mon,fri"},
             Case{"mon tue", ""},                     // only commas split
             Case{"mon;tue", ""},
             Case{"mi\xC3\xA9,miercoles", "wed"},
             Case{"MIE,s\xC3\xA1" "b,S\xC3\xA1" "bado,sabado", "wed,sat"},
             Case{"lun,mar,mie,jue,vie,sab,dom", "mon,tue,wed,thu,fri,sat,sun"},
             Case{"Monday,TUESDAY,wednesday,thursday,friday,saturday,sunday", "mon,tue,wed,thu,fri,sat,sun"},
             Case{"martes,jueves,viernes,domingo,lunes", "mon,tue,thu,fri,sun"},
             Case{"\u00A0sun\u3000,\tthu\n", "thu,sun"},
             Case{"mond,tues,m,,", ""},
             Case{"s\xC3\x81" "b", ""},                // an upper-case Á stays upper-case
         }) {
        EXPECT_EQ(codes(parse_airing_days(c.text)), c.days) << c.text;
    }
}

TEST(AiringDays, LiveIsTrimmedAndCaseInsensitiveInAsciiOnly) {
    EXPECT_TRUE(lifecycle_is_live(std::string(" LIVE\t")));
    EXPECT_TRUE(lifecycle_is_live(std::string("\u00A0Live")));
    EXPECT_FALSE(lifecycle_is_live(std::nullopt));
    for (const char* state : {"paused", "finished", "", "live!", "li ve"})
        EXPECT_FALSE(lifecycle_is_live(std::string(state))) << state;
}

TEST(LocalDate, ReadsWholeDayTextsOnly) {
    struct Case { const char* text; const char* read; };  // "" = refused
    for (auto c : {
             Case{"2026-12-16", "2026-12-16"}, Case{" 2026-1-5\n", "2026-01-05"}, Case{"2024-02-29", "2024-02-29"},
             Case{"2025-02-29", ""}, Case{"2026-13-01", ""}, Case{"2026-12-16x", ""}, Case{"", ""},
             Case{"26-12-16", ""}, Case{"2026/12/16", ""}, Case{"\"2026-12-16\"", ""}, Case{"2026-12-160", ""},
         }) {
        auto date = parse_local_day(c.text);
        EXPECT_EQ(date ? format_local_day(*date) : "", c.read) << c.text;
    }
}

TEST(LocalDate, WeekdayCodesStartOnMonday) {
    // 2026-12-14 is a Monday.
    const char* expected[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun", "mon"};
    for (unsigned i = 0; i < 8; ++i) {
        auto date = parse_local_day("2026-12-" + std::to_string(14 + i));
        EXPECT_EQ(weekday_code(*date), expected[i]);
    }
    EXPECT_EQ(weekday_code(*parse_local_day("2000-01-01")), "sat");
}
