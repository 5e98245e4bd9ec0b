/*
 * Seeds series and reminders straight into the tables, runs a reminder command through the
 * dispatcher, then checks the listing it answers or the rows it left behind. Listing is not
 * read-only: it can mark a final-chapter reminder as attended. Times written by commands come from
 * the fixed clock, so a test moves the clock before the call whose stamp it checks.
 */
#include "catalog_db/models/notification_event.hpp"

#include "reminders/reminder_fixture.hpp"

using namespace brivanta;
using namespace brivanta::testing;

namespace {

// Joins id and status, so a single comparison checks both the order and the state of each item.
std::vector<std::string> listed_ids(const json::Array& items) {
    std::vector<std::string> ids;
    for (const json::Value& item : items) ids.push_back(field(item, "id") + ":" + field(item, "status"));
    return ids;
}

}  // namespace

// Pending comes before attended, then the later local day, then the later time, then the title.
TEST_F(ReminderTest, ListShowsEveryDayPendingFirstThenNewestThenTitle) {
    add_series({.id = "s", .current_cap = 7, .last_view = 2});
    add_series({.id = "t", .current_cap = std::nullopt});
    add_reminder(
        {.id = "attended-today", .anime_id = "s", .status = "attended", .attended_at = "2026-12-16T08:30:00Z"});
    add_reminder({.id = "pending-yesterday", .anime_id = "s", .local_day = "2026-12-15", .kind = "inactivity_catchup"});
    add_reminder({.id = "pending-tomorrow", .anime_id = "t", .local_day = "2026-12-17"});
    // Created at 01:00 but delivered at 08:50, it sorts above the one created at 08:40: the
    // delivery time counts when there is one.
    add_reminder({.id = "delivered-late",
                  .anime_id = "t",
                  .created_at = "2026-12-16T01:00:00Z",
                  .last_notified_at = "2026-12-16T08:50:00Z"});
    add_reminder(
        {.id = "created-late", .anime_id = "s", .kind = "final_chapter_pending", .created_at = "2026-12-16T08:40:00Z"});
    // These two share day and time, so the title decides. "alpha" before "Beta" needs a comparison
    // that ignores case, as capital letters sort first by byte value.
    add_reminder({.id = "title-b", .anime_id = "t", .kind = "inactivity_catchup", .title = "Beta"});
    add_reminder({.id = "title-a", .anime_id = "s", .kind = "inactivity_catchup", .title = "alpha"});

    // Deleting an unknown id succeeds, removes nothing and answers the full list, which is what
    // the rest of the test reads.
    auto out = call("notifications_delete_event", R"({"eventId":"no such id"})");
    ASSERT_TRUE(out.ok) << out.text;
    EXPECT_EQ(field(out.value, "localDay"), "2026-12-16");
    const json::Array& items = out.value.find("items")->as_array();
    EXPECT_EQ(listed_ids(items), (std::vector<std::string>{"pending-tomorrow:pending", "delivered-late:pending",
                                                           "created-late:pending", "title-a:pending", "title-b:pending",
                                                           "pending-yesterday:pending", "attended-today:attended"}));
    // The counters are the series' own at listing time, 0 when unset.
    EXPECT_EQ(field(items[3], "currentCapSnapshot") + "/" + field(items[3], "lastViewSnapshot"), "7/2");
    EXPECT_EQ(field(items[4], "currentCapSnapshot") + "/" + field(items[4], "lastViewSnapshot"), "0/0");
}

// A series counts as vanished in three ways here: both rows gone, a media type other than anime,
// or no anime_item row.
TEST_F(ReminderTest, ListDropsRemindersOfVanishedSeriesAndAttendsWatchedFinalChapters) {
    add_series({.id = "gone"});
    add_series({.id = "movie"});
    add_series({.id = "bare", .detail_row = false});
    add_series({.id = "done", .max_caps = 12, .last_view = 12});
    add_series({.id = "one-left", .max_caps = 12, .last_view = 11});
    add_series({.id = "no-total", .last_view = 11});
    for (const char* id : {"gone", "movie", "bare", "done", "one-left", "no-total"})
        add_reminder({.id = id, .anime_id = id, .kind = "final_chapter_pending"});
    // Foreign keys are switched off before the deletes, so that removing the series can neither be
    // refused nor take its reminder along.
    sql("DELETE FROM notification_event WHERE 0;"  // keep the rows, drop the series under them
        "PRAGMA foreign_keys = OFF; DELETE FROM anime_item WHERE id = 'gone'; DELETE FROM media_item WHERE id = 'gone';"
        "UPDATE media_item SET media_type = 'movie' WHERE id = 'movie'");

    set_now(2026, 12, 16, 12);
    auto items = list("notifications_load_today");
    // Only "done" has viewed up to its total, 12 of 12. "one-left" stands at 11, and without a
    // total nothing can count as fully watched.
    EXPECT_EQ(listed_ids(items), (std::vector<std::string>{"no-total:pending", "one-left:pending", "done:attended"}));
    EXPECT_EQ(field(items[2], "attendedAt"), "2026-12-16T12:00:00Z");
    EXPECT_EQ(field(items[2], "updatedAt"), "2026-12-16T12:00:00Z");
}

