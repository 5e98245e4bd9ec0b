/*
 * Runs the notification commands by name, with JSON arguments, against a SQLite catalog and checks
 * both the reply and the rows left behind. Each test seeds series and reminders through the
 * fixture, invokes call(), and then reads the tables back with query(). The clock and the stored
 * day of the last catch-up are shared state that decides which reminders a start or a list makes,
 * so a test sets them before the call they should affect. The failure tests compare the rejection
 * text as well, and the stored rows before and after.
 */
#include <fstream>

#include "commands/command.hpp"
#include "reminders/reminder_fixture.hpp"

using namespace brivanta;
using namespace brivanta::testing;

// "c" and "d" belong to the same series but differ in day and kind, so the row checks can tell an
// action on one reminder from an action on its whole series. One database runs through the test:
// each command starts from the rows the previous one left.
TEST_F(ReminderTest, AttendAndDeleteOneAndMany) {
    add_series({.id = "s"});
    add_series({.id = "t"});
    add_series({.id = "u"});
    add_reminder({.id = "a", .anime_id = "s"});
    add_reminder({.id = "b", .anime_id = "t"});
    add_reminder({.id = "c", .anime_id = "u"});
    add_reminder({.id = "d", .anime_id = "u", .local_day = "2026-12-01", .kind = "inactivity_catchup"});

    // The same id twice, and an empty list, are no error.
    auto out = call("notifications_mark_many_attended", R"({"eventIds":["b","a","b"]})");
    ASSERT_TRUE(out.ok) << out.text;
    // The inner ordered select fixes the row order before group_concat joins the rows; without it
    // SQLite promises no order and the expected string could vary.
    EXPECT_EQ(
        query("SELECT group_concat(id || '=' || status, ' ') FROM (SELECT * FROM notification_event ORDER BY id)"),
        "a=attended b=attended c=pending d=pending");
    ASSERT_TRUE(call("notifications_mark_many_attended", R"({"eventIds":[]})").ok);

    // "a" comes twice and "zz" names no row. The second "a" is by then as unknown as "zz", and
    // neither stops the call: of the four rows "a" and "c" go, "b" and "d" stay.
    out = call("notifications_delete_many", R"({"eventIds":["a","c","a","zz"]})");
    ASSERT_TRUE(out.ok) << out.text;
    EXPECT_EQ(query("SELECT group_concat(id, ' ') FROM (SELECT * FROM notification_event ORDER BY id)"), "b d");
    ASSERT_TRUE(call("notifications_delete_many", R"({"eventIds":[]})").ok);

    out = call("notifications_delete_event", R"({"eventId":"b"})");
    ASSERT_TRUE(out.ok) << out.text;
    // The reply of a delete is the list of what remains. Only "d" is left, and its day is 1
    // December, so the list is not limited to reminders of the current day.
    EXPECT_EQ(out.value.find("items")->as_array().size(), 1u);

    // Moving the clock before the call shows that localDay in the reply follows the current day
    // and not the day of any stored row.
    set_now(2026, 12, 20);
    out = call("notifications_delete_all");
    ASSERT_TRUE(out.ok) << out.text;
    EXPECT_EQ(out.text, R"({"localDay":"2026-12-20","items":[]})");
    EXPECT_EQ(query("SELECT count(*) FROM notification_event"), "0");
}

