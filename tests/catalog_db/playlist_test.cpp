/*
 * Runs the playlist, edge and image asset functions against a migrated catalog and checks both
 * their results and the rows they leave in the tables. The fixture seeds the system root 'home'
 * and three ordinary playlists, and the tests build on that one connection. Raw SQL reads rows
 * back or forces states that the functions or triggers would refuse. Expected errors join the
 * operation, the id or edge, and the database's own message, so a changed trigger text or message
 * format shows up here.
 */
#include <gtest/gtest.h>

#include "catalog_db/models/image_asset.hpp"
#include "catalog_db/models/movie.hpp"
#include "catalog_db/models/playlist.hpp"
#include "catalog_db/models/playlist_hierarchy.hpp"
#include "catalog_db/models/playlist_media.hpp"
#include "support/catalog_fixture.hpp"

namespace brivanta::catalog_db {
namespace {

using testing::CatalogTest;
using testing::exec;
using testing::rows;
using testing::scalar;
using Lines = std::vector<std::string>;

class TreeTest : public CatalogTest {
protected:
    void SetUp() override {
        connection = open_migrated();
        ASSERT_TRUE(ensure_system_root_playlist(connection, "t0"));
        // The titles come out as 'P a', 'P b' and 'P x', and created_at is 't0'; later
        // expectations compare against both.
        for (std::string id : {"a", "b", "x"}) ASSERT_TRUE(save_playlist(connection, id, "P " + id, "", false, "t0"));
    }

