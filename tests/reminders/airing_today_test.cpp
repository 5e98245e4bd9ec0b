/*
 * Checks how a reminder of today's airing is made, refreshed and held back, and how the episode
 * counter moves with it. Most tests fill the catalog through the fixture, run a session or load
 * command, and read the reminder rows and the series state back from the database; one calls the
 * generator directly to hand it a day that differs from the clock. Repeated runs on one day must
 * agree with each other, so the tests move the clock and load again. The expected times rest on
 * the fixture's clock, which stands at 09:00 UTC on 2026-12-16 until a test sets it.
 */
#include "reminders/airing_today.hpp"

#include "catalog_db/utils.hpp"
#include "reminders/reminder_fixture.hpp"
#include "support/clock_guards.hpp"

using namespace brivanta;
using namespace brivanta::testing;

namespace {

// Today is Wednesday 2026-12-16. Each series alone in the catalog; what
// loading today's reminders leaves: its reminders and its counter.
struct AiringCase {
    Series series;
    std::vector<std::string> reminders;
    // Kept as text because it is compared with the first field of series_state, up to the first
    // bar.
    std::string current_cap;
};

// The fields are kind, series id, local day and status, as reminders() joins them.
const std::string pending_today = "airing_today|s|2026-12-16|pending";

}  // namespace

TEST_F(ReminderTest, TodaysReminderFollowsAiringDaysAndLifecycle) {
    // The counter goes up by one with the reminder, with a null or negative value taken as 0: -4
    // gives 1. A total stops it without stopping the reminder: 12 of 12 stays 12, and a total of 0
    // leaves 5 alone, while -1 means no limit and 7 becomes 8. A paused or finished series still
    // gets its reminder if its completion day, trimmed, is today; a completion day of yesterday
    // gives none. Commas separate the days and empty entries are skipped, but blanks do not
    // separate, so "mon tue wed" matches nothing.
    const std::vector<AiringCase> cases{
        {{.id = "s", .airing_days = "mon,wed", .current_cap = 3}, {pending_today}, "4"},
        {{.id = "s", .airing_days = "Lunes, MI\xC3\x89RCOLES", .current_cap = 3}, {}, "3"},  // É is no é
        {{.id = "s", .airing_days = " fri ,, mi\xC3\xA9 "}, {pending_today}, "1"},           // null counter
        {{.id = "s", .airing_days = "wed", .current_cap = 12, .max_caps = 12}, {pending_today}, "12"},
        {{.id = "s", .airing_days = "wed", .current_cap = 5, .max_caps = 0}, {pending_today}, "5"},
        {{.id = "s", .airing_days = "wed", .current_cap = 7, .max_caps = -1}, {pending_today}, "8"},
        {{.id = "s", .airing_days = "wed", .current_cap = -4, .max_caps = 3}, {pending_today}, "1"},
        {{.id = "s", .airing_days = "wed", .lifecycle = "paused", .current_cap = 3}, {}, "3"},
        {{.id = "s",
          .airing_days = "wed",
          .lifecycle = "paused",
          .current_cap = 3,
          .completed_local_day = "2026-12-16"},
         {pending_today},
         "4"},
        {{.id = "s",
          .airing_days = "wed",
          .lifecycle = "finished",
          .current_cap = 12,
          .max_caps = 12,
          .completed_local_day = " 2026-12-16\t"},
         {pending_today},
         "12"},
        {{.id = "s",
          .airing_days = "wed",
          .lifecycle = "finished",
          .current_cap = 3,
          .completed_local_day = "2026-12-15"},
         {},
         "3"},
        {{.id = "s", .airing_days = std::nullopt, .current_cap = 3}, {}, "3"},
        {{.id = "s", .airing_days = "", .current_cap = 3}, {}, "3"},
        {{.id = "s", .airing_days = "mon tue wed", .current_cap = 3}, {}, "3"},
        {{.id = "s", .airing_days = "thu", .current_cap = 3}, {}, "3"},
    };
    for (const AiringCase& c : cases) {
        SCOPED_TRACE(c.series.airing_days.value_or("<null>") + " / " + c.series.lifecycle.value_or("<null>"));
        // Clearing app_state also drops the stored day of the last catch-up, so each case is a
        // first run and the counter moves through today's reminder alone.
        sql("DELETE FROM notification_event; DELETE FROM anime_item; DELETE FROM media_item; DELETE FROM app_state");
        add_series(c.series);
        // The returned list is not needed here; the call is made for the rows and the counter it
        // writes.
        list("notifications_load_today");
        EXPECT_EQ(reminders(), c.reminders);
        // Cutting at the first bar keeps two-digit counters such as "12" whole.
        EXPECT_EQ(series_state("s").substr(0, series_state("s").find('|')), c.current_cap);
    }
}

