/*
 * Checks the catch-up rule for reminders by computing each result along two paths. A pair of dates
 * becomes a MissedDays range, walk_missed_days turns that range into a CatchUpStep, and a plain
 * loop over the same dates builds a second step to compare with it. Steps are compared as text, so
 * a failure prints the whole state at once. Counters next to the largest value, single-episode
 * advances and the final-episode test are checked directly against fixed values.
 */
#include <gtest/gtest.h>

#include <limits>

#include "reminders/episode_counter.hpp"
#include "reminders/missed_days.hpp"

using namespace brivanta::reminders;
using std::optional;

namespace {

// The parsed day is dereferenced unchecked, so the text must be a valid day such as "2026-12-15".
Date day(const char* text) { return *parse_local_day(text); }

SeriesAiringDays airing(const char* text) { return parse_airing_days(text); }

// The walk exactly as the rule reads: one missed day after the other.
CatchUpStep walk_day_by_day(Date last_run, Date today, SeriesAiringDays days, bool live,
                            optional<std::int64_t> current_cap, optional<std::int64_t> max_caps) {
    // The counter is normalised before anything else: null and -3 both start at 0, so one counted
    // day gives 1.
    CatchUpStep step{.current_cap = episode_counter(current_cap), .live = live};
    // A paused series or one without airing days still reports its normalised counter, with
    // nothing counted.
    if (!live || days.empty()) return step;
    using std::chrono::sys_days;
    // Both ends are excluded: the last run's day was already handled and today is not missed yet.
    // Stepping in sys_days makes the addition roll over month ends, year ends and leap days.
    for (sys_days d = sys_days(last_run) + std::chrono::days(1); d < sys_days(today); d += std::chrono::days(1)) {
        // Once the total is reached, live turns false and the remaining days pass without
        // counting.
        if (!days.contains(Date(d)) || !step.live) continue;
        if (auto bound = episode_bound(max_caps)) {
            // A counter already at its bound is left alone: 5 of 5 neither advances nor completes,
            // and the series stays live.
            if (step.current_cap < *bound) {
                ++step.current_cap, ++step.advanced, step.last_counted = Date(d);
                // Completion belongs to the day that reaches the bound. From 4 with a total of 5
                // and "tue,thu", Tuesday the 15th gives 5 and ends the series, so Thursday no
                // longer counts.
                if (step.current_cap >= *bound) step.completed_on = Date(d), step.live = false;
            }
        } else {
            ++step.current_cap, ++step.advanced, step.last_counted = Date(d);
        }
    }
    return step;
}

// Gives for example "cap 5 +1 2026-12-15 not live", with "-" when no day completed the series. The
// last counted day is not part of the text and needs its own comparison.
std::string describe(const CatchUpStep& s) {
    return "cap " + std::to_string(s.current_cap) + " +" + std::to_string(s.advanced) + " " +
           (s.completed_on ? format_local_day(*s.completed_on) : "-") + (s.live ? " live" : " not live");
}

// The last day whose episode the walk counted.
std::string last_counted(const CatchUpStep& s) { return s.last_counted ? format_local_day(*s.last_counted) : "-"; }

}  // namespace

// An empty result means no day was missed, so a MissedDays that exists holds at least one day and
// first() and last() have something to answer.
TEST(MissedDays, LieStrictlyBetweenTheLastRunAndToday) {
    EXPECT_FALSE(MissedDays::between(day("2026-12-15"), day("2026-12-16")));  // yesterday
    EXPECT_FALSE(MissedDays::between(day("2026-12-16"), day("2026-12-16")));  // today
    EXPECT_FALSE(MissedDays::between(day("2027-01-03"), day("2026-12-16")));  // the future

    auto one = MissedDays::between(day("2026-12-14"), day("2026-12-16"));
    ASSERT_TRUE(one);
    EXPECT_EQ(one->count(), 1);
    EXPECT_EQ(format_local_day(one->first()), "2026-12-15");

    // Across a month end, a year end and a leap day.
    auto year_end = MissedDays::between(day("2026-12-30"), day("2027-01-02"));
    EXPECT_EQ(format_local_day(year_end->first()), "2026-12-31");
    EXPECT_EQ(format_local_day(year_end->last()), "2027-01-01");
    // February 28, February 29 and March 1: the count would be 2 if the leap day were lost.
    EXPECT_EQ(MissedDays::between(day("2024-02-27"), day("2024-03-02"))->count(), 3);
}