    CatalogConnection connection{nullptr};
};

TEST_F(TreeTest, TheRootIsRestoredAndKeptUnique) {
    ASSERT_TRUE(save_playlist(connection, "home", "Renamed", "pic", false, "t1"));
    // The flag has to leave 'home' before 'a' can take it, because a trigger refuses a second
    // system root even for a moment.
    exec(connection, "UPDATE playlist SET is_system_root = 0 WHERE id = 'home';"
                     "UPDATE playlist SET is_system_root = 1 WHERE id = 'a';");
    ASSERT_TRUE(ensure_system_root_playlist(connection, "t2"));
    // The repair demotes 'a' and resets the title, image and flag of 'home'. Both rows get
    // updated_at 't2' and keep created_at 't0'.
    EXPECT_EQ(rows(connection, "SELECT id, title, image_src, is_system_root, created_at, updated_at FROM playlist "
                               "WHERE id IN ('home', 'a') ORDER BY id"),
              (Lines{"a|P a||0|t0|t2", "home|home||1|t0|t2"}));
    // The verb in the message depends on whether the id exists: 'b' is seeded, so the save is an
    // update, while 'new' is an insert.
    EXPECT_EQ(save_playlist(connection, "b", "B", "", true, "t3").error(),
              "cannot update playlist 'b': ONLY_ONE_SYSTEM_ROOT_ALLOWED");
    EXPECT_EQ(save_playlist(connection, "new", "N", "", true, "t3").error(),
              "cannot insert playlist 'new': ONLY_ONE_SYSTEM_ROOT_ALLOWED");
    EXPECT_EQ(delete_playlist(connection, "home").error(), "cannot delete playlist 'home': ROOT_PLAYLIST_IMMUTABLE");
    // Deleting an id that does not exist counts as success.
    EXPECT_TRUE(delete_playlist(connection, "none"));

    // The trigger has to go first, since it would refuse to soft-delete the root.
    exec(connection, "DELETE FROM playlist WHERE id <> 'home'; DROP TRIGGER playlist_prevent_soft_delete_root;"
                     "UPDATE playlist SET deleted_at = 't' WHERE id = 'home';");
    ASSERT_TRUE(ensure_system_root_playlist(connection, "t4"));
    EXPECT_EQ(scalar(connection, "SELECT COALESCE(deleted_at, 'NULL') FROM playlist WHERE id = 'home'"), "NULL");
}

TEST_F(TreeTest, PlaylistsReadBackByIdAndTheActiveIdsLeaveOutTheRoot) {
    // Ids are case-sensitive, so 'Home' becomes an ordinary fifth playlist beside the root 'home'.
    ASSERT_TRUE(save_playlist(connection, "Home", "cased", "", false, "t1"));
    EXPECT_EQ(scalar(connection, "SELECT is_system_root FROM playlist WHERE id = 'Home'"), "0");
    std::vector<PlaylistRow> all = *select_playlists(connection);
    ASSERT_EQ(all.size(), 5u);
    // The rows come in byte order, where capitals precede small letters: Home, a, b, home, x.
    EXPECT_EQ(all[0], (PlaylistRow{"Home", "cased", ""}));
    EXPECT_EQ(all[4].id, "x");
    std::vector<std::string> active = *select_active_playlist_ids(connection);
    // Sorted here so that the test does not depend on the order in which the active ids arrive.
    std::sort(active.begin(), active.end());
    EXPECT_EQ(active, (Lines{"Home", "a", "b", "x"}));
}

TEST_F(TreeTest, AMediaEdgeMovesTheSameRow) {
    // The movie has to exist before the edge, which refers to it by foreign key.
    ASSERT_TRUE(upsert_movie(connection, "m", "M", "", CardFormStateDto{}, "t0"));
    ASSERT_TRUE(upsert_playlist_media_edge(connection, "a", "m", 3, "t1"));
    ASSERT_TRUE(upsert_playlist_media_edge(connection, "b", "m", 7, "t2"));
    // The row id is built from the media item alone, so the second upsert moves the row from 'a'
    // to 'b' instead of adding one. created_at stays 't1' and updated_at becomes 't2'.
    EXPECT_EQ(rows(connection, "SELECT * FROM playlist_media"), Lines{"pm:m|b|m|7|t1|t2|NULL"});
    EXPECT_EQ(*select_playlist_media_edges(connection), (std::vector<PlaylistMediaEdgeRow>{{"b", "m", 7}}));
    EXPECT_EQ(delete_movie(connection, "m").error(), "cannot delete media_item 'm': FOREIGN KEY constraint failed");
    // The failed upsert leaves the existing edge under 'b', which is why the delete for 'b' below
    // empties the table.
    EXPECT_EQ(upsert_playlist_media_edge(connection, "nope", "m", 0, "t").error(),
              "cannot upsert playlist_media edge 'nope->m': FOREIGN KEY constraint failed");
    ASSERT_TRUE(delete_playlist_media_for_playlist(connection, "b"));
    EXPECT_EQ(scalar(connection, "SELECT COUNT(*) FROM playlist_media"), "0");
}

TEST_F(TreeTest, HierarchyEdgesKeepOneRowPerParentAndRefuseCycles) {
    // Parent and child are both part of the row id, so 'x' can sit under 'b' and 'a' at once,
    // unlike a media item.
    ASSERT_TRUE(upsert_playlist_hierarchy_edge(connection, "b", "x", 1, "t1"));
    ASSERT_TRUE(upsert_playlist_hierarchy_edge(connection, "a", "x", 1, "t1"));
    ASSERT_TRUE(upsert_playlist_hierarchy_edge(connection, "home", "a", 0, "t1"));
    ASSERT_TRUE(upsert_playlist_hierarchy_edge(connection, "a", "x", 0, "t2"));  // re-upsert: only the order moves
    EXPECT_EQ(rows(connection, "SELECT * FROM playlist_hierarchy WHERE id = 'ph:a:x'"),
              Lines{"ph:a:x|a|x|0|t1|t2|NULL"});
    // The result does not follow insertion: b->x was written first but has order 1, so it comes
    // after the two edges with order 0.
    EXPECT_EQ(*select_playlist_hierarchy_edges(connection),
              (std::vector<PlaylistHierarchyEdgeRow>{{"home", "a", 0}, {"a", "x", 0}, {"b", "x", 1}}));

    // The active chain is home -> a -> x, so putting 'a' under 'x' would close a loop.
    EXPECT_EQ(upsert_playlist_hierarchy_edge(connection, "x", "a", 0, "t").error(),
              "cannot upsert playlist_hierarchy edge 'x->a': PLAYLIST_HIERARCHY_CYCLE");
    // 'b' has no path up to 'home', so no cycle is found and the root rule answers. Below, 'a'
    // already lies under 'home', and the cycle rule answers first.
    EXPECT_EQ(upsert_playlist_hierarchy_edge(connection, "b", "home", 0, "t").error(),
              "cannot upsert playlist_hierarchy edge 'b->home': ROOT_PLAYLIST_CANNOT_BE_CHILD");
    EXPECT_EQ(upsert_playlist_hierarchy_edge(connection, "a", "home", 0, "t").error(),
              "cannot upsert playlist_hierarchy edge 'a->home': PLAYLIST_HIERARCHY_CYCLE");

    // The list names the parents to keep: a->x goes, b->x stays, and home->a is untouched because
    // its child is not 'x'.
    ASSERT_TRUE(delete_playlist_parent_edges_except(connection, "x", {"b"}));
    EXPECT_EQ(rows(connection, "SELECT id FROM playlist_hierarchy ORDER BY id"), (Lines{"ph:b:x", "ph:home:a"}));
    ASSERT_TRUE(delete_playlist_hierarchy_edges(connection, "x"));
    EXPECT_EQ(rows(connection, "SELECT id FROM playlist_hierarchy"), Lines{"ph:home:a"});
}

TEST_F(TreeTest, EdgesToVanishedRowsAreLeftOutOfTheSelects) {
    ASSERT_TRUE(upsert_movie(connection, "m", "M", "", CardFormStateDto{}, "t0"));
    ASSERT_TRUE(upsert_playlist_media_edge(connection, "a", "m", 0, "t1"));
    ASSERT_TRUE(upsert_playlist_hierarchy_edge(connection, "a", "b", 0, "t1"));
    // With foreign keys off, 'a' can vanish while both edges that name it stay in their tables.
    // Enforcement is switched back on before the selects run.
    exec(connection, "PRAGMA foreign_keys = OFF; DELETE FROM playlist WHERE id = 'a'; PRAGMA foreign_keys = ON;");
    EXPECT_TRUE(select_playlist_media_edges(connection)->empty());
    EXPECT_TRUE(select_playlist_hierarchy_edges(connection)->empty());
}

TEST_F(TreeTest, ImageAssetsAreKeyedByFingerprint) {
    EXPECT_TRUE(list_image_assets(connection)->empty());
    ASSERT_TRUE(upsert_image_asset(connection, "bb", "image/png", "png", "bb/bb.png", 10, "t1"));
    ASSERT_TRUE(upsert_image_asset(connection, "aa", "image/jpeg", "jpg", "aa/aa.jpg", 5, "t1"));
    // The same fingerprint updates the row in place: the size goes from 10 to 12, created_at stays
    // 't1' and updated_at becomes 't2'. The listing is ordered by fingerprint, so 'aa' comes first
    // although it was added later.
    ASSERT_TRUE(upsert_image_asset(connection, "bb", "image/png", "png", "bb/bb.png", 12, "t2"));
    EXPECT_EQ(*list_image_assets(connection),
              (std::vector<ImageAssetRow>{{"aa", "image/jpeg", "jpg", "aa/aa.jpg", 5},
                                          {"bb", "image/png", "png", "bb/bb.png", 12}}));
    EXPECT_EQ(scalar(connection, "SELECT created_at || updated_at FROM image_asset WHERE fingerprint = 'bb'"), "t1t2");
    ASSERT_TRUE(delete_image_asset(connection, "bb"));
    ASSERT_TRUE(delete_image_asset(connection, "never"));
    EXPECT_EQ(list_image_assets(connection)->size(), 1u);
}

}  // namespace
}  // namespace brivanta::catalog_db
