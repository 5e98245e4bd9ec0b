// A series' episode counter moves once for each day its episode airs, however
// often the reminder lists are made that day and whatever became of the day's
// reminder: one the user deleted, or the start-up's trim removed, stays away
// for the day and does not count the episode again; a catch-up that finds its
// days walked already adds nothing; a save of the page keeps the record, also
// when the series row goes and comes back under its id the same day; and a
// catalog of the previous version takes the record up without losing a row.

#include <fstream>
#include <sstream>

#include "catalog_db/models/anime.hpp"
#include "catalog_db/models/movie.hpp"

#include "reminders/reminder_fixture.hpp"

using namespace brivanta;
using namespace brivanta::testing;

namespace {

std::string airing_reminders_of(std::vector<std::string> all) {
    std::string out;
    for (const std::string& row : all)
        if (row.starts_with("airing_today|")) out += row + " ";
    return out;
}

// One item of a saved catalog: its kind and the playlist that holds it
// (playlists come before what they hold).
struct Placed {
    std::string id;
    std::string kind;
    std::string parent = "home";
};

// The page's save of a catalog of `items`. A series holds the counter the
// page last saw of "s" (6 of 12, live, airing on Wednesdays).
std::string catalog_save_args(const std::vector<Placed>& items) {
    catalog_db::CatalogSnapshotDto snapshot;
    snapshot.nodes_by_id["home"] = {"home", "playlist", "home", ""};
    snapshot.children_by_playlist_id["home"];
    snapshot.current_path = {"home"};
    for (const Placed& item : items) {
        snapshot.nodes_by_id[item.id] = {item.id, item.kind, item.id, "img:" + item.id};
        snapshot.children_by_playlist_id[item.parent].push_back(item.id);
        if (item.kind == "playlist") {
            snapshot.children_by_playlist_id[item.id];
            continue;
        }
        catalog_db::CardFormStateDto card = catalog_db::default_card_form_state();
        card.name = item.id;
        if (item.kind == "movie") {
            card.lifecycle_state = "";
        } else {
            card.current_cap = "6";
            card.last_view = "4";
            card.max_caps = "12";
            card.lifecycle_state = "live";
            card.watching = true;
            card.airing_days = "wed";
        }
        snapshot.details_by_id[item.id] = card;
    }
    return R"({"snapshot":)" + catalog_db::serialize_catalog_snapshot(snapshot) + "}";
}

}  // namespace

// Today is Wednesday 2026-12-16: the user deletes today's reminders in the
// inbox, one way or another, and the window then lists the reminders again
// (at every focus) and starts again.
TEST_F(ReminderTest, ADeletedReminderStaysDeletedAndItsEpisodeCountsOnce) {
    add_series({.id = "s", .airing_days = "wed", .current_cap = 1});
    add_series({.id = "t", .airing_days = "wed", .current_cap = 1, .max_caps = 1});  // at its total
    add_series({.id = "u", .airing_days = "wed", .current_cap = 1});
    set_last_catch_up(R"("2026-12-16")");
    list("notifications_bootstrap_session");
    EXPECT_EQ(query("SELECT group_concat(current_cap, ' ') FROM (SELECT current_cap FROM anime_item ORDER BY id)"),
              "2 1 2");

    ASSERT_TRUE(call("notifications_delete_event", R"({"eventId":")" + reminder_id("airing_today", "s") + R"("})").ok);
    ASSERT_TRUE(
        call("notifications_delete_many", R"({"eventIds":[")" + reminder_id("airing_today", "t") + R"("]})").ok);
    ASSERT_TRUE(call("notifications_delete_all").ok);
    for (int focus = 0; focus < 3; ++focus) {
        set_now(2026, 12, 16, 10 + focus);
        list("notifications_load_today");
        list(focus == 1 ? "notifications_bootstrap_session" : "notifications_load_today");
    }
    EXPECT_EQ(airing_reminders_of(reminders()), "");
    EXPECT_EQ(query("SELECT group_concat(current_cap, ' ') FROM (SELECT current_cap FROM anime_item ORDER BY id)"),
              "2 1 2");

    // Next Wednesday's episode is a new one: it comes and counts.
    set_now(2026, 12, 23);
    list("notifications_load_today");
    EXPECT_EQ(airing_reminders_of(reminders()), "airing_today|s|2026-12-23|pending airing_today|t|2026-12-23|pending "
                                                "airing_today|u|2026-12-23|pending ");
    EXPECT_EQ(query("SELECT group_concat(current_cap, ' ') FROM (SELECT current_cap FROM anime_item ORDER BY id)"),
              "3 1 3");
}