// A delivery raises notified_count and stamps last_notified_at and updated_at, but only on rows
// still pending. The three rows cover a pending reminder named twice, an attended one and a
// pending one named once.
TEST_F(ReminderTest, DeliveriesCountForPendingRemindersOnly) {
    add_series({.id = "s"});
    add_reminder({.id = "a", .anime_id = "s"});
    add_reminder({.id = "b",
                  .anime_id = "s",
                  .local_day = "2026-12-15",
                  .status = "attended",
                  .attended_at = "2026-12-15T10:00:00Z"});
    add_reminder({.id = "c", .anime_id = "s", .local_day = "2026-12-14"});

    // The delivery gets a time other than the 08:00 the rows carry in updated_at, so a row that
    // was touched can be told from one that was not.
    set_now(2026, 12, 16, 13, 15);
    auto out = call("notifications_record_delivery", R"({"eventIds":["a","nothing","b","c","a"]})");
    ASSERT_TRUE(out.ok) << out.text;
    EXPECT_EQ(out.text, "null");
    // "a" is named twice and counts 2, "c" counts 1. "b" is attended: it keeps 0, no delivery time
    // and its old updated_at of 08:00. The unknown id "nothing" adds no row and no error.
    EXPECT_EQ(
        query("SELECT group_concat(id || ':' || notified_count || ':' || COALESCE(last_notified_at, '-') || ':' ||"
              " updated_at, ' ') FROM (SELECT * FROM notification_event ORDER BY id)"),
        "a:2:2026-12-16T13:15:00Z:2026-12-16T13:15:00Z b:0:-:2026-12-16T08:00:00Z "
        "c:1:2026-12-16T13:15:00Z:2026-12-16T13:15:00Z");

    out = call("notifications_record_delivery", R"({"eventIds":[]})");
    ASSERT_TRUE(out.ok) << out.text;
    EXPECT_EQ(out.text, "null");
    // Still 2 + 0 + 1 = 3, so the empty list recorded nothing.
    EXPECT_EQ(query("SELECT sum(notified_count) FROM notification_event"), "3");
}

TEST_F(ReminderTest, StartUpKeepsTheFortyNewestPendingAndAttendedReminders) {
    // 44 stored pending reminders plus the one the start makes today: 45.
    add_series({.id = "s", .airing_days = "wed"});
    add_series({.id = "t"});
    for (int i = 0; i < 44; ++i) {
        char created[32];
        // Creation times rise by one hour per row: i = 0 gives 1 December 00:00, i = 23 gives
        // 23:00, i = 24 gives 2 December 00:00. No two rows tie, so which ones the trim takes is
        // certain.
        std::snprintf(created, sizeof created, "2026-12-%02dT%02d:00:00Z", 1 + i / 24, i % 24);
        // local_day repeats every 20 rows and so disagrees with the creation order: p100, p120 and
        // p140 all fall on 10 November. A trim that ranked by day instead of created_at would
        // leave other rows.
        add_reminder({.id = "p" + std::to_string(100 + i),
                      .anime_id = "t",
                      .local_day = "2026-11-" + std::to_string(10 + i % 20),
                      .kind = "k" + std::to_string(i),
                      .created_at = created});
    }
    // 42 attended: one without an attendance time but created lately ranks
    // first, one created long ago ranks last.
    for (int i = 0; i < 42; ++i) {
        char attended[32];
        std::snprintf(attended, sizeof attended, "2026-11-%02dT%02d:00:00Z", 1 + i / 24, i % 24);
        // All attended rows share one old created_at, so among them attended_at alone sets the
        // rank until the update below changes two of them.
        add_reminder({.id = "a" + std::to_string(100 + i),
                      .anime_id = "t",
                      .status = "attended",
                      .kind = "a" + std::to_string(i),
                      .created_at = "2026-01-01T00:00:00Z",
                      .attended_at = attended});
    }
    // Both rows lose their attendance time and are ranked by created_at instead. "a100" now counts
    // as 15 December, later than every attendance in November; "a101" keeps 1 January and falls to
    // the end.
    sql("UPDATE notification_event SET attended_at = NULL, created_at = '2026-12-15T00:00:00Z' WHERE id = 'a100';"
        "UPDATE notification_event SET attended_at = NULL WHERE id = 'a101'");

    auto out = call("notifications_bootstrap_session");
    ASSERT_TRUE(out.ok) << out.text;
    EXPECT_EQ(out.value.find("items")->as_array().size(), 80u);
    // Of 45 pending rows the five oldest by creation go, p100 to p104, created on 1 December from
    // 00:00 to 04:00.
    EXPECT_EQ(query("SELECT group_concat(id, ' ') FROM (SELECT id FROM notification_event WHERE status = 'pending'"
                    " AND id LIKE 'p%' ORDER BY id LIMIT 5)"),
              "p105 p106 p107 p108 p109");
    // Today's reminder is the newest of the pending rows, so making it before the trim does not
    // cost it its place.
    EXPECT_EQ(query("SELECT count(*) FROM notification_event WHERE anime_id = 's'"), "1");
    // 42 attended rows lose two: "a101", ranked last by its creation time, and "a102", whose
    // attendance on 1 November at 02:00 is the oldest of the rest.
    EXPECT_EQ(query("SELECT group_concat(id, ' ') FROM (SELECT id FROM notification_event WHERE status = 'attended'"
                    " ORDER BY id LIMIT 3)"),
              "a100 a103 a104");

    // With forty of each, nothing more goes.
    ASSERT_TRUE(call("notifications_bootstrap_session").ok);
    // The total also shows that the second start made no second reminder for "s".
    EXPECT_EQ(query("SELECT count(*) FROM notification_event"), "80");
}

