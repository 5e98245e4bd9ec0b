/*
 * Checks the catch-up that runs when days have passed since the last one: it walks the missed
 * days, raises the counters of live series that aired on them, finishes those that reach their
 * total, and leaves backlog reminders dated today. The day of the last run is kept in app_state as
 * a JSON string and moves to today after a successful run, which keeps a day from being counted
 * twice. Some tests call the catch-up directly with a chosen day; others go through the session
 * and load commands, where it works together with the reminders of today's airing.
 */
#include "reminders/catch_up.hpp"

#include "reminders/reminder_fixture.hpp"
#include "support/clock_guards.hpp"

using namespace brivanta;
using namespace brivanta::testing;

namespace {

// One series, the day of the last catch-up as stored, and today; what the
// catch-up leaves: the series' state
// ("current_cap|last_view|lifecycle_state|finished|watching|pending|completed_local_day")
// and its reminders.
struct CatchUpCase {
    // Shown in the trace when a case fails, since every case uses the same series id.
    const char* what;
    std::optional<std::string> stored;  // the app_state value_json; none: no row
    // Handed to the catch-up as its day, so the table does not depend on the clock.
    const char* today;
    Series series;
    std::string state;
    std::vector<std::string> reminders;
};

// The last run was Monday 2026-12-14 and today is Friday 2026-12-18: Tuesday,
// Wednesday and Thursday were missed.
const char* monday = "\"2026-12-14\"";
// Friday itself is not a missed day; its airing is counted by the reminder of today.
const char* friday = "2026-12-18";

// Builds an expected row for series "s" in the form of reminders(); the day is today's, not the
// day of the missed airing.
std::string backlog(const char* kind, const char* day = friday) { return std::string(kind) + "|s|" + day + "|pending"; }

}  // namespace