TEST_F(ReminderTest, OneReminderAndOneEpisodeADayHoweverOftenTheSessionStarts) {
    add_series({.id = "s", .airing_days = "wed", .current_cap = 3, .source = "https://example.org/s"});
    auto first = list("notifications_bootstrap_session");
    // Stops the test before first[0] is read from an empty list.
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(field(first[0], "firstEligibleAt"), "2026-12-16T09:00:00Z");
    EXPECT_EQ(field(first[0], "sourceSnapshot"), "https://example.org/s");
    EXPECT_EQ(field(first[0], "currentCapSnapshot"), "4");

    // Same local day, six and a half hours later: what follows must refresh the existing row and
    // not add a second one.
    set_now(2026, 12, 16, 15, 30);
    sql("UPDATE media_item SET title = 'Renamed' WHERE id = 's'");
    list("notifications_bootstrap_session");
    auto third = list("notifications_load_today");
    ASSERT_EQ(third.size(), 1u);
    // The same id and createdAt show that the row was updated in place, while the title and the
    // two other times follow the latest load.
    EXPECT_EQ(field(third[0], "id"), field(first[0], "id"));
    EXPECT_EQ(field(third[0], "titleSnapshot"), "Renamed");
    EXPECT_EQ(field(third[0], "firstEligibleAt"), "2026-12-16T15:30:00Z");
    EXPECT_EQ(field(third[0], "updatedAt"), "2026-12-16T15:30:00Z");
    EXPECT_EQ(field(third[0], "createdAt"), "2026-12-16T09:00:00Z");
    // Three runs have passed and the counter still reads 4: it rises when the day's reminder is
    // first made, not when it is refreshed.
    EXPECT_EQ(field(third[0], "currentCapSnapshot"), "4");
    EXPECT_EQ(reminders(), std::vector<std::string>{pending_today});

    // Two starts of the session on the day: one row counting both.
    EXPECT_EQ(query("SELECT local_day || '|' || open_count || '|' || first_opened_at || '|' || last_opened_at"
                    " FROM user_session_daily"),
              "2026-12-16|2|2026-12-16T09:00:00Z|2026-12-16T15:30:00Z");
}

TEST_F(ReminderTest, AttendedSeriesGetsNoFreshReminderThatDay) {
    add_series({.id = "s", .airing_days = "wed", .current_cap = 3});
    add_series({.id = "t", .airing_days = "wed", .current_cap = 10});
    // This first load makes both reminders and takes "s" from 3 to 4 and "t" from 10 to 11.
    list("notifications_load_today");

    // A backlog reminder of the day, attended, keeps today's reminder of "t"
    // from being made again.
    sql("DELETE FROM notification_event WHERE anime_id = 't'");
    add_reminder({.id = "backlog",
                  .anime_id = "t",
                  .status = "attended",
                  .kind = "inactivity_catchup",
                  .attended_at = "2026-12-16T08:30:00Z"});

    // The id is looked up while the clock still reads 09:00, so the marking below carries that
    // time.
    auto id = reminder_id("airing_today", "s");
    ASSERT_TRUE(call("notifications_mark_attended", R"({"eventId":")" + id + R"("})").ok);
    set_now(2026, 12, 16, 18);
    list("notifications_load_today");
    EXPECT_EQ(reminders(), (std::vector<std::string>{"airing_today|s|2026-12-16|attended",
                                                     "inactivity_catchup|t|2026-12-16|attended"}));
    // Still the time of the marking: the load at 18:00 left the attended row untouched.
    EXPECT_EQ(query("SELECT updated_at FROM notification_event WHERE id = '" + id + "'"), "2026-12-16T09:00:00Z");
    EXPECT_EQ(series_state("s").substr(0, 1), "4");
    // 11 is the one count from the first load; the second load neither made a reminder for "t" nor
    // counted again.
    EXPECT_EQ(series_state("t").substr(0, 2), "11");
}