// The page saves the series after today's episode was counted and its
// reminder deleted: the save keeps the record of the counted day, so the next
// list neither brings the reminder back nor counts over the user's value.
TEST_F(ReminderTest, ASaveOfTheSeriesKeepsTheCountedDay) {
    add_series({.id = "s", .airing_days = "mon,tue,wed", .current_cap = 5, .max_caps = 12, .last_view = 4});
    set_last_catch_up(R"("2026-12-16")");
    list("notifications_load_today");
    ASSERT_EQ(series_state("s").substr(0, 2), "6|");
    ASSERT_TRUE(call("notifications_delete_event", R"({"eventId":")" + reminder_id("airing_today", "s") + R"("})").ok);

    // The user sets the latest episode to 9 on the card; the page saves it.
    Outcome saved =
        call("catalog_persist_snapshot", series_save_args("9", "4", "live", false, true, R"({"s":["currentCap"]})"));
    ASSERT_TRUE(saved.ok) << saved.text;
    ASSERT_EQ(series_state("s").substr(0, 2), "9|");

    list("notifications_load_today");
    list("notifications_bootstrap_session");
    EXPECT_EQ(reminders(), std::vector<std::string>{});
    EXPECT_EQ(series_state("s").substr(0, 2), "9|");
}

// 45 series air today: the start-up keeps 40 reminders. The five it did not
// keep are not made at the next list, and no counter moves twice, however
// often the window starts and lists again that day.
TEST_F(ReminderTest, RemindersTheStartUpTrimmedStayAwayAndEachEpisodeCountsOnce) {
    for (int i = 0; i < 45; ++i)
        add_series({.id = "s" + std::to_string(100 + i), .airing_days = "wed", .current_cap = 1, .max_caps = 24});
    set_last_catch_up(R"("2026-12-16")");
    count_inserted_reminders();

    for (int start = 0; start < 3; ++start) {
        set_now(2026, 12, 16, 9 + start);
        ASSERT_TRUE(call("notifications_bootstrap_session").ok);
        for (int focus = 0; focus < 2; ++focus) list("notifications_load_today");
    }
    EXPECT_EQ(inserted_reminders(), "40");
    EXPECT_EQ(query("SELECT count(*) FROM notification_event"), "40");
    EXPECT_EQ(query("SELECT group_concat(current_cap || ':' || n, ' ') FROM"
                    " (SELECT current_cap, count(*) AS n FROM anime_item GROUP BY current_cap)"),
              "2:45");
}

// The missed days are walked once: a catch-up that runs again over days it
// walked (the stored day put back, or the clock set back and forward again)
// counts none of them twice, and today's episode, counted by today's
// reminder, is not counted again by a later catch-up either.
TEST_F(ReminderTest, ACatchUpOverDaysAlreadyCountedAddsNothing) {
    // Monday 14 was the last run; today is Friday 18. Tuesday and Thursday
    // were missed, Friday is today.
    add_series({.id = "s", .airing_days = "mon,tue,thu,fri", .current_cap = 4});
    set_last_catch_up(R"("2026-12-14")");
    set_now(2026, 12, 18);
    list("notifications_load_today");
    EXPECT_EQ(series_state("s").substr(0, 2), "7|");

    // The stored day is put back to Monday: the same days again.
    set_last_catch_up(R"("2026-12-14")");
    list("notifications_load_today");
    EXPECT_EQ(series_state("s").substr(0, 2), "7|");
    EXPECT_EQ(query("SELECT count(*) FROM notification_event WHERE kind = 'inactivity_catchup'"), "1");

    // The clock goes back to Wednesday and then on to Tuesday 22: of the
    // days between, only Monday 21 is new, and Tuesday is today.
    set_now(2026, 12, 16);
    list("notifications_load_today");
    EXPECT_EQ(last_catch_up(), R"("2026-12-16")");
    set_now(2026, 12, 22);
    list("notifications_load_today");
    EXPECT_EQ(series_state("s").substr(0, 2), "9|");
}

