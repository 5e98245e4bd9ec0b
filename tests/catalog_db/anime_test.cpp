/*
 * Checks how series and movies are saved, read and deleted in a migrated catalog database. A card
 * goes through upsert_anime or upsert_movie, which write a shared media_item row and a detail row
 * for the kind, and the tests then read the columns back with plain SQL. Rows that the upserts
 * would not produce, such as odd stored days or missing details, are inserted directly. Deletion
 * has an order to keep: reminders and playlist edges refer to the item and must go before it.
 */
#include <gtest/gtest.h>

#include "catalog_db/models/anime.hpp"
#include "catalog_db/models/movie.hpp"
#include "catalog_db/models/playlist.hpp"
#include "catalog_db/models/playlist_media.hpp"
#include "support/catalog_fixture.hpp"

namespace brivanta::catalog_db {
namespace {

using testing::CatalogTest;
using testing::exec;
using testing::rows;
using testing::scalar;

// The local day passed to the saves. It is what a completion day becomes when a save sets one, so
// the expected strings below repeat it.
constexpr std::string_view today = "2026-06-10";
constexpr std::string_view now = "2026-06-10T12:00:00Z";

// The part of an existing series row that a later save looks back at: whether it was live, and the
// day it already carries.
struct Stored {
    std::string lifecycle;
    std::string completed_day;  // "NULL" for none
};

// One card, with an optional row stored beforehand, and the row expected after the save. The texts
// are given as a form would hold them, blanks and capitals included.
struct LifecycleCase {
    std::string name;
    // Without a value the series is new, so there is no earlier live state to leave and the save
    // sets no completion day.
    std::optional<Stored> stored;
    std::string lifecycle_text;
    // An absent value and false give the same result; only true pushes the lifecycle to live.
    std::optional<bool> in_live;
    std::string current_cap;
    std::string max_caps;
    bool finished = false;
    bool watching = false;
    bool pending = false;
    // lifecycle_state|finished|watching|pending|completed_local_day
    std::string expected;
};

class AnimeTest : public CatalogTest {
protected:
    void SetUp() override { connection = open_migrated(); }

    // Inserts both rows by hand, since a save through upsert_anime would derive the lifecycle and
    // day itself and could not leave a malformed day behind.
    void store(std::string_view id, const Stored& stored) {
        // The word NULL goes in without quotes, so the column gets a real NULL and not a
        // four-letter text.
        std::string day = stored.completed_day == "NULL" ? "NULL" : "'" + stored.completed_day + "'";
        exec(connection, "INSERT INTO media_item (id, media_type, title, image_src, created_at, updated_at) VALUES ('" +
                             std::string(id) +
                             "', 'anime', 'T', '', 't0', 't0');"
                             "INSERT INTO anime_item (id, lifecycle_state, completed_local_day, created_at, "
                             "updated_at) VALUES ('" +
                             std::string(id) + "', '" + stored.lifecycle + "', " + day + ", 't0', 't0');");
    }

    std::string state(std::string_view id) {
        // Joining with || gives NULL as soon as one operand is NULL, so the day needs COALESCE or
        // the whole string would be lost.
        return scalar(connection, "SELECT lifecycle_state || '|' || finished || '|' || watching || '|' || pending || "
                                  "'|' || COALESCE(completed_local_day, 'NULL') FROM anime_item WHERE id = '" +
                                      std::string(id) + "'");
    }