// Each row is checked against a hand-written result and against the loop, so a mistake shared by
// both walks still shows up.
TEST(MissedDays, WalkMatchesTheDayByDayRule) {
    // Today is Friday 2026-12-18; the last run was Monday, so Tuesday to
    // Thursday were missed.
    struct Case {
        const char* last_run;
        const char* today;
        const char* days;
        bool live;
        optional<std::int64_t> cap, max;
        const char* expected;
    };
    // In the year-end row the airing days are Thursday the 31st (10 to 11) and Friday January 1st
    // (11 to 12), which completes the series on the later day. The row before it counts November
    // 28 to December 2, five days.
    for (auto c : {
             Case{"2026-12-14", "2026-12-18", "tue,thu", true, 4, {}, "cap 6 +2 - live"},
             Case{"2026-12-14", "2026-12-18", "tue,thu", true, 4, 5, "cap 5 +1 2026-12-15 not live"},
             Case{"2026-12-14", "2026-12-18", "tue,thu", true, 5, 5, "cap 5 +0 - live"},        // already at its total
             Case{"2026-12-14", "2026-12-18", "tue,thu", false, 4, {}, "cap 4 +0 - not live"},  // paused
             Case{"2026-12-14", "2026-12-18", "", true, 4, {}, "cap 4 +0 - live"},              // no airing days
             Case{"2026-12-14", "2026-12-18", "sat,sun", true, 4, {}, "cap 4 +0 - live"},       // none missed
             Case{"2026-12-14", "2026-12-18", "tue", true, {}, {}, "cap 1 +1 - live"},          // null counter
             Case{"2026-12-14", "2026-12-18", "tue", true, -3, {}, "cap 1 +1 - live"},          // negative counter
             Case{"2026-12-14", "2026-12-18", "tue,wed", true, 2, -1, "cap 4 +2 - live"},  // negative total: unbounded
             Case{"2026-12-14", "2026-12-18", "tue,wed", true, 0, 0, "cap 0 +0 - live"},   // total 0 never advances
             // Month end, year end, leap day.
             Case{"2026-11-27", "2026-12-03", "mon,tue,wed,thu,fri,sat,sun", true, 0, {}, "cap 5 +5 - live"},
             Case{"2026-12-28", "2027-01-05", "thu,fri", true, 10, 12, "cap 12 +2 2027-01-01 not live"},
             Case{"2024-02-27", "2024-03-02", "thu", true, 0, 1, "cap 1 +1 2024-02-29 not live"},
         }) {
        auto missed = MissedDays::between(day(c.last_run), day(c.today));
        // Stops here when the range is empty, since the next line dereferences it.
        ASSERT_TRUE(missed) << c.last_run;
        auto fast = walk_missed_days(*missed, airing(c.days), c.live, c.cap, c.max);
        EXPECT_EQ(describe(fast), c.expected) << c.last_run << " " << c.days;
        auto slow = walk_day_by_day(day(c.last_run), day(c.today), airing(c.days), c.live, c.cap, c.max);
        EXPECT_EQ(describe(fast), describe(slow));
        EXPECT_EQ(last_counted(fast), last_counted(slow));
    }
}