// A catalog as the previous version left it, on the day it already made and
// counted today's reminder: it opens with every row, takes up the record of
// the counted day, and the reminder the user then deletes stays deleted.
TEST_F(ReminderTest, ACatalogOfThePreviousVersionKeepsItsRowsAndCountsTodayOnce) {
    {
        std::ifstream in(std::string(BRIVANTA_FIXTURES) + "/reminders/catalog_before_counted_day.sql");
        ASSERT_TRUE(in) << "missing fixture";
        std::stringstream text;
        text << in.rdbuf();
        catalog_db::CatalogConnection raw = open_raw();
        exec(raw, text.str());
    }
    const char* table_rows =
        "SELECT (SELECT count(*) FROM media_item) || ' ' || (SELECT count(*) FROM anime_item) || ' ' ||"
        " (SELECT count(*) FROM movie_item) || ' ' || (SELECT count(*) FROM playlist) || ' ' ||"
        " (SELECT count(*) FROM playlist_media) || ' ' || (SELECT count(*) FROM notification_event) || ' ' ||"
        " (SELECT count(*) FROM app_state) || ' ' || (SELECT count(*) FROM user_session_daily)";
    const char* series_rows = "SELECT group_concat(id || ':' || COALESCE(current_cap, '') || ':' ||"
                              " COALESCE(last_view, '') || ':' || lifecycle_state || ':' ||"
                              " COALESCE(completed_local_day, ''), ' ') FROM (SELECT * FROM anime_item ORDER BY id)";
    const std::string rows_before = query(table_rows);
    const std::string series_before = query(series_rows);
    ASSERT_EQ(series_before, "f:12:12:finished:2026-11-30 p:7:7:paused: w:5:3:live:");

    set_now(2026, 12, 16, 11);
    auto items = list("notifications_load_today");
    EXPECT_EQ(query(table_rows), rows_before);
    EXPECT_EQ(query(series_rows), series_before);
    EXPECT_EQ(query("SELECT count(*) FROM pragma_table_info('anime_item') WHERE name = 'airing_counted_local_day'"),
              "1");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(field(items[0], "id"), "today-w");
    EXPECT_EQ(field(items[0], "firstEligibleAt"), "2026-12-16T11:00:00Z");

    ASSERT_TRUE(call("notifications_delete_event", R"({"eventId":"today-w"})").ok);
    list("notifications_load_today");
    list("notifications_bootstrap_session");
    EXPECT_EQ(airing_reminders_of(reminders()), "airing_today|p|2026-12-14|attended ");
    EXPECT_EQ(query(series_rows), series_before);
}

// The roads by which a series row goes and comes back under the same id, or
// stays, on the day its episode was counted. Each step is one save of the
// whole catalog; none may let the day's lists count the episode again.
struct Road {
    std::string name;
    std::vector<std::vector<Placed>> saves;
};

const std::vector<Road> roads = {
    {"turned_into_a_movie_and_back", {{{"s", "movie"}}, {{"s", "anime"}}}},
    {"turned_into_a_movie_saved_twice_and_back", {{{"s", "movie"}}, {{"s", "movie"}}, {{"s", "ova"}}}},
    {"deleted_and_added_again", {{}, {{"s", "anime"}}}},
    {"deleted_with_its_playlist_and_added_again",
     {{{"p", "playlist"}, {"s", "anime", "p"}}, {}, {{"p", "playlist"}, {"s", "anime", "p"}}}},
    {"turned_into_a_movie_deleted_and_added_again", {{{"s", "movie"}}, {}, {{"s", "spinoff"}}}},
    {"moved_between_playlists", {{{"p", "playlist"}, {"s", "anime", "p"}}, {{"p", "playlist"}, {"s", "anime"}}}},
    {"made_an_ova_and_back", {{{"s", "ova"}}, {{"s", "anime"}}}},
};

void PrintTo(const Road& road, std::ostream* out) { *out << road.name; }

class CountedDayRoads : public ReminderTest, public ::testing::WithParamInterface<Road> {};

// Wednesday 16: today's list counted the episode of "s" (5 to 6); the page
// then saves the catalog along the road, and lists again that day and on
// the next Wednesday.
TEST_P(CountedDayRoads, TheDaysEpisodeCountsOnceAndTheNextOneCounts) {
    add_series({.id = "s", .airing_days = "wed", .current_cap = 5, .max_caps = 12, .last_view = 4});
    set_last_catch_up(R"("2026-12-16")");
    list("notifications_load_today");
    ASSERT_EQ(series_state("s").substr(0, 2), "6|");

    for (const std::vector<Placed>& items : GetParam().saves) {
        set_now(2026, 12, 16, 10);
        Outcome saved = call("catalog_persist_snapshot", catalog_save_args(items));
        ASSERT_TRUE(saved.ok) << saved.text;
    }
    set_now(2026, 12, 16, 11);
    list("notifications_load_today");
    list("notifications_bootstrap_session");
    EXPECT_EQ(series_state("s").substr(0, 2), "6|");

    set_now(2026, 12, 23);
    list("notifications_load_today");
    EXPECT_EQ(series_state("s").substr(0, 2), "7|");
}