// Attending raises the last view to the counter, held to the total, and finishes the series when
// the total is reached. With counter 14, last view 3 and total 12 it becomes 12. A last view of 9
// is not lowered to a counter of 5, and a total of 0 brings it to 0 without finishing.
TEST_F(ReminderTest, AttendingBringsTheSeriesProgressUpToDate) {
    struct Case {
        std::optional<std::int64_t> current_cap, last_view, max_caps;
        std::optional<std::string> completed_local_day;
        std::string state;
    };
    // The completion day is the reminder's own day, the 15th, not the clock's 16th, and a day
    // already stored is kept.
    const std::vector<Case> cases{
        {5, 3, 12, {}, "5|5|live|0|0|0|NULL"},
        {14, 3, 12, {}, "14|12|finished|1|0|0|2026-12-15"},
        {12, 3, 12, "2026-01-01", "12|12|finished|1|0|0|2026-01-01"},
        {0, 3, 12, {}, "0|3|live|0|0|0|NULL"},
        {{}, {}, 12, {}, "NULL|0|live|0|0|0|NULL"},
        {5, 9, 12, {}, "5|9|live|0|0|0|NULL"},
        {14, 3, {}, {}, "14|14|live|0|0|0|NULL"},
        {14, 3, 0, {}, "14|0|live|0|0|0|NULL"},
        {14, 3, -1, {}, "14|14|live|0|0|0|NULL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        // Reminders go first and media_item last, so no row is deleted while another still refers
        // to it and "s" can be added again.
        sql("DELETE FROM notification_event; DELETE FROM anime_item; DELETE FROM media_item");
        add_series({.id = "s",
                    .current_cap = c.current_cap,
                    .max_caps = c.max_caps,
                    .last_view = c.last_view,
                    .completed_local_day = c.completed_local_day});
        // Both flags start at 1 so that finishing can be seen to clear them.
        sql("UPDATE anime_item SET watching = 1, pending = 1 WHERE id = 's'");
        add_reminder({.id = "r", .anime_id = "s", .local_day = "2026-12-15"});
        ASSERT_TRUE(call("notifications_mark_attended", R"({"eventId":"r"})").ok);
        std::string expected = c.state;
        // The table spells the flags as zeros; an unfinished series must keep the two set above,
        // so "5|5|live|0|0|0|NULL" becomes "5|5|live|0|1|1|NULL".
        if (expected.find("finished") == std::string::npos) expected.replace(expected.find("|0|0|0|"), 7, "|0|1|1|");
        EXPECT_EQ(series_state("s"), expected);
    }
}

// One event id reaches the pending reminders of its series whatever their day or kind. The one
// attended earlier keeps its own time, and the other series is untouched.
TEST_F(ReminderTest, AttendingOneAttendsTheWholeSeriesAndNothingElse) {
    add_series({.id = "s", .current_cap = 3});
    add_series({.id = "t", .current_cap = 3});
    add_reminder({.id = "a", .anime_id = "s"});
    add_reminder({.id = "b", .anime_id = "s", .local_day = "2026-12-10", .kind = "inactivity_catchup"});
    add_reminder({.id = "c",
                  .anime_id = "s",
                  .local_day = "2026-12-01",
                  .status = "attended",
                  .kind = "final_chapter_pending",
                  .attended_at = "2026-12-01T10:00:00Z"});
    add_reminder({.id = "d", .anime_id = "t"});

    set_now(2026, 12, 16, 11);
    auto items = list("notifications_mark_attended", R"({"eventId":"a"})");
    // A null attended_at would make the whole joined text null and group_concat would skip the
    // row, so "-" stands in for it.
    EXPECT_EQ(query("SELECT group_concat(id || '=' || status || '@' || COALESCE(attended_at, '-'), ' ')"
                    " FROM (SELECT * FROM notification_event ORDER BY id)"),
              "a=attended@2026-12-16T11:00:00Z b=attended@2026-12-16T11:00:00Z c=attended@2026-12-01T10:00:00Z "
              "d=pending@-");
    EXPECT_EQ(series_state("t"), "3|NULL|live|0|0|0|NULL");

    // Attending again, or an unknown id, moves nothing.
    set_now(2026, 12, 16, 12);
    // Raising the counter makes a repeated update visible: the last view would move from 3 to 9 if
    // attending again still touched progress.
    sql("UPDATE anime_item SET current_cap = 9 WHERE id = 's'");
    ASSERT_TRUE(call("notifications_mark_attended", R"({"eventId":"a"})").ok);
    ASSERT_TRUE(call("notifications_mark_attended", R"({"eventId":"nothing"})").ok);
    EXPECT_EQ(series_state("s").substr(0, 4), "9|3|");
    // Still 11:00 although the clock now reads 12:00, so the first attendance time stands.
    EXPECT_EQ(query("SELECT attended_at FROM notification_event WHERE id = 'a'"), "2026-12-16T11:00:00Z");
}