TEST_F(ReminderTest, StartUpWritesOnlyTheRemindersThatOutlastItsTrimAndCountsEveryEpisode) {
    // 60 live series airing today after two missed Wednesdays: each gets a
    // catch-up backlog reminder and today's reminder, 120 in all, of which
    // the trim keeps 40.
    for (int i = 0; i < 60; ++i)
        add_series({.id = "s" + std::to_string(100 + i), .airing_days = "wed", .current_cap = 3, .max_caps = 24});
    set_last_catch_up(R"("2026-12-01")");
    // Counting must begin before the start. It counts inserts and not rows, because a start that
    // wrote 120 reminders and deleted 80 would leave the same 40 rows.
    count_inserted_reminders();

    auto out = call("notifications_bootstrap_session");
    ASSERT_TRUE(out.ok) << out.text;
    EXPECT_EQ(out.value.find("items")->as_array().size(), 40u);
    // Twenty series end up without room for even one reminder, yet the next check finds all 60
    // counters moved: counting an episode does not depend on its reminder being stored.
    EXPECT_EQ(inserted_reminders(), "40");
    // Two missed Wednesdays and today: every series counts three episodes.
    EXPECT_EQ(query("SELECT count(*) FROM anime_item WHERE current_cap = 6"), "60");

    // A second start the same day finds no place left among the kept rows.
    ASSERT_TRUE(call("notifications_bootstrap_session").ok);
    EXPECT_EQ(inserted_reminders(), "40");
    EXPECT_EQ(query("SELECT count(*) FROM notification_event WHERE status = 'pending'"), "40");
}

TEST_F(ReminderTest, StartUpSeesEverySeriesWhenItWalksMissedDays) {
    // Today is Wednesday. "w" airs today; "f" airs on no day and has only its
    // final episode left to watch, which only a catch-up reminds of.
    add_series({.id = "w", .airing_days = "wed", .current_cap = 3, .max_caps = 24});
    add_series({.id = "f", .lifecycle = "paused", .current_cap = 12, .max_caps = 12, .last_view = 11});
    const std::string reminded = "SELECT group_concat(anime_id || ':' || kind, ' ') FROM"
                                 " (SELECT anime_id, kind FROM notification_event ORDER BY anime_id, kind)";

    // With yesterday stored as the last catch-up there is no missed day in between, so the start
    // makes only reminders of today and "f" gets none.
    set_last_catch_up(R"("2026-12-15")");
    ASSERT_TRUE(call("notifications_bootstrap_session").ok);
    const std::string today_only = query(reminded);
    EXPECT_TRUE(today_only.starts_with("w:")) << today_only;
    EXPECT_EQ(today_only.find("f:"), std::string::npos) << today_only;

    // Putting the stored day back opens a gap of missed days while the clock stays the same. The
    // catch-up now runs and must reach "f" too, although it airs on no day and is paused.
    set_last_catch_up(R"("2026-12-01")");
    ASSERT_TRUE(call("notifications_bootstrap_session").ok);
    EXPECT_EQ(query("SELECT count(*) FROM notification_event WHERE anime_id = 'f' AND kind = 'final_chapter_pending'"),
              "1");
}