INSTANTIATE_TEST_SUITE_P(Saves, CountedDayRoads, ::testing::ValuesIn(roads),
                         [](const ::testing::TestParamInfo<Road>& info) { return info.param.name; });

// A series deleted after its day was counted comes back in the first save
// of a large catalog (no item stored before it), which stores its items in
// bulk: it keeps the day all the same.
TEST_F(ReminderTest, ASeriesBackInABulkFirstSaveKeepsItsCountedDay) {
    add_series({.id = "s", .airing_days = "wed", .current_cap = 5, .max_caps = 12, .last_view = 4});
    set_last_catch_up(R"("2026-12-16")");
    list("notifications_load_today");
    ASSERT_EQ(series_state("s").substr(0, 2), "6|");

    Outcome emptied = call("catalog_persist_snapshot", catalog_save_args({}));
    ASSERT_TRUE(emptied.ok) << emptied.text;
    ASSERT_EQ(query("SELECT count(*) FROM media_item"), "0");
    std::vector<Placed> large = {{"s", "anime"}};
    for (int i = 0; i < 300; ++i) large.push_back({"m" + std::to_string(1000 + i), "movie"});
    Outcome saved = call("catalog_persist_snapshot", catalog_save_args(large));
    ASSERT_TRUE(saved.ok) << saved.text;

    list("notifications_load_today");
    EXPECT_EQ(series_state("s").substr(0, 2), "6|");
    set_now(2026, 12, 23);
    list("notifications_load_today");
    EXPECT_EQ(series_state("s").substr(0, 2), "7|");
}

// The table writes themselves, as a save that writes every row uses them:
// the counted day of today outlives the row through a movie and a deletion
// (an older one has nothing left to guard), and nothing of it stays behind
// once the series are back.
TEST_F(ReminderTest, TheTableWritesKeepTheCountedDayOfAGoneSeries) {
    using namespace catalog_db;
    auto& db = this->db();
    const std::string now = "2026-12-16T10:00:00Z";
    auto counted = [&](std::string_view id) {
        return query("SELECT COALESCE(airing_counted_local_day, 'none') FROM anime_item WHERE id = '" +
                     std::string(id) + "'");
    };
    CardFormStateDto card = default_card_form_state();
    card.current_cap = "6";
    for (const char* id : {"a", "b", "c"}) ASSERT_TRUE(upsert_anime(db, id, "anime", id, "", card, now, "2026-12-16"));
    sql("UPDATE anime_item SET airing_counted_local_day = '2026-12-16' WHERE id IN ('a', 'b');"
        "UPDATE anime_item SET airing_counted_local_day = '2026-12-09' WHERE id = 'c'");

    ASSERT_TRUE(upsert_movie(db, "a", "a", "", card, now));
    ASSERT_TRUE(upsert_anime(db, "a", "anime", "a", "", card, now, "2026-12-16"));
    ASSERT_TRUE(delete_anime(db, "b"));
    ASSERT_TRUE(upsert_anime(db, "b", "ova", "b", "", card, now, "2026-12-16"));
    ASSERT_TRUE(delete_anime(db, "c"));
    ASSERT_TRUE(upsert_anime(db, "c", "anime", "c", "", card, now, "2026-12-16"));
    EXPECT_EQ(counted("a") + " " + counted("b") + " " + counted("c"), "2026-12-16 2026-12-16 none");
    EXPECT_EQ(query("SELECT count(*) FROM app_state"), "0");
}

// A stored value of the kept days that cannot be read, or holds no day of
// today, is read as none and replaced: the catalog loads, saves that add a
// series and delete one counted today go through, and no such value gives a
// series a day its counter has not counted. The path and the day of the last
// catch-up hold the same value meanwhile, and block nothing either.
// `taken_back` says whether the value is a sound one that gives series
// "a-new" today's day.
struct KeptDaysValue {
    std::string name;
    std::string sql;  // the value_json of the row, as an SQL expression
    bool taken_back = false;
};

// `count` entries "x<n>" of `day`, then "a-new" of `last`, as SQL.
std::string many_days_sql(int count, std::string_view day, std::string_view last) {
    return "(WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(count - 1) +
           ") SELECT '{' || group_concat('\"x' || i || '\":\"" + std::string(day) + "\"', ',') || ',\"a-new\":\"" +
           std::string(last) + "\"}' FROM n)";
}