// The weekday is the one of the day the command read, not a second reading
// of the clock: here the clock already shows Thursday in the local zone while
// the run is for Wednesday.
TEST_F(ReminderTest, WeekdayComesFromTheCommandsDayNotFromTheClock) {
    clock::ScopedTimeZone kiritimati("Pacific/Kiritimati");  // UTC+14
    set_now(2026, 12, 16, 10, 30);                           // Thursday 00:30 local
    // Proves that the clock's day and the day handed to the generator differ; without that the
    // test could not tell the two sources apart.
    ASSERT_EQ(catalog_db::today_local_day(), "2026-12-17");
    add_series({.id = "wed", .airing_days = "wed", .current_cap = 1});
    add_series({.id = "thu", .airing_days = "thu", .current_cap = 1});

    auto db = open_migrated();
    // Day and time are both passed in, so Wednesday must win although the local clock says
    // Thursday.
    auto done = reminders::generate_airing_today_notifications(db, "2026-12-16", "2026-12-16T10:30:00Z");
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(reminders(), std::vector<std::string>{"airing_today|wed|2026-12-16|pending"});
    EXPECT_EQ(series_state("thu").substr(0, 1), "1");

    // A day in another notation is refused with an error that quotes it, not read as some other
    // day.
    auto bad = reminders::generate_airing_today_notifications(db, "16/12/2026", "2026-12-16T10:30:00Z");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "invalid local day format for airing reminders: '16/12/2026'");
}

// Far from UTC, shortly after local midnight, the commands work on the new
// local day although UTC is still on the day before.
TEST_F(ReminderTest, LocalDayDecidesFarFromUtc) {
    struct Zone {
        const char* name;
        int hour, minute;
    };
    // Both times fall just after local midnight: 10:05 UTC is 00:05 at UTC+14, and 18:45 UTC is
    // 00:15 at UTC+5:30.
    for (Zone z : {Zone{"Pacific/Kiritimati", 10, 5}, Zone{"Asia/Kolkata", 18, 45}}) {
        SCOPED_TRACE(z.name);
        sql("DELETE FROM notification_event; DELETE FROM anime_item; DELETE FROM media_item; DELETE FROM app_state");
        clock::ScopedTimeZone zone_here(z.name);
        set_now(2026, 12, 16, z.hour, z.minute);  // Thursday 2026-12-17 local
        add_series({.id = "s", .airing_days = "thu", .current_cap = 1});
        // "w" would get the reminder if the UTC day, still Wednesday, were used.
        add_series({.id = "w", .airing_days = "wed", .current_cap = 1});
        auto out = call("notifications_bootstrap_session");
        ASSERT_TRUE(out.ok) << out.text;
        EXPECT_EQ(field(out.value, "localDay"), "2026-12-17");
        EXPECT_EQ(reminders(), std::vector<std::string>{"airing_today|s|2026-12-17|pending"});
        // The session table is not cleared between the zones, but both runs fall on the same local
        // day and share its row.
        EXPECT_EQ(query("SELECT local_day FROM user_session_daily"), "2026-12-17");
    }
}