// The days walked lie strictly between the stored day and today: from Monday 14 to Friday 18 these
// are 15, 16 and 17, so "tue,thu" takes the counter from 4 to 6. Reaching the total ends the
// count: from 4 of 5, Tuesday makes 5 and finishes the series with 2026-12-15 as its completion
// day, and Thursday adds nothing. A completion day already set is kept. However many days were
// counted, a series gets one "inactivity_catchup" reminder, and none if nothing was counted.
TEST_F(ReminderTest, CatchUpCountsTheMissedAiringDays) {
    // The "final_chapter_pending" cases have a series that is paused or finished, a counter at its
    // total and exactly one episode unseen: 12 with last_view 11 gives the reminder, 5 with
    // last_view 3 does not. A null last_view counts as 0, so a total of 1 gives it and a total of
    // 12 does not. Total 0 with last_view -1 also differs by one, yet gives none. A live series
    // already at its total is left as it is. In the month-end case a null counter starts from 0,
    // and 28 November to 2 December make 5.
    const std::vector<CatchUpCase> cases{
        {"unbounded",
         monday,
         friday,
         {.id = "s", .airing_days = "tue,thu", .current_cap = 4},
         "6|NULL|live|0|0|0|NULL",
         {backlog("inactivity_catchup")}},
        {"negative total is unbounded",
         monday,
         friday,
         {.id = "s", .airing_days = "tue,thu", .current_cap = 4, .max_caps = -1},
         "6|NULL|live|0|0|0|NULL",
         {backlog("inactivity_catchup")}},
        {"reaches its total on Tuesday, one left to watch",
         monday,
         friday,
         {.id = "s", .airing_days = "tue,thu", .current_cap = 4, .max_caps = 5, .last_view = 4},
         "5|4|finished|1|0|0|2026-12-15",
         {backlog("final_chapter_pending"), backlog("inactivity_catchup")}},
        {"reaches its total, two left to watch",
         monday,
         friday,
         {.id = "s", .airing_days = "tue,thu", .current_cap = 4, .max_caps = 5, .last_view = 3},
         "5|3|finished|1|0|0|2026-12-15",
         {backlog("inactivity_catchup")}},
        {"keeps a completion day already set",
         monday,
         friday,
         {.id = "s", .airing_days = "tue", .current_cap = 4, .max_caps = 5, .completed_local_day = "2026-01-01"},
         "5|NULL|finished|1|0|0|2026-01-01",
         {backlog("inactivity_catchup")}},
        {"live at its total already",
         monday,
         friday,
         {.id = "s", .airing_days = "tue,thu", .current_cap = 5, .max_caps = 5, .last_view = 4},
         "5|4|live|0|0|0|NULL",
         {}},
        {"paused, final episode left",
         monday,
         friday,
         {.id = "s", .airing_days = "tue", .lifecycle = "paused", .current_cap = 12, .max_caps = 12, .last_view = 11},
         "12|11|paused|0|0|0|NULL",
         {backlog("final_chapter_pending")}},
        {"paused, nothing seen of twelve",
         monday,
         friday,
         {.id = "s", .lifecycle = "paused", .current_cap = 12, .max_caps = 12},
         "12|NULL|paused|0|0|0|NULL",
         {}},
        {"paused, nothing seen of one",
         monday,
         friday,
         {.id = "s", .lifecycle = "paused", .current_cap = 1, .max_caps = 1},
         "1|NULL|paused|0|0|0|NULL",
         {backlog("final_chapter_pending")}},
        {"paused, total 0",
         monday,
         friday,
         {.id = "s", .lifecycle = "paused", .current_cap = 0, .max_caps = 0, .last_view = -1},
         "0|-1|paused|0|0|0|NULL",
         {}},
        {"no airing days", monday, friday, {.id = "s", .current_cap = 4}, "4|NULL|live|0|0|0|NULL", {}},
        {"airs on no missed day",
         monday,
         friday,
         {.id = "s", .airing_days = "sat,sun,fri", .current_cap = 4},
         "4|NULL|live|0|0|0|NULL",
         {}},
        {"across a month end",
         "\"2026-11-27\"",
         "2026-12-03",
         {.id = "s", .airing_days = "lun,mar,mie,jue,vie,sab,dom"},
         "5|NULL|live|0|0|0|NULL",
         {backlog("inactivity_catchup", "2026-12-03")}},
        {"across a year end",
         "\"2026-12-29\"",
         "2027-01-03",
         {.id = "s", .airing_days = "thu,fri", .current_cap = 10, .max_caps = 12, .last_view = 11},
         "12|11|finished|1|0|0|2027-01-01",
         {backlog("final_chapter_pending", "2027-01-03"), backlog("inactivity_catchup", "2027-01-03")}},
        {"across a leap day",
         "\"2028-02-27\"",
         "2028-03-01",
         {.id = "s", .airing_days = "tue", .current_cap = 1},
         "2|NULL|live|0|0|0|NULL",
         {backlog("inactivity_catchup", "2028-03-01")}},
        {"a bare date is read too",
         "2026-12-14",
         friday,
         {.id = "s", .airing_days = "wed", .current_cap = 4},
         "5|NULL|live|0|0|0|NULL",
         {backlog("inactivity_catchup")}},
        {"first run ever",
         std::nullopt,
         friday,
         {.id = "s", .airing_days = "tue,thu", .current_cap = 4},
         "4|NULL|live|0|0|0|NULL",
         {}},
        {"last run yesterday",
         "\"2026-12-17\"",
         friday,
         {.id = "s", .airing_days = "thu", .current_cap = 4},
         "4|NULL|live|0|0|0|NULL",
         {}},
        {"last run today",
         "\"2026-12-18\"",
         friday,
         {.id = "s", .airing_days = "thu", .current_cap = 4},
         "4|NULL|live|0|0|0|NULL",
         {}},
        {"last run in the future",
         "\"2027-02-01\"",
         friday,
         {.id = "s", .airing_days = "thu", .current_cap = 4},
         "4|NULL|live|0|0|0|NULL",
         {}},
        {"stored text is no date",
         "{\"day\":\"2026-12-14\"}",
         friday,
         {.id = "s", .airing_days = "thu", .current_cap = 4},
         "4|NULL|live|0|0|0|NULL",
         {}},
        {"stored string is no date",
         "\"soon\"",
         friday,
         {.id = "s", .airing_days = "thu", .current_cap = 4},
         "4|NULL|live|0|0|0|NULL",
         {}},
    };
    for (const CatchUpCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Without clearing app_state, the case that has no stored day would find the one left by
        // the case before it.
        sql("DELETE FROM notification_event; DELETE FROM anime_item; DELETE FROM media_item; DELETE FROM app_state");
        add_series(c.series);
        // No row at all is the first run ever, which counts nothing because there is no day to
        // start from.
        if (c.stored) set_last_catch_up(*c.stored);

        auto db = open_migrated();
        // The time lies years away from the days in the table, so a result that took its day from
        // it would show up in the reminders.
        auto done = reminders::run_airing_catch_up(db, c.today, "2030-01-01T00:00:00Z");
        ASSERT_TRUE(done) << done.error();
        EXPECT_EQ(series_state("s"), c.state);
        EXPECT_EQ(reminders(), c.reminders);
        // Holds for every case: a missing, unreadable or future stored day counts nothing and is
        // still replaced by today, so the next run starts from a valid day.
        EXPECT_EQ(last_catch_up(), "\"" + std::string(c.today) + "\"");
    }
}