namespace {

// A failing step: the extra setup (a trigger that makes one statement fail,
// and what it needs), the call, and the message inside the rejection.
struct FailureCase {
    // Runs after the rows are seeded, so it may change or delete them as well as create the
    // trigger.
    const char* setup;
    const char* command;
    const char* args;
    // Compared in full with the rejection once the stack trace is cut off. Its wording also
    // selects the extra rows for the two trim cases, so changing a trim message affects the setup
    // too.
    const char* message;
};

// The recursive select yields i = 1 to 41, one more than the forty a start keeps per status. Each
// row gets its own id and kind, and STATUS is a placeholder that many() fills in.
constexpr const char* forty_one_pending =
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 41)"
    " INSERT INTO notification_event (id, kind, anime_id, local_day, status, title_snapshot, image_src_snapshot,"
    " first_eligible_at, created_at, updated_at, attended_at)"
    " SELECT 'x' || i, 'k' || i, 't', '2026-12-01', STATUS, 't', 'img', '2026-12-01T00:00:00Z',"
    " '2026-12-01T00:00:00Z', '2026-12-01T00:00:00Z', NULL FROM n;";

// Takes the status with its SQL quotes, as in "'pending'". The search is case-sensitive, so it
// passes over the column name "status" and replaces the six letters of the placeholder.
std::string many(const char* status) {
    std::string sql = forty_one_pending;
    sql.replace(sql.find("STATUS"), 6, status);
    return sql;
}

// A row whose deferred reference (sync_cursor.later, added by the test below)
// names no series: the work succeeds and the commit fails.
#define LATER_TRAP                                                                                                     \
    "INSERT INTO sync_cursor (collection, updated_at, later) VALUES (hex(randomblob(8)), 'now', 'missing');"

}  // namespace