// The three absences miss 364, 45 and 14 days: 52 whole weeks, six weeks and three days, and two
// whole weeks. That covers ranges with and without a partial week. Starting from 3, Mondays alone
// reach 55 over the year, past a total of 40 but short of 300; airing daily passes 300 as well.
TEST(MissedDays, LongAbsencesAgreeWithTheDayByDayRule) {
    const char* patterns[] = {"mon", "tue,fri", "sat,sun", "mon,wed,fri", "mon,tue,wed,thu,fri,sat,sun"};
    for (const char* last_run : {"2025-12-16", "2026-10-31", "2026-12-01"})
        for (const char* days : patterns)
            for (optional<std::int64_t> max : {optional<std::int64_t>{}, optional<std::int64_t>{7},
                                               optional<std::int64_t>{40}, optional<std::int64_t>{300}}) {
                auto missed = MissedDays::between(day(last_run), day("2026-12-16"));
                auto fast = walk_missed_days(*missed, airing(days), true, 3, max);
                auto slow = walk_day_by_day(day(last_run), day("2026-12-16"), airing(days), true, 3, max);
                EXPECT_EQ(describe(fast), describe(slow)) << last_run << " " << days << " " << max.value_or(-1);
                EXPECT_EQ(last_counted(fast), last_counted(slow)) << last_run << " " << days;
            }
}

// December 2 to 15 holds two Mondays, the 7th and the 14th. The first brings the counter to the
// largest value and the second must leave it there instead of overflowing.
TEST(MissedDays, UnboundedCounterStopsAtTheLargestValue) {
    constexpr auto largest = std::numeric_limits<std::int64_t>::max();
    auto missed = MissedDays::between(day("2026-12-01"), day("2026-12-16"));
    EXPECT_EQ(walk_missed_days(*missed, airing("mon"), true, largest - 1, {}).current_cap, largest);
    EXPECT_EQ(advance_one_episode(largest, std::nullopt), largest);
    EXPECT_EQ(advance_one_episode(std::nullopt, std::nullopt), 1);
    // Being at the total answers nothing, unlike the unbounded ceiling above, which answers the
    // same value again. A total of 0 is a real bound that 5 has already passed, while -1 means no
    // bound.
    EXPECT_EQ(advance_one_episode(12, 12), std::nullopt);
    EXPECT_EQ(advance_one_episode(5, 0), std::nullopt);
    EXPECT_EQ(advance_one_episode(20, -1), 21);
}

// Three things must hold together: the series is no longer live, its counter has reached the
// total, and the last viewed episode is exactly one below that total.
TEST(MissedDays, FinalEpisodeLeftOnlyForFinishedSeriesOneShortOfTheTotal) {
    struct Case {
        bool live;
        std::int64_t cap;
        optional<std::int64_t> max, last_view;
        bool expected;
    };
    // The 0 of 0 row with -1 viewed looks one short by plain subtraction, yet must be false: a
    // negative value counts as 0 viewed. The same reading makes 1 of 1 with -4 viewed true.
    for (auto c : {
             Case{false, 12, 12, 11, true}, Case{false, 12, 12, 12, false},  // all seen
             Case{false, 12, 12, 10, false},                                 // more than one left
             Case{true, 12, 12, 11, false},                                  // still live
             Case{false, 11, 12, 10, false},                                 // not aired yet
             Case{false, 1, 1, {}, true},                                 // nothing seen: the first episode is the last
             Case{false, 1, 1, -4, true},                                 // a negative last viewed counts as none
             Case{false, 3, 3, {}, false}, Case{false, 0, 0, -1, false},  // total 0
             Case{false, 5, {}, 4, false},                                // no total
         }) {
        // The step is filled in by hand, so the predicate is checked without any walk; the day
        // fields stay unset.
        CatchUpStep step{.current_cap = c.cap, .live = c.live};
        EXPECT_EQ(has_only_final_episode_left(step, c.max, c.last_view), c.expected)
            << c.cap << "/" << c.max.value_or(-99) << " seen " << c.last_view.value_or(-99) << " live " << c.live;
    }
}