    // Empty until SetUp opens the migrated database, because the fixture is constructed before
    // SetUp runs.
    CatalogConnection connection{nullptr};
};

// The lifecycle is settled first, and the finished, watching and pending columns then follow from
// it. Text is trimmed and compared without case. With in_live true, paused or unknown text becomes
// live; otherwise unknown text becomes finished when current_cap has reached max_caps, and paused
// when it has not.
TEST_F(AnimeTest, LifecycleAndCompletionFollowTheCardAndTheStoredState) {
    // For example, a stored live row with empty text and 3 of 3 becomes finished, and leaving live
    // dates it 2026-06-10. As the card's finished flag is false, the finished column stays 0 and
    // pending is 1. A valid stored day wins over today: " 2026-01-02 " is kept, trimmed. The day
    // 2026-1-02 lacks a digit and counts as none, so today replaces it after live and NULL after
    // paused.
    const LifecycleCase cases[] = {
        {"explicit paused wins over reached", {}, "paused", {}, "12", "12", false, false, false, "paused|0|0|1|NULL"},
        {"empty text and reached is finished", {}, "", {}, "12", "12", false, false, false, "finished|0|0|1|NULL"},
        {"finished and flagged is completed, no day without a stored row",
         {},
         "",
         {},
         "12",
         "12",
         true,
         false,
         false,
         "finished|1|0|0|NULL"},
        {"completed on the day it leaves live",
         Stored{"live", "NULL"},
         "finished",
         {},
         "",
         "",
         true,
         false,
         false,
         "finished|1|0|0|2026-06-10"},
        {"an earlier completion day stays",
         Stored{"finished", " 2026-01-02 "},
         "finished",
         {},
         "",
         "",
         true,
         false,
         false,
         "finished|1|0|0|2026-01-02"},
        {"leaving paused sets no day",
         Stored{"paused", "NULL"},
         "finished",
         {},
         "",
         "",
         true,
         false,
         false,
         "finished|1|0|0|NULL"},
        {"a malformed stored day is replaced when the series was live",
         Stored{"live", "2026-1-02"},
         "finished",
         {},
         "",
         "",
         true,
         false,
         false,
         "finished|1|0|0|2026-06-10"},
        {"a malformed stored day is dropped otherwise",
         Stored{"paused", "2026-1-02"},
         "finished",
         {},
         "",
         "",
         true,
         false,
         false,
         "finished|1|0|0|NULL"},
        {"reached without completion still dates the end of live",
         Stored{"live", "NULL"},
         "",
         {},
         "3",
         "3",
         false,
         false,
         false,
         "finished|0|0|1|2026-06-10"},
        {"live text with blanks and capitals", {}, " LIVE ", {}, "12", "12", true, false, false, "live|0|0|1|NULL"},
        {"paused while in live is live", {}, "Paused", true, "", "", false, false, false, "live|0|0|1|NULL"},
        {"unknown text in live is live", {}, "", true, "12", "12", false, false, false, "live|0|0|1|NULL"},
        {"unknown text below the maximum is paused",
         {},
         "soon",
         {},
         "3",
         "12",
         false,
         false,
         false,
         "paused|0|0|1|NULL"},
        {"in live false counts as absent", {}, "soon", false, "12", "12", false, false, false, "finished|0|0|1|NULL"},
        {"a maximum of 0 is reached", {}, "soon", {}, "5", "0", false, false, false, "finished|0|0|1|NULL"},
        {"watching clears pending whatever the card says",
         {},
         "paused",
         {},
         "",
         "",
         false,
         true,
         true,
         "paused|0|1|0|NULL"},
        {"neither watching nor pending stores pending",
         {},
         "paused",
         {},
         "",
         "",
         false,
         false,
         false,
         "paused|0|0|1|NULL"},
        {"finished flag without a finished lifecycle is not completed",
         {},
         "paused",
         {},
         "",
         "",
         true,
         true,
         false,
         "paused|0|1|0|NULL"},
    };
    int index = 0;
    for (const LifecycleCase& c : cases) {
        // All cases share one database, so each gets its own id (s0, s1, ...) and no case finds
        // the row of another.
        std::string id = "s" + std::to_string(index++);
        if (c.stored) store(id, *c.stored);
        CardFormStateDto card;
        card.lifecycle_state = c.lifecycle_text;
        card.in_live = c.in_live;
        card.current_cap = c.current_cap;
        card.max_caps = c.max_caps;
        card.finished = c.finished;
        card.watching = c.watching;
        card.pending = c.pending;
        auto saved = upsert_anime(connection, id, "anime", "Title", "", card, now, today);
        // Stops at a failed save, since the state read next would then say nothing about the case.
        ASSERT_TRUE(saved) << c.name << ": " << saved.error();
        EXPECT_EQ(state(id), c.expected) << c.name;
    }
}

// The first save leaves live and dates the series 2026-06-10. The second runs with a later today,
// but finds a valid day already stored and keeps it, so saving a finished series again does not
// move its completion.
TEST_F(AnimeTest, ACompletionDayOutlivesLaterSaves) {
    store("s", Stored{"live", "NULL"});
    CardFormStateDto card;
    card.lifecycle_state = "finished";
    card.finished = true;
    ASSERT_TRUE(upsert_anime(connection, "s", "anime", "T", "", card, now, today));
    ASSERT_TRUE(upsert_anime(connection, "s", "anime", "T", "", card, "2026-07-01T00:00:00Z", "2026-07-01"));
    EXPECT_EQ(state("s"), "finished|1|0|0|2026-06-10");
}

// The second save shows the two rules side by side. Empty current_cap and unreadable last_view
// keep the stored 7 and 5, but empty next_cap clears the stored 8 to NULL, and " 13 " is trimmed
// and replaces 12.
TEST_F(AnimeTest, CountersFallBackToStoredValuesOnlyForTheLatestAndLastViewed) {
    CardFormStateDto card;
    card.current_cap = "7";
    card.last_view = "5";
    card.next_cap = "8";
    card.max_caps = "12";
    ASSERT_TRUE(upsert_anime(connection, "s", "ova", "T", "", card, now, today));
    card.current_cap = "";
    card.last_view = "five";
    card.next_cap = "";
    card.max_caps = " 13 ";
    ASSERT_TRUE(upsert_anime(connection, "s", "ova", "T", "", card, now, today));
    EXPECT_EQ(rows(connection, "SELECT current_cap, last_view, COALESCE(next_cap, 'NULL'), max_caps FROM anime_item"),
              std::vector<std::string>{"7|5|NULL|13"});
}

// Saved as b and then a, so that reading a first proves the order comes from the id and not from
// insertion.
TEST_F(AnimeTest, RowsAreWrittenAsGivenAndReadBackInIdOrder) {
    CardFormStateDto card;
    card.genders = "Action";
    card.tags = "";
    card.img_url = "http://x/y.png";
    card.platform = "0";
    card.removed = true;
    card.airing_days = "mon";
    ASSERT_TRUE(upsert_anime(connection, "b", "spinoff", "Bee", "imgfp:abc", card, now, today));
    ASSERT_TRUE(upsert_anime(connection, "a", "anime", "Ay", "", CardFormStateDto{}, "t1", today));
    // Saving the same id again updates the row: the title changes and updated_at moves to t2,
    // while created_at stays t1.
    ASSERT_TRUE(upsert_anime(connection, "a", "anime", "Ay 2", "", CardFormStateDto{}, "t2", today));
    // A series media row without its detail row still reads, details absent.
    exec(connection, "INSERT INTO media_item (id, media_type, title, image_src, removed, created_at, updated_at) "
                     "VALUES ('c', 'ova', 'Sea', '', 1, 't', 't'), ('m', 'movie', 'Film', '', 0, 't', 't')");

    std::vector<AnimeRow> series = *select_anime_rows(connection);
    // Three and not four: the movie m shares the media_item table but is left out by its media
    // type.
    ASSERT_EQ(series.size(), 3u);
    EXPECT_EQ(series[0].media.id, "a");
    EXPECT_EQ(series[0].media.title, "Ay 2");
    EXPECT_EQ(series[1].media_type, "spinoff");
    EXPECT_EQ(series[1].media.tags, std::optional<std::string>(""));  // empty text stays text, not NULL
    EXPECT_EQ(series[1].media.img_url, "http://x/y.png");
    EXPECT_EQ(series[1].media.removed, 1);
    EXPECT_EQ(series[1].airing_days, "mon");
    EXPECT_EQ(series[2].media.id, "c");
    EXPECT_EQ(series[2].media.removed, 1);
    // Nullopt here means the detail row is missing, which is different from a stored 0 or empty
    // text.
    EXPECT_EQ(series[2].lifecycle_state, std::nullopt);
    EXPECT_EQ(series[2].finished, std::nullopt);
    EXPECT_EQ(scalar(connection, "SELECT created_at || ' ' || updated_at FROM anime_item WHERE id = 'a'"), "t1 t2");

    std::vector<std::string> ids = *select_anime_ids(connection);
    // Sorted before comparing, so the test does not rely on an order from select_anime_ids.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "c"}));
}

// delete_anime removes the detail row first and the media row second. The reminder still refers to
// the media row, so the second step fails and the first is not undone. A caller that needs all or
// nothing has to wrap the call in a transaction.
TEST_F(AnimeTest, DeletingASeriesWithRemindersFailsAfterItsDetailRowWent) {
    ASSERT_TRUE(upsert_anime(connection, "s", "anime", "T", "", CardFormStateDto{}, now, today));
    exec(connection, "INSERT INTO notification_event (id, kind, anime_id, local_day, status, title_snapshot, "
                     "image_src_snapshot, first_eligible_at, created_at, updated_at) VALUES "
                     "('r', 'airing_today', 's', '2026-06-10', 'pending', 'T', '', 't', 't', 't')");
    EXPECT_EQ(delete_anime(connection, "s").error(), "cannot delete media_item 's': FOREIGN KEY constraint failed");
    EXPECT_EQ(scalar(connection, "SELECT COUNT(*) FROM anime_item"), "0");

    ASSERT_TRUE(delete_anime_notifications(connection, "s"));
    // Succeeds although the detail row went with the failed attempt, so the delete can be repeated
    // once the reminders are gone.
    ASSERT_TRUE(delete_anime(connection, "s"));
    EXPECT_EQ(scalar(connection, "SELECT COUNT(*) FROM media_item"), "0");
}

// Unlike a series' current_cap, a movie's unreadable number does not keep the stored one: 1999 is
// saved first, then "19x9" turns release_year into NULL.
TEST_F(AnimeTest, MoviesStoreTheirNumbersWithoutFallback) {
    CardFormStateDto card;
    card.release_year = " 1999 ";
    card.tags = "";
    ASSERT_TRUE(upsert_movie(connection, "m", "Film", "", card, "t1"));
    card.duration_minutes = "120";
    card.release_year = "19x9";
    ASSERT_TRUE(upsert_movie(connection, "m", "Film", "", card, "t2"));
    // The expected row ends in a bar because tags is the last column and holds empty text. A NULL
    // is spelled out for release_year only.
    EXPECT_EQ(rows(connection, "SELECT duration_minutes, COALESCE(release_year, 'NULL'), mv.created_at, "
                               "mv.updated_at, tags FROM movie_item mv JOIN media_item USING (id)"),
              std::vector<std::string>{"120|NULL|t1|t2|"});
    EXPECT_EQ(*select_movie_ids(connection), std::vector<std::string>{"m"});
    // Deleting an id that does not exist counts as success.
    EXPECT_TRUE(delete_movie(connection, "none"));
}

// A kind change between series and movie removes the other kind's detail row
// (and a former series' reminders); otherwise the leftover row would hold the
// media row, the item could never be deleted, and every later save that
// drops it would fail.
TEST_F(AnimeTest, AKindChangeLeavesTheItemDeletable) {
    // The playlist edge added further down names "home", so that playlist has to exist first.
    ASSERT_TRUE(ensure_system_root_playlist(connection, now));
    ASSERT_TRUE(upsert_anime(connection, "x", "anime", "X", "", CardFormStateDto{}, now, today));
    exec(connection, "INSERT INTO notification_event (id, kind, anime_id, local_day, status, title_snapshot, "
                     "image_src_snapshot, first_eligible_at, created_at, updated_at) VALUES "
                     "('r', 'airing_today', 'x', '2026-06-10', 'pending', 'X', '', 't', 't', 't')");

    // The same id saved as a movie switches the media type in place, and this one call also
    // removes the series detail row and its reminder.
    ASSERT_TRUE(upsert_movie(connection, "x", "X", "", CardFormStateDto{}, now));
    EXPECT_EQ(scalar(connection, "SELECT media_type FROM media_item WHERE id = 'x'"), "movie");
    EXPECT_EQ(scalar(connection, "SELECT COUNT(*) FROM anime_item"), "0");
    EXPECT_EQ(scalar(connection, "SELECT COUNT(*) FROM notification_event"), "0");
    // Adds a reference that belongs to the item and not to its kind, so the cleanup before
    // deletion has an edge to remove as well.
    ASSERT_TRUE(upsert_playlist_media_edge(connection, "home", "x", 0, now));

    // The change back is checked too, since each upsert has to drop the detail row of the other
    // kind.
    ASSERT_TRUE(upsert_anime(connection, "x", "ova", "X", "", CardFormStateDto{}, now, today));
    EXPECT_EQ(scalar(connection, "SELECT COUNT(*) FROM movie_item"), "0");

    // The edge and any reminders go before the item they refer to; the reminder was already
    // removed by the change to movie, so the second call finds nothing to delete and still
    // succeeds.
    ASSERT_TRUE(delete_playlist_media_for_media(connection, "x"));
    ASSERT_TRUE(delete_anime_notifications(connection, "x"));
    auto deleted = delete_anime(connection, "x");
    EXPECT_TRUE(deleted) << deleted.error();
    EXPECT_EQ(scalar(connection, "SELECT COUNT(*) FROM media_item"), "0");
}

}  // namespace
}  // namespace brivanta::catalog_db