// The second load on the same day finds today stored as the last run and has no days left to walk.
// An open backlog reminder from an earlier day is carried forward, not joined by a second one.
TEST_F(ReminderTest, CatchUpWalksOncePerDayAndMovesTheBacklogReminderToToday) {
    add_series({.id = "s", .airing_days = "tue,thu", .current_cap = 4});
    set_last_catch_up("\"2026-12-07\"");
    add_reminder({.id = "old",
                  .anime_id = "s",
                  .local_day = "2026-12-07",
                  .kind = "inactivity_catchup",
                  .created_at = "2026-12-07T08:00:00Z",
                  .last_notified_at = "2026-12-07T09:00:00Z"});
    // A count other than the one a new row would be expected to carry helps tell a moved row from
    // a replaced one.
    sql("UPDATE notification_event SET notified_count = 2 WHERE id = 'old'");
    sql("UPDATE media_item SET title = 'Fresh title' WHERE id = 's'");

    // Friday 2026-12-18: Tuesday 8 to Thursday 17 were missed, four airing days.
    set_now(2026, 12, 18);
    ASSERT_TRUE(call("notifications_load_today").ok);
    ASSERT_TRUE(call("notifications_load_today").ok);
    // The airing days are 8, 10, 15 and 17 December, so 4 becomes 8; a second walk would have made
    // it 12.
    EXPECT_EQ(series_state("s"), "8|NULL|live|0|0|0|NULL");
    // Id, creation time and notified count stay with the row, while day, title and first eligible
    // time are brought up to today.
    EXPECT_EQ(query("SELECT id || '|' || local_day || '|' || title_snapshot || '|' || notified_count || '|' ||"
                    " created_at || '|' || first_eligible_at FROM notification_event"),
              "old|2026-12-18|Fresh title|2|2026-12-07T08:00:00Z|2026-12-18T09:00:00Z");

    // Saturday: Friday itself was counted by its own reminder.
    set_now(2026, 12, 19);
    // Added after Friday's loads, so its counter was not raised then; no day lies between 18 and
    // 19 December, and it must stay at 1.
    add_series({.id = "f", .airing_days = "fri", .current_cap = 1});
    set_last_catch_up("\"2026-12-18\"");
    ASSERT_TRUE(call("notifications_load_today").ok);
    EXPECT_EQ(series_state("f").substr(0, 1), "1");
}

