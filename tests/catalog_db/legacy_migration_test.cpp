/*
 * Migrates a catalog with legacy columns and checks the outcome after a complete run, after runs
 * cut short at several points, and after a run that fails. SetUp loads the old data from an SQL
 * fixture; a test then alters that state, calls run_migrations and compares rows rendered as text
 * with "|" between columns. The recovery tests share one idea: whatever an interrupted run left
 * behind, the next run must keep the rows and leave no half-built table.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "catalog_db/migrations.hpp"
#include "support/catalog_fixture.hpp"

namespace brivanta::catalog_db {
namespace {

using testing::CatalogTest;
using testing::exec;
using testing::rows;
using testing::scalar;

using Lines = std::vector<std::string>;

// Reads a whole SQL script from the fixtures folder. A file that cannot be opened gives an empty
// text, so a wrong name shows up later as missing tables and not here.
std::string fixture(std::string_view name) {
    std::ifstream in(std::string(BRIVANTA_FIXTURES) + "/catalog_db/" + std::string(name));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The lifecycle each series must end with, in id order to match lifecycles().
const Lines migrated_lifecycles = {"s1|live", "s2|finished", "s3|paused", "s4|finished", "s5|live", "s6|paused"};

class LegacyMigrationTest : public CatalogTest {
protected:
    void SetUp() override {
        connection = open_raw();
        exec(connection, fixture("legacy_catalog.sql"));
        // Comes after the data is loaded: series s4 has no media row, and SQLite does not recheck
        // stored rows when enforcement is switched on. The migration thus starts with enforcement
        // active and has to leave it so.
        exec(connection, "PRAGMA foreign_keys = ON");
    }

    // What an earlier version had already done before its rebuild began.
    void add_completion_columns() {
        // The pairs decay to two const char pointers each, so literals of different lengths fit
        // one list. A failed ASSERT leaves just this helper; the calling test goes on.
        for (auto [column, declaration] : {
                 std::pair{"completed_local_day", "TEXT"},
                 std::pair{"lifecycle_state", "TEXT"},
                 std::pair{"finished", "INTEGER NOT NULL DEFAULT 0 CHECK (finished IN (0, 1))"},
                 std::pair{"watching", "INTEGER NOT NULL DEFAULT 0 CHECK (watching IN (0, 1))"},
                 std::pair{"pending", "INTEGER NOT NULL DEFAULT 0 CHECK (pending IN (0, 1))"},
             })
            ASSERT_TRUE(ensure_column(connection, column, declaration));
    }

    Lines lifecycles() { return rows(connection, "SELECT id, lifecycle_state FROM anime_item ORDER BY id"); }

    // An underscore in LIKE stands for any one character, so this finds any name ending in "new"
    // with at least two characters before it, anime_item__new among them. Tables, indexes and
    // triggers are all searched.
    Lines leftovers() { return rows(connection, "SELECT name FROM sqlite_master WHERE name LIKE '%__new'"); }

    // The order of the columns is part of the check, because SELECT * returns them in that order.
    // airing_counted_local_day stands last, after deleted_at.
    void expect_current_columns() {
        EXPECT_EQ(rows(connection, "SELECT group_concat(name, ',') FROM pragma_table_info('media_item')"),
                  Lines{"id,media_type,title,image_src,img_url,source,platform,tags,removed,created_at,updated_at,"
                        "deleted_at"});
        EXPECT_EQ(rows(connection, "SELECT group_concat(name, ',') FROM pragma_table_info('anime_item')"),
                  Lines{"id,genders,current_cap,airing_days,eq_to_mon_l,next_cap,max_caps,last_view,lifecycle_state,"
                        "finished,watching,pending,completed_local_day,prequels,sequels,unique_relation,created_at,"
                        "updated_at,deleted_at,airing_counted_local_day"});
    }

    void expect_every_row_kept() {
        // The counts are media, series, movies, playlist entries and notifications. The two sixes
        // cover different ids: m1 has no series row and s4 has no media row, so a copy that joined
        // the two tables could lose either.
        EXPECT_EQ(rows(connection, "SELECT (SELECT COUNT(*) FROM media_item) || ' ' || (SELECT COUNT(*) FROM "
                                   "anime_item) || ' ' || (SELECT COUNT(*) FROM movie_item) || ' ' || (SELECT COUNT(*) "
                                   "FROM playlist_media) || ' ' || (SELECT COUNT(*) FROM notification_event)"),
                  Lines{"6 6 1 1 1"});
    }

    // The outcome every recovered run must reach: that of an uninterrupted one.
    void expect_migrated_in_full() {
        auto migrated = run_migrations(connection);
        ASSERT_TRUE(migrated) << migrated.error();
        EXPECT_EQ(lifecycles(), migrated_lifecycles);
        expect_current_columns();
        expect_every_row_kept();
        EXPECT_EQ(leftovers(), Lines{});
    }

    // Holds no database until SetUp assigns the opened one.
    CatalogConnection connection{nullptr};
};

TEST_F(LegacyMigrationTest, LegacyColumnsGoAndEachSeriesGetsItsLifecycle) {
    ASSERT_TRUE(run_migrations(connection));

    EXPECT_EQ(lifecycles(), migrated_lifecycles);
    expect_current_columns();
    expect_every_row_kept();
    EXPECT_EQ(rows(connection, "SELECT * FROM media_item WHERE id = 's1'"),
              Lines{"s1|anime|Live by flag|imgfp:aa|NULL|https://src/1|1|tag|0|2024-01-01T00:00:00Z|"
                    "2024-01-02T00:00:00Z|NULL"});
    EXPECT_EQ(
        rows(connection, "SELECT * FROM anime_item WHERE id = 's1'"),
        Lines{"s1|Action|3|mon|NULL|4|12|2|live|0|0|0|NULL|p|q|u|2024-01-01T00:00:00Z|2024-01-02T00:00:00Z|NULL|NULL"});
    // Indexes that SQLite makes by itself for primary keys have no SQL text, so the condition
    // leaves just the declared ones.
    EXPECT_EQ(scalar(connection, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL"), "37");
    EXPECT_EQ(leftovers(), Lines{});
    EXPECT_EQ(scalar(connection, "PRAGMA foreign_keys"), "1");
    // Only the series row that never had a media row breaks a reference.
    EXPECT_EQ(rows(connection, "SELECT \"table\", rowid FROM pragma_foreign_key_check"),
              Lines{"anime_item|" + scalar(connection, "SELECT rowid FROM anime_item WHERE id = 's4'")});

    // SQLite raises this number with each change to the schema, so an equal value after the second
    // run means that no table or index was rebuilt, not even into the same shape.
    std::string schema_version = scalar(connection, "PRAGMA schema_version");
    ASSERT_TRUE(run_migrations(connection));
    EXPECT_EQ(scalar(connection, "PRAGMA schema_version"), schema_version);
}

TEST_F(LegacyMigrationTest, APartialCopyLeftByAnInterruptedRunIsDiscarded) {
    add_completion_columns();
    // The copy contradicts the source on purpose: it has s1 as paused, while the finished
    // migration must say live, and it lacks the other five series. Reusing it would fail the
    // lifecycle and the row checks.
    exec(connection, "CREATE TABLE anime_item__new (id TEXT PRIMARY KEY NOT NULL, lifecycle_state TEXT);"
                     "INSERT INTO anime_item__new VALUES ('s1', 'paused');");
    expect_migrated_in_full();
}

TEST_F(LegacyMigrationTest, ARunStoppedAfterDroppingTheSeriesTableIsCompleted) {
    add_completion_columns();
    exec(connection, fixture("interrupted_after_anime_drop.sql"));
    exec(connection, "PRAGMA foreign_keys = ON");
    // Held to the same outcome as an uninterrupted run, so what the script leaves must be enough
    // to restore all six series with their lifecycles.
    expect_migrated_in_full();
}

TEST_F(LegacyMigrationTest, ARunStoppedAfterDroppingTheMediaTableIsCompleted) {
    add_completion_columns();
    // Removes the legacy columns from the series table, so that it already has its later shape
    // while the media table is still unfinished.
    exec(connection, "ALTER TABLE anime_item DROP COLUMN lists; ALTER TABLE anime_item DROP COLUMN image_data_url;");
    exec(connection, fixture("interrupted_after_media_drop.sql"));
    exec(connection, "PRAGMA foreign_keys = ON");
    auto migrated = run_migrations(connection);
    ASSERT_TRUE(migrated) << migrated.error();
    expect_every_row_kept();
    // Type and removal flag have to survive the recovery: s3 stays an ova with removed 1, and s5
    // stays a spinoff.
    EXPECT_EQ(rows(connection, "SELECT id, media_type, removed FROM media_item ORDER BY id"),
              (Lines{"m1|movie|0", "s1|anime|0", "s2|anime|0", "s3|ova|1", "s5|spinoff|0", "s6|anime|0"}));
    EXPECT_FALSE(*column_exists(connection, "media_item", "in_live"));
    EXPECT_EQ(leftovers(), Lines{});
}

TEST_F(LegacyMigrationTest, AFailingRebuildChangesNothingAndFailsTheSameWayAgain) {
    // A series table without its genres column cannot be copied.
    exec(connection, "ALTER TABLE anime_item DROP COLUMN genders");
    // Joins ids and flags into one text, so a lost row or a changed flag alters it.
    std::string media_before = scalar(connection, "SELECT group_concat(id || in_live) FROM media_item");

    // The second pass shows that the first failure left nothing behind that would change the next
    // attempt, such as a half-filled copy or a dropped column.
    for (int run = 0; run < 2; ++run) {
        auto migrated = run_migrations(connection);
        ASSERT_FALSE(migrated);
        // The migration puts its own step in front of SQLite's message, which names the column the
        // copy could not find.
        EXPECT_EQ(migrated.error(), "cannot migrate legacy catalog columns: no such column: a.genders");
        EXPECT_TRUE(*column_exists(connection, "anime_item", "lists"));
        EXPECT_EQ(scalar(connection, "SELECT group_concat(id || in_live) FROM media_item"), media_before);
        EXPECT_EQ(scalar(connection, "SELECT COUNT(*) FROM anime_item"), "6");
        EXPECT_EQ(leftovers(), Lines{});
        // Enforcement must be on again on the failing path too, or later writes through this
        // connection would go unchecked.
        EXPECT_EQ(scalar(connection, "PRAGMA foreign_keys"), "1");
    }
}

TEST_F(LegacyMigrationTest, AMissingLiveFlagColumnCountsAsNotLive) {
    exec(connection, "ALTER TABLE media_item DROP COLUMN in_live");
    auto migrated = run_migrations(connection);
    ASSERT_TRUE(migrated) << migrated.error();
    // Compared with migrated_lifecycles just s1 differs, from live to paused: its state rested on
    // the flag. s5 stays live without the column, so the flag is not the sole source of that
    // state.
    EXPECT_EQ(lifecycles(), (Lines{"s1|paused", "s2|finished", "s3|paused", "s4|finished", "s5|live", "s6|paused"}));
}

}  // namespace
}  // namespace brivanta::catalog_db