TEST_F(ReminderTest, AFailingStepRejectsWithItsTextAndUndoesTheWholeCall) {
    const std::string many_pending = many("'pending'");
    const std::string many_attended = many("'attended'");
    // Each case breaks one step. Where several ids are given, the blocked one comes after "a", so
    // there is finished work to undo. Setting the stored day to the 14th makes Tuesday the 15th a
    // missed day and leads into the catch-up; with max_caps = 4 that one episode takes "s" from 3
    // to its total and into auto completion. The id "none" deletes nothing, which leaves the purge
    // or the auto-attend as the step that fails.
    const std::vector<FailureCase> cases{
        {"CREATE TRIGGER f BEFORE DELETE ON notification_event WHEN old.id = 'b' BEGIN SELECT RAISE(ABORT, 'blocked'); "
         "END",
         "notifications_delete_many", R"({"eventIds":["a","b","c"]})",
         "notifications_delete_many failed: cannot delete notification 'b': blocked"},
        {"CREATE TRIGGER f BEFORE DELETE ON notification_event WHEN old.id = 'b' BEGIN SELECT RAISE(ABORT, 'blocked'); "
         "END",
         "notifications_delete_event", R"({"eventId":"b"})",
         "notifications_delete_event failed: cannot delete notification 'b': blocked"},
        {"CREATE TRIGGER f BEFORE DELETE ON notification_event WHEN old.id = 'c' BEGIN SELECT RAISE(ABORT, 'blocked'); "
         "END",
         "notifications_delete_all", "{}", "notifications_delete_all failed: cannot delete all notifications: blocked"},
        {"CREATE TRIGGER f BEFORE UPDATE ON notification_event WHEN old.id = 'b' BEGIN SELECT RAISE(ABORT, 'blocked'); "
         "END",
         "notifications_mark_many_attended", R"({"eventIds":["a","b"]})",
         "notifications_mark_many_attended failed: cannot mark notification 'b' as attended: blocked"},
        {"CREATE TRIGGER f BEFORE UPDATE ON notification_event WHEN old.id = 'a2' BEGIN SELECT RAISE(ABORT, "
         "'blocked'); END",
         "notifications_mark_attended", R"({"eventId":"a"})",
         "notifications_mark_attended failed: cannot mark all pending notifications as attended for anime of 'a': "
         "blocked"},
        {"CREATE TRIGGER f BEFORE UPDATE ON anime_item BEGIN SELECT RAISE(ABORT, 'blocked'); END",
         "notifications_mark_attended", R"({"eventId":"a"})",
         "notifications_mark_attended failed: cannot sync last_view from attended notification 'a': blocked"},
        {"CREATE TRIGGER f BEFORE UPDATE ON notification_event WHEN old.id = 'b' BEGIN SELECT RAISE(ABORT, 'blocked'); "
         "END",
         "notifications_record_delivery", R"({"eventIds":["a","b"]})",
         "notifications_record_delivery failed: cannot record delivery for notification 'b': blocked"},
        {"CREATE TRIGGER f BEFORE UPDATE ON app_state BEGIN SELECT RAISE(ABORT, 'blocked'); END",
         "notifications_load_today", "{}",
         "notifications_load_today failed: cannot persist app_state key 'last_catchup_local_day': blocked"},
        {"CREATE TRIGGER f BEFORE INSERT ON user_session_daily BEGIN SELECT RAISE(ABORT, 'blocked'); END",
         "notifications_bootstrap_session", "{}",
         "notifications_bootstrap_session failed: cannot upsert user_session_daily row for '2026-12-16': blocked"},
        {"CREATE TRIGGER f BEFORE INSERT ON notification_event BEGIN SELECT RAISE(ABORT, 'blocked'); END",
         "notifications_load_today", "{}",
         "notifications_load_today failed: cannot upsert notification event for anime 's': blocked"},
        {"CREATE TRIGGER f BEFORE UPDATE ON anime_item BEGIN SELECT RAISE(ABORT, 'blocked'); END",
         "notifications_load_today", "{}",
         "notifications_load_today failed: cannot advance current_cap for anime 's': blocked"},
        {"UPDATE app_state SET value_json = '\"2026-12-14\"';"
         "CREATE TRIGGER f BEFORE UPDATE ON anime_item BEGIN SELECT RAISE(ABORT, 'blocked'); END",
         "notifications_load_today", "{}",
         "notifications_load_today failed: cannot persist catch-up current_cap for anime 's': blocked"},
        {"UPDATE app_state SET value_json = '\"2026-12-14\"';"
         "CREATE TRIGGER f BEFORE UPDATE OF local_day ON notification_event BEGIN SELECT RAISE(ABORT, 'blocked'); END",
         "notifications_load_today", "{}",
         "notifications_load_today failed: cannot refresh pending backlog notification for anime 's': blocked"},
        {"UPDATE app_state SET value_json = '\"2026-12-14\"'; DELETE FROM notification_event WHERE id = 'a';"
         "CREATE TRIGGER f BEFORE INSERT ON notification_event BEGIN SELECT RAISE(ABORT, 'blocked'); END",
         "notifications_load_today", "{}",
         "notifications_load_today failed: cannot upsert backlog notification kind 'inactivity_catchup' for anime "
         "'s': blocked"},
        {"UPDATE app_state SET value_json = '\"2026-12-14\"'; UPDATE anime_item SET max_caps = 4 WHERE id = 's';"
         "CREATE TRIGGER f BEFORE UPDATE OF lifecycle_state ON anime_item BEGIN SELECT RAISE(ABORT, 'blocked'); END",
         "notifications_load_today", "{}",
         "notifications_load_today failed: cannot persist auto completion state for anime 's': blocked"},
        {"DELETE FROM anime_item WHERE id = 't';"
         "CREATE TRIGGER f BEFORE DELETE ON notification_event BEGIN SELECT RAISE(ABORT, 'blocked'); END",
         "notifications_delete_event", R"({"eventId":"none"})",
         "notifications_delete_event failed: cannot purge orphan notification events: blocked"},
        {"UPDATE anime_item SET max_caps = 3, last_view = 3 WHERE id = 's';"
         "CREATE TRIGGER f BEFORE UPDATE ON notification_event WHEN new.status = 'attended'"
         " BEGIN SELECT RAISE(ABORT, 'blocked'); END",
         "notifications_delete_event", R"({"eventId":"none"})",
         "notifications_delete_event failed: cannot auto-attend final_chapter_pending notifications: blocked"},
        {"CREATE TRIGGER f BEFORE DELETE ON notification_event BEGIN SELECT RAISE(ABORT, 'blocked'); END",
         "notifications_bootstrap_session", "{}",
         "notifications_bootstrap_session failed: cannot trim pending notification_event rows: blocked"},
        {"CREATE TRIGGER f BEFORE DELETE ON notification_event WHEN old.status = 'attended'"
         " BEGIN SELECT RAISE(ABORT, 'blocked'); END",
         "notifications_bootstrap_session", "{}",
         "notifications_bootstrap_session failed: cannot trim attended notification_event rows: blocked"},
        // A deferred constraint lets the work succeed and the commit fail.
        {"CREATE TRIGGER f AFTER DELETE ON notification_event BEGIN " LATER_TRAP " END", "notifications_delete_event",
         R"({"eventId":"b"})",
         "notifications_delete_event failed: cannot commit notifications delete transaction: FOREIGN KEY constraint "
         "failed"},
        {"CREATE TRIGGER f AFTER UPDATE ON notification_event BEGIN " LATER_TRAP " END",
         "notifications_record_delivery", R"({"eventIds":["a"]})",
         "notifications_record_delivery failed: cannot commit notifications delivery transaction: FOREIGN KEY "
         "constraint failed"},
    };
    // Folds the state into one string for comparison. In SQLite joining a NULL with || gives NULL,
    // and group_concat skips NULLs, so a nullable column without COALESCE would drop its whole row
    // from the comparison. The last COALESCE is needed because user_session_daily is empty here,
    // and its NULL would wipe out the entire string.
    const char* everything =
        "SELECT (SELECT group_concat(id || kind || anime_id || local_day || status || title_snapshot || notified_count"
        "   || COALESCE(last_notified_at, '') || COALESCE(attended_at, '') || updated_at, ',')"
        "   FROM (SELECT * FROM notification_event ORDER BY id))"
        " || '/' || (SELECT group_concat(id || COALESCE(current_cap, '') || COALESCE(last_view, '') || lifecycle_state"
        "   || finished || updated_at, ',') FROM anime_item)"
        " || '/' || (SELECT group_concat(key || value_json, ',') FROM app_state)"
        " || '/' || COALESCE((SELECT group_concat(local_day || open_count, ',') FROM user_session_daily), '')";

    // The deferred reference of the commit failures, on a table of the
    // catalog's own: a table the program does not know would mark the file
    // as a newer version's.
    sql("ALTER TABLE sync_cursor ADD COLUMN later TEXT REFERENCES media_item(id) DEFERRABLE INITIALLY DEFERRED");
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.message);
        // The previous case's trigger has to go first: several of them block deletes, and would
        // stop the clean-up that follows.
        sql("DROP TRIGGER IF EXISTS f; DELETE FROM notification_event; DELETE FROM anime_item; DELETE FROM media_item;"
            "DELETE FROM app_state; DELETE FROM user_session_daily");
        // Airs on Tuesday and on Wednesday, which is today. Wednesday gives the cases of today's
        // reminder and counter, Tuesday those of the catch-up.
        add_series({.id = "s", .airing_days = "tue,wed", .current_cap = 3});
        add_series({.id = "t"});
        // A pending backlog reminder that the catch-up refreshes. The case that needs a new one
        // inserted deletes this row in its setup.
        add_reminder({.id = "a", .anime_id = "s", .local_day = "2026-12-15", .kind = "inactivity_catchup"});
        // A second pending reminder of the same series: attending "a" also attends this one, which
        // is where that case's trigger strikes.
        add_reminder({.id = "a2", .anime_id = "s", .local_day = "2026-12-14", .kind = "final_chapter_pending"});
        add_reminder({.id = "b", .anime_id = "t"});
        add_reminder({.id = "c",
                      .anime_id = "t",
                      .local_day = "2026-12-10",
                      .status = "attended",
                      .attended_at = "2026-12-10T10:00:00Z"});
        // Today as the stored day means no catch-up unless a setup moves it back. The row must
        // exist before the setup runs, since the setups change it with UPDATE.
        set_last_catch_up("\"2026-12-16\"");
        std::string setup = c.setup;
        // The seeded rows are far below forty, so a trim would have nothing to delete. The extra
        // 41 bring pending to at least 44, or attended to 42 together with "c".
        if (std::string_view(c.message).find("trim pending") != std::string_view::npos) setup = many_pending + setup;
        if (std::string_view(c.message).find("trim attended") != std::string_view::npos) setup = many_attended + setup;
        // Comes after the seeding because some triggers block inserts and would reject the seeded
        // rows themselves.
        sql(setup);
        // Taken after the setup, so that its own changes belong to the state the failed call has
        // to restore.
        const std::string before = query(everything);

        auto out = call(c.command, c.args);
        ASSERT_FALSE(out.ok);
        EXPECT_EQ(without_trace(out.text), c.message);
        EXPECT_GT(out.text.size(), out.text.find("\n\nStack backtrace:\n") + 20);
        // RAISE(ABORT) takes back only the statement that failed; what the call wrote earlier
        // stays until its transaction is rolled back. Equal strings therefore show that the whole
        // call was undone.
        EXPECT_EQ(query(everything), before);
    }
}