// Attending the reminder does not stop the count: the missed Tuesday still takes the counter from
// 4 to 5. The row gets the new title and eligible time but keeps its status and the time it was
// attended.
TEST_F(ReminderTest, CatchUpLeavesAnAttendedBacklogReminderAttended) {
    add_series({.id = "s", .airing_days = "tue", .current_cap = 4, .title = "New"});
    set_last_catch_up(monday);
    // Dated today already, so the catch-up meets this row when it comes to write its own backlog
    // reminder for "s".
    add_reminder({.id = "seen",
                  .anime_id = "s",
                  .local_day = friday,
                  .status = "attended",
                  .kind = "inactivity_catchup",
                  .attended_at = "2026-12-18T07:00:00Z",
                  .title = "Old"});
    auto db = open_migrated();
    ASSERT_TRUE(reminders::run_airing_catch_up(db, friday, "2026-12-18T09:00:00Z"));
    EXPECT_EQ(query("SELECT id || '|' || status || '|' || title_snapshot || '|' || first_eligible_at || '|' ||"
                    " attended_at FROM notification_event"),
              "seen|attended|New|2026-12-18T09:00:00Z|2026-12-18T07:00:00Z");
    EXPECT_EQ(series_state("s").substr(0, 1), "5");
}

TEST_F(ReminderTest, CatchUpRefusesADayThatIsNoDate) {
    add_series({.id = "s", .airing_days = "tue", .current_cap = 4});
    set_last_catch_up(monday);
    auto db = open_migrated();
    // An empty text, a day past the end of its month and a plain word are all refused, and the
    // error quotes the text as given.
    for (const char* day : {"", "2026-12-32", "tomorrow"}) {
        auto done = reminders::run_airing_catch_up(db, day, "2026-12-18T09:00:00Z");
        ASSERT_FALSE(done);
        EXPECT_EQ(done.error(), "invalid local day format for catch-up: '" + std::string(day) + "'");
    }
    // A refused day must leave no trace: were the stored day moved, the missed Tuesday would be
    // lost to the next valid run.
    EXPECT_EQ(last_catch_up(), monday);
    EXPECT_EQ(series_state("s").substr(0, 1), "4");
}

// The whole start-up far east of UTC across a year end: at 10:30 UTC on
// 31 December it is already Friday 1 January in Kiritimati, so Tuesday to
// Thursday were missed and Friday is today.
TEST_F(ReminderTest, StartUpAcrossAYearEndFarFromUtc) {
    clock::ScopedTimeZone kiritimati("Pacific/Kiritimati");
    set_now(2026, 12, 31, 10, 30);
    add_series({.id = "s", .airing_days = "tue,thu,fri", .current_cap = 5});
    // One episode short of its total and with 11 seen, so a single missed airing both finishes it
    // and leaves its last episode to watch.
    add_series({.id = "e", .airing_days = "tue,thu,fri", .current_cap = 11, .max_caps = 12, .last_view = 11});
    set_last_catch_up("\"2026-12-28\"");

    auto out = call("notifications_bootstrap_session");
    ASSERT_TRUE(out.ok) << out.text;
    EXPECT_EQ(field(out.value, "localDay"), "2027-01-01");
    // Tuesday and Thursday bring 5 to 7 in the catch-up, and Friday's own reminder brings it to 8.
    EXPECT_EQ(series_state("s"), "8|NULL|live|0|0|0|NULL");
    // "e" reaches its total on Tuesday 29 December; finished on a past day,
    // it gets no reminder of today's airing.
    EXPECT_EQ(series_state("e"), "12|11|finished|1|0|0|2026-12-29");
    // The catch-up has to come before today's reminders: in the other order "e" would still be
    // live on Friday and get an "airing_today" row. The expected rows run by series and then by
    // kind.
    EXPECT_EQ(reminders(), (std::vector<std::string>{
                               "final_chapter_pending|e|2027-01-01|pending", "inactivity_catchup|e|2027-01-01|pending",
                               "airing_today|s|2027-01-01|pending", "inactivity_catchup|s|2027-01-01|pending"}));
    // The local day is stored, although UTC is still on 31 December.
    EXPECT_EQ(last_catch_up(), "\"2027-01-01\"");
}