const std::vector<KeptDaysValue> kept_days_values = {
    {"sound", R"('{"a-new":"2026-12-16"}')", true},
    {"blob", "X'7B22612D6E6577223A22323032362D31322D3136227D'"},
    {"number", "42"},
    {"text_not_utf8", "CAST(X'7B22612D6E6577223A22FF323032362D31322D3136227D' AS TEXT)"},
    {"not_json", "'{not json'"},
    {"a_string_not_a_day", R"('"zzzz-not-a-day"')"},
    {"not_a_day", R"('{"a-new":"zzzz-not-a-day"}')"},
    {"today_with_more", R"('{"a-new":"2026-12-16T00:00"}')"},
    {"far_future", R"('{"a-new":"9999-12-31"}')"},
    {"tomorrow", R"('{"a-new":"2026-12-17"}')"},
    {"yesterday", R"('{"a-new":"2026-12-15"}')"},
    // Within the size read: every day is dropped at the first write.
    {"many_future_days", many_days_sql(100'000, "2099-01-01", "2099-01-01")},
    // Beyond it: read as none, today's day of "a-new" included.
    {"huge", many_days_sql(200'000, "2099-01-01", "2026-12-16")},
};

void PrintTo(const KeptDaysValue& value, std::ostream* out) { *out << value.name; }

class KeptDaysValues : public ReminderTest, public ::testing::WithParamInterface<KeptDaysValue> {
protected:
    void store_value() {
        for (const char* key : {"airing_counted_days_of_gone_series", "current_path", "last_catchup_local_day"})
            sql("INSERT OR REPLACE INTO app_state (key, value_json, updated_at) VALUES ('" + std::string(key) + "', " +
                GetParam().sql + ", 't')");
    }
    std::string kept_days() {
        return query("SELECT COALESCE((SELECT value_json FROM app_state"
                     " WHERE key = 'airing_counted_days_of_gone_series'), 'none')");
    }
    std::string counted_day(std::string_view id) {
        return query("SELECT COALESCE(airing_counted_local_day, 'none') FROM anime_item WHERE id = '" +
                     std::string(id) + "'");
    }
};

// Wednesday 16: today's list counted the episode of "s" (5 to 6).
TEST_P(KeptDaysValues, SavesGoThroughAndOnlyTodaysDayIsTakenBack) {
    add_series({.id = "s", .airing_days = "wed", .current_cap = 5, .max_caps = 12, .last_view = 4});
    set_last_catch_up(R"("2026-12-16")");
    list("notifications_load_today");
    ASSERT_EQ(series_state("s").substr(0, 2), "6|");

    store_value();
    Outcome loaded = call("catalog_load_snapshot");
    ASSERT_TRUE(loaded.ok) << loaded.text;
    Outcome added = call("catalog_persist_snapshot", catalog_save_args({{"s", "anime"}, {"a-new", "anime"}}));
    ASSERT_TRUE(added.ok) << added.text;
    EXPECT_EQ(counted_day("a-new"), GetParam().taken_back ? "2026-12-16" : "none");
    EXPECT_EQ(kept_days(), "none");

    store_value();
    Outcome deleted = call("catalog_persist_snapshot", catalog_save_args({{"a-new", "anime"}}));
    ASSERT_TRUE(deleted.ok) << deleted.text;
    const bool sound = GetParam().taken_back;
    EXPECT_EQ(kept_days(), sound ? R"({"a-new":"2026-12-16","s":"2026-12-16"})" : R"({"s":"2026-12-16"})");

    // Back the same day: its episode does not count again; that of "a-new"
    // counts now unless its day was taken back (the save gave it 6).
    Outcome back = call("catalog_persist_snapshot", catalog_save_args({{"s", "anime"}, {"a-new", "anime"}}));
    ASSERT_TRUE(back.ok) << back.text;
    EXPECT_EQ(kept_days(), sound ? R"({"a-new":"2026-12-16"})" : "none");
    set_now(2026, 12, 16, 11);
    list("notifications_load_today");
    EXPECT_EQ(series_state("s").substr(0, 2), "6|");
    EXPECT_EQ(series_state("a-new").substr(0, 2), sound ? "6|" : "7|");

    set_now(2026, 12, 23);
    list("notifications_load_today");
    EXPECT_EQ(series_state("s").substr(0, 2), "7|");
    EXPECT_EQ(series_state("a-new").substr(0, 2), sound ? "7|" : "8|");
}

INSTANTIATE_TEST_SUITE_P(Stored, KeptDaysValues, ::testing::ValuesIn(kept_days_values),
                         [](const ::testing::TestParamInfo<KeptDaysValue>& info) { return info.param.name; });