// Contrasts two kinds of rejection: a command that fails while running reports "failed:" with a
// stack trace, while arguments that do not fit are refused with "invalid args" and no trace.
TEST_F(ReminderTest, OpenAndArgumentFailuresKeepTheirOwnTexts) {
    {
        // The data root cannot be made: its place is taken by a file.
        std::ofstream(dir.path() / "blocked") << "x";
        // Lives only to the end of this block, so the argument checks below do not run with the
        // blocked path in place.
        ScopedEnv appdata_here("APPDATA", (dir.path() / "blocked").string());
        auto out = call("notifications_load_today");
        ASSERT_FALSE(out.ok);
        // Only the fixed beginning is compared; the reason that follows the colon is left open.
        EXPECT_TRUE(out.text.starts_with("notifications_load_today failed: cannot create catalog db directory: "))
            << out.text;
        EXPECT_NE(out.text.find("\n\nStack backtrace:\n"), std::string::npos);
    }
    auto missing = call("notifications_mark_attended", "{}");
    ASSERT_FALSE(missing.ok);
    // An exact comparison, so it also rules out a stack trace after the text.
    EXPECT_EQ(missing.text, "invalid args `eventId` for command `notifications_mark_attended`: command "
                            "notifications_mark_attended missing required key eventId");
    // One element of the wrong type is enough to refuse the whole list, although "a" alone would
    // be a valid id.
    auto wrong = call("notifications_delete_many", R"({"eventIds":["a",1]})");
    ASSERT_FALSE(wrong.ok);
    EXPECT_TRUE(wrong.text.starts_with("invalid args `eventIds` for command `notifications_delete_many`: "))
        << wrong.text;
    EXPECT_EQ(wrong.text.find("Stack backtrace"), std::string::npos);
}
