/*
 * Checks what run_migrations makes of an empty file, of a current one and of older or altered
 * ones. Most evidence comes from sqlite_master, where SQLite keeps the definition of each object,
 * and from the schema_migrations table with its nine records. A fixed clock makes the recorded
 * times comparable. schema_is_current answers whether a run has anything to do, and the tests
 * break a finished schema piece by piece to see that it notices and that the next run repairs it.
 */
#include <gtest/gtest.h>

#include "catalog_db/migrations.hpp"
#include "catalog_db/schema.hpp"
#include "catalog_db/utils.hpp"
#include "support/catalog_fixture.hpp"
#include "support/clock_guards.hpp"

namespace brivanta::catalog_db {
namespace {

using testing::CatalogTest;
using testing::rows;
using testing::scalar;

// Lists the schema with its SQL text, sorted so that two snapshots can be compared directly.
// COALESCE matters because joining with NULL gives NULL, which would blank out the whole line of
// an object that has no SQL.
std::vector<std::string> schema_objects(CatalogConnection& connection) {
    return rows(connection, "SELECT type || ' ' || name || ' ' || COALESCE(sql, '') FROM sqlite_master "
                            "WHERE name NOT LIKE 'sqlite_%' ORDER BY type, name");
}

TEST_F(CatalogTest, AFreshFileGetsTheWholeSchemaAndTheMigrationRecord) {
    // Set before the file is opened, since the migrations run during open_migrated and take their
    // time stamps then.
    clock::ScopedFixedClock fixed(clock::from_utc(2026, 3, 4, 5, 6, 7));
    CatalogConnection connection = open_migrated();

    EXPECT_EQ(
        rows(connection, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                         "ORDER BY name"),
        (std::vector<std::string>{"anime_item", "app_state", "image_asset", "media_item", "movie_item",
                                  "notification_event", "ova_item", "playlist", "playlist_hierarchy", "playlist_media",
                                  "schema_migrations", "sync_cursor", "sync_outbox", "user_session_daily"}));
    // Indexes behind primary keys and unique constraints have NULL as their SQL and are not
    // counted.
    EXPECT_EQ(scalar(connection, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL"), "37");
    EXPECT_EQ(
        rows(connection, "SELECT name FROM sqlite_master WHERE type = 'trigger' ORDER BY name"),
        (std::vector<std::string>{"playlist_hierarchy_prevent_cycle_insert", "playlist_hierarchy_prevent_cycle_update",
                                  "playlist_prevent_delete_root", "playlist_prevent_root_reparent_insert",
                                  "playlist_prevent_root_reparent_update", "playlist_prevent_soft_delete_root",
                                  "playlist_single_root_guard_insert", "playlist_single_root_guard_update"}));
    // All nine versions are recorded even though a fresh file never had the legacy columns, so
    // later runs find the same history as in a migrated file. The stamps are the fixed clock's
    // time in UTC.
    EXPECT_EQ(rows(connection, "SELECT version, name, checksum, applied_at FROM schema_migrations ORDER BY version"),
              (std::vector<std::string>{
                  "1|0001_catalog_core|NULL|2026-03-04T05:06:07Z",
                  "2|0002_anime_completed_local_day|NULL|2026-03-04T05:06:07Z",
                  "3|0003_user_session_daily|NULL|2026-03-04T05:06:07Z",
                  "4|0004_anime_finished|NULL|2026-03-04T05:06:07Z",
                  "5|0005_anime_watching|NULL|2026-03-04T05:06:07Z",
                  "6|0006_anime_lifecycle_state|NULL|2026-03-04T05:06:07Z",
                  "7|0007_anime_pending|NULL|2026-03-04T05:06:07Z",
                  "8|0008_remove_legacy_catalog_columns|NULL|2026-03-04T05:06:07Z",
                  "9|0009_anime_airing_counted_local_day|NULL|2026-03-04T05:06:07Z",
              }));
    // The current tables carry no legacy column, in the declared order.
    EXPECT_EQ(rows(connection, "SELECT group_concat(name, ',') FROM pragma_table_info('anime_item')"),
              (std::vector<std::string>{
                  "id,genders,current_cap,airing_days,eq_to_mon_l,next_cap,max_caps,last_view,lifecycle_state,"
                  "finished,watching,pending,completed_local_day,prequels,sequels,unique_relation,created_at,"
                  "updated_at,deleted_at,airing_counted_local_day"}));
}

TEST_F(CatalogTest, ASecondRunChangesNothing) {
    clock::ScopedFixedClock fixed(clock::from_utc(2026, 3, 4, 5, 6, 7));
    CatalogConnection connection = open_migrated();
    std::vector<std::string> before = schema_objects(connection);
    std::string schema_version = scalar(connection, "PRAGMA schema_version");
    // Holds the joined application times, not SQLite's own data_version.
    std::string data_version = scalar(connection, "SELECT group_concat(applied_at) FROM schema_migrations");

    // A record written again would now read 2026-03-05T11:06:07Z, thirty hours later, and so be
    // told apart from the first.
    fixed.advance(std::chrono::hours(30));
    ASSERT_TRUE(run_migrations(connection));
    EXPECT_EQ(schema_objects(connection), before);
    // Catches what the comparison of texts cannot: an object dropped and created again with the
    // same SQL still raises this number.
    EXPECT_EQ(scalar(connection, "PRAGMA schema_version"), schema_version);
    EXPECT_EQ(scalar(connection, "SELECT group_concat(applied_at) FROM schema_migrations"), data_version);
    // A second set of records would give 18.
    EXPECT_EQ(scalar(connection, "SELECT COUNT(*) FROM schema_migrations"), "9");
}

TEST_F(CatalogTest, TheCurrentSchemaIsRecognisedExactly) {
    CatalogConnection connection = open_raw();
    // A file that has been opened but not migrated has none of the objects and must not pass as
    // current.
    EXPECT_FALSE(schema_is_current(connection));
    ASSERT_TRUE(run_migrations(connection));
    EXPECT_TRUE(schema_is_current(connection));
    // The list of objects is the schema, no more and no less.
    std::vector<std::string> expected(schema::objects.begin(), schema::objects.end());
    // The declared list need not be in alphabetical order. std::string compares bytes, as SQLite's
    // default text order does, so both sides sort alike.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(rows(connection, "SELECT type || ':' || name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' "
                               "ORDER BY 1"),
              expected);
    // Any missing piece sends the next run through every step again.
    testing::exec(connection, "DELETE FROM schema_migrations WHERE version = 9");
    EXPECT_FALSE(schema_is_current(connection));
    // Each repair must be complete before the next piece is broken; otherwise the following check
    // could be false for the earlier reason.
    ASSERT_TRUE(run_migrations(connection));
    testing::exec(connection, "DROP INDEX idx_playlist_title");
    EXPECT_FALSE(schema_is_current(connection));
    ASSERT_TRUE(run_migrations(connection));
    // The legacy name is added in capitals, because SQLite column names ignore case: the check has
    // to notice IN_LIVE as the old in_live, and the run has to remove it.
    testing::exec(connection, "ALTER TABLE media_item ADD COLUMN IN_LIVE INTEGER");
    EXPECT_FALSE(schema_is_current(connection));
    ASSERT_TRUE(run_migrations(connection));
    EXPECT_FALSE(*column_exists(connection, "media_item", "in_live"));
    EXPECT_TRUE(schema_is_current(connection));
}

TEST_F(CatalogTest, AnObjectThatExistsIsKeptEvenWhenItsDefinitionDiffers) {
    CatalogConnection connection = open_raw();
    // The table has the columns the declared indexes and triggers need, since the run keeps it and
    // builds the rest on top. OLD_TEXT marks the trigger so that a replacement would be visible.
    testing::exec(connection,
                  "CREATE TABLE playlist (id TEXT PRIMARY KEY NOT NULL, title TEXT NOT NULL, image_src TEXT NOT NULL,"
                  " is_system_root INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL, updated_at TEXT NOT NULL,"
                  " deleted_at TEXT);"
                  "CREATE TRIGGER playlist_prevent_delete_root BEFORE DELETE ON playlist "
                  "BEGIN SELECT RAISE(ABORT, 'OLD_TEXT'); END;");
    ASSERT_TRUE(run_migrations(connection));
    // SQLite stores the statement as it was written, without the closing semicolon, so the whole
    // text can be compared.
    EXPECT_EQ(scalar(connection, "SELECT sql FROM sqlite_master WHERE name = 'playlist_prevent_delete_root'"),
              "CREATE TRIGGER playlist_prevent_delete_root BEFORE DELETE ON playlist BEGIN SELECT RAISE(ABORT, "
              "'OLD_TEXT'); END");
}

TEST_F(CatalogTest, OlderSeriesTablesGainTheirMissingColumnsWithDefaults) {
    CatalogConnection connection = open_raw();
    // Neither table has a legacy column, and the series table lacks the six columns read back
    // below, so the run has to add them to a table that already holds a row.
    testing::exec(connection,
                  "CREATE TABLE media_item (id TEXT PRIMARY KEY NOT NULL, media_type TEXT NOT NULL, title TEXT NOT "
                  "NULL, image_src TEXT NOT NULL, img_url TEXT, source TEXT, platform TEXT, tags TEXT, removed "
                  "INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL, updated_at TEXT NOT NULL, deleted_at TEXT);"
                  "CREATE TABLE anime_item (id TEXT PRIMARY KEY NOT NULL REFERENCES media_item(id), genders TEXT, "
                  "current_cap INTEGER, airing_days TEXT, eq_to_mon_l TEXT, next_cap INTEGER, max_caps INTEGER, "
                  "last_view INTEGER, prequels TEXT, sequels TEXT, unique_relation TEXT, created_at TEXT NOT NULL, "
                  "updated_at TEXT NOT NULL, deleted_at TEXT);"
                  "INSERT INTO media_item VALUES ('s1', 'anime', 'S', '', NULL, NULL, NULL, NULL, 0, 't', 't', NULL);"
                  "INSERT INTO anime_item (id, current_cap, max_caps, created_at, updated_at) "
                  "VALUES ('s1', 12, 12, 't', 't');");
    ASSERT_TRUE(run_migrations(connection));
    // The series is at 12 of 12, yet it becomes paused with finished 0: equal counts alone do not
    // make it finished. The two day columns have no default and stay NULL.
    EXPECT_EQ(rows(connection, "SELECT lifecycle_state, finished, watching, pending, completed_local_day,"
                               " airing_counted_local_day FROM anime_item"),
              (std::vector<std::string>{"paused|0|0|0|NULL|NULL"}));
    // This index needs a column the old table did not have, so the column must be added before the
    // indexes are created.
    EXPECT_EQ(scalar(connection, "SELECT COUNT(*) FROM sqlite_master WHERE name = "
                                 "'idx_anime_item_completed_local_day'"),
              "1");
}

TEST_F(CatalogTest, ColumnLookupIgnoresAsciiCase) {
    CatalogConnection connection = open_raw();
    testing::exec(connection, "CREATE TABLE anime_item (id TEXT, LIFECYCLE_STATE TEXT)");
    // SQLite treats both spellings as one column. A lookup that respected case would report it
    // missing, and adding it would then fail as a duplicate.
    EXPECT_TRUE(*column_exists(connection, "anime_item", "lifecycle_state"));
    EXPECT_FALSE(*column_exists(connection, "anime_item", "finished"));
    // An unknown table gives a successful false, not an error, so a caller cannot tell it from a
    // missing column.
    EXPECT_FALSE(*column_exists(connection, "no_such_table", "id"));
}

}  // namespace
}  // namespace brivanta::catalog_db
