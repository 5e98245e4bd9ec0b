/*
 * Checks the rules that the migrated schema enforces by itself, using raw SQL instead of the model
 * functions so that triggers and constraints answer directly. The fixture seeds the root 'home'
 * and the playlists 'a', 'b' and 'c'. A statement's result is reduced to "ok" or the database's
 * message, which makes the wording of the triggers part of what is tested. Statements within a
 * test build on each other: a row accepted by one is often the reason the next is refused.
 */
#include <gtest/gtest.h>

#include "catalog_db/migrations.hpp"
#include "support/catalog_fixture.hpp"

namespace brivanta::catalog_db {
namespace {

using testing::CatalogTest;
using testing::exec;
using testing::scalar;

class TriggerTest : public CatalogTest {
protected:
    void SetUp() override {
        connection = open_migrated();
        exec(connection, "INSERT INTO playlist (id, title, image_src, is_system_root, created_at, updated_at) VALUES "
                         "('home', 'home', '', 1, 't', 't'), ('a', 'A', '', 0, 't', 't'), ('b', 'B', '', 0, 't', 't'), "
                         "('c', 'C', '', 0, 't', 't')");
    }

    // The database's message of a failing statement, or "ok".
    std::string outcome(std::string_view sql) {
        auto done = db_execute(connection, sql, {});
        return done ? "ok" : done.error().message();
    }

    // deleted_at is pasted in as SQL, not as a value: pass NULL for an active edge and "'t'", with
    // its own quotes, for a soft-deleted one. The ids are quoted here and so must not contain a
    // quote themselves.
    std::string edge(std::string_view id, std::string_view parent, std::string_view child,
                     std::string_view deleted_at = "NULL") {
        return outcome("INSERT INTO playlist_hierarchy (id, parent_playlist_id, child_playlist_id, created_at, "
                       "updated_at, deleted_at) VALUES ('" +
                       std::string(id) + "', '" + std::string(parent) + "', '" + std::string(child) + "', 't', 't', " +
                       std::string(deleted_at) + ")");
    }

    CatalogConnection connection{nullptr};
};

TEST_F(TriggerTest, TheRootCannotBeDeletedOrSoftDeleted) {
    EXPECT_EQ(outcome("DELETE FROM playlist WHERE id = 'home'"), "ROOT_PLAYLIST_IMMUTABLE");
    EXPECT_EQ(outcome("UPDATE playlist SET deleted_at = 't' WHERE id = 'home'"), "ROOT_PLAYLIST_IMMUTABLE");
    // Only setting a deletion time is refused; writing NULL passes, so a root that was
    // soft-deleted can be restored.
    EXPECT_EQ(outcome("UPDATE playlist SET deleted_at = NULL WHERE id = 'home'"), "ok");
    EXPECT_EQ(outcome("DELETE FROM playlist WHERE id = 'c'"), "ok");
}

TEST_F(TriggerTest, OnlyOneSystemRootMayExist) {
    EXPECT_EQ(outcome("INSERT INTO playlist (id, title, image_src, is_system_root, created_at, updated_at) "
                      "VALUES ('other', 'x', '', 1, 't', 't')"),
              "ONLY_ONE_SYSTEM_ROOT_ALLOWED");
    EXPECT_EQ(outcome("UPDATE playlist SET is_system_root = 1 WHERE id = 'a'"), "ONLY_ONE_SYSTEM_ROOT_ALLOWED");
    // Setting the flag again on the row that already holds it passes, because the root does not
    // count as a second one beside itself.
    EXPECT_EQ(outcome("UPDATE playlist SET is_system_root = 1 WHERE id = 'home'"), "ok");
}

TEST_F(TriggerTest, TheRootCannotBecomeAChild) {
    EXPECT_EQ(edge("e1", "a", "home"), "ROOT_PLAYLIST_CANNOT_BE_CHILD");
    // The rule covers active edges only, so a soft-deleted edge to the root can be stored. The id
    // 'e1' is still free because the refused insert left no row.
    EXPECT_EQ(edge("e1", "a", "home", "'t'"), "ok");
    // Reviving the edge makes it active, so the update has to be guarded as well as the insert.
    EXPECT_EQ(outcome("UPDATE playlist_hierarchy SET deleted_at = NULL WHERE id = 'e1'"),
              "ROOT_PLAYLIST_CANNOT_BE_CHILD");
    // With the root already an ancestor of the parent the cycle guard answers.
    EXPECT_EQ(edge("e2", "home", "b"), "ok");
    EXPECT_EQ(edge("e3", "b", "home"), "PLAYLIST_HIERARCHY_CYCLE");
}

TEST_F(TriggerTest, CyclesAreRefusedAmongActiveEdges) {
    EXPECT_EQ(edge("ab", "a", "b"), "ok");
    EXPECT_EQ(edge("bc", "b", "c"), "ok");
    // Walking up from the new parent 'c' gives b, then a, which is the new child.
    EXPECT_EQ(edge("ca", "c", "a"), "PLAYLIST_HIERARCHY_CYCLE");
    EXPECT_EQ(edge("ca", "c", "a", "'t'"), "ok");
    // For an active self-edge the trigger answers before the CHECK does. The soft-deleted one
    // below passes the trigger, and only then does the CHECK refuse it.
    EXPECT_EQ(edge("aa", "a", "a"), "PLAYLIST_HIERARCHY_CYCLE");
    EXPECT_EQ(edge("aa", "a", "a", "'t'"), "CHECK constraint failed: parent_playlist_id <> child_playlist_id");
    // Reviving the soft-deleted closing edge is refused too.
    EXPECT_EQ(outcome("UPDATE playlist_hierarchy SET deleted_at = NULL WHERE id = 'ca'"), "PLAYLIST_HIERARCHY_CYCLE");
}

TEST_F(TriggerTest, AnEdgeTurnedAroundLeavesItselfOutOfTheWalk) {
    EXPECT_EQ(edge("ab", "a", "b"), "ok");
    // If the stored a->b still counted, the walk up from the new parent 'b' would reach 'a' and
    // the turn would be refused, although no loop remains afterwards.
    EXPECT_EQ(outcome("UPDATE playlist_hierarchy SET parent_playlist_id = 'b', child_playlist_id = 'a' "
                      "WHERE id = 'ab'"),
              "ok");
}

TEST_F(TriggerTest, TheWalkEndsOnACycleAnotherToolWrote) {
    // Written without the guards, as another tool could: a -> b -> c -> a,
    // with b also under two parents so that ancestors are shared.
    exec(connection,
         "DROP TRIGGER playlist_hierarchy_prevent_cycle_insert;"
         "INSERT INTO playlist_hierarchy (id, parent_playlist_id, child_playlist_id, created_at, updated_at) VALUES "
         "('ab', 'a', 'b', 't', 't'), ('bc', 'b', 'c', 't', 't'), ('ca', 'c', 'a', 't', 't'),"
         "('homeb', 'home', 'b', 't', 't');");
    // Running the migrations again puts the dropped insert guard back without objecting to the
    // loop already stored; the refusal at the end of this test depends on it.
    ASSERT_TRUE(run_migrations(connection));
    // 'd' does not exist yet. The walk up from 'a' passes through c, b and home, meets 'a' again
    // and still has to end; only then can the foreign key answer.
    EXPECT_EQ(edge("xa", "a", "d"), "FOREIGN KEY constraint failed");
    exec(connection, "INSERT INTO playlist (id, title, image_src, created_at, updated_at) VALUES "
                     "('d', 'D', '', 't', 't')");
    EXPECT_EQ(edge("ad", "a", "d"), "ok");
    // The ancestors of 'd' are a, c, b and home. 'b' is among them, so the guard still finds real
    // cycles while walking through a loop.
    EXPECT_EQ(edge("db", "d", "b"), "PLAYLIST_HIERARCHY_CYCLE");
}

TEST_F(TriggerTest, ActiveMediaEdgesHoldAnItemInOnePlaylistAtMost) {
    exec(connection, "INSERT INTO media_item (id, media_type, title, image_src, created_at, updated_at) VALUES "
                     "('m', 'movie', 'M', '', 't', 't')");
    EXPECT_EQ(outcome("INSERT INTO playlist_media (id, playlist_id, media_item_id, created_at, updated_at) "
                      "VALUES ('1', 'a', 'm', 't', 't')"),
              "ok");
    // The item is already active in 'a', so a second active row is refused even though its id and
    // playlist differ.
    EXPECT_EQ(outcome("INSERT INTO playlist_media (id, playlist_id, media_item_id, created_at, updated_at) "
                      "VALUES ('2', 'b', 'm', 't', 't')"),
              "UNIQUE constraint failed: playlist_media.media_item_id");
    // The same row passes once it is soft-deleted: uniqueness holds among active rows only.
    EXPECT_EQ(outcome("INSERT INTO playlist_media (id, playlist_id, media_item_id, created_at, updated_at, "
                      "deleted_at) VALUES ('2', 'b', 'm', 't', 't', 't')"),
              "ok");
    // The edges refer to the item by foreign key, so it cannot be deleted while they exist.
    EXPECT_EQ(outcome("DELETE FROM media_item WHERE id = 'm'"), "FOREIGN KEY constraint failed");
}

TEST_F(TriggerTest, ChecksGuardTheOutboxAndReminders) {
    // 'patch' is not one of the two operations the column accepts.
    EXPECT_EQ(outcome("INSERT INTO sync_outbox (id, entity_type, entity_id, op_type, payload_json, created_at, "
                      "updated_at) VALUES ('o', 'e', 'i', 'patch', '{}', 't', 't')"),
              "CHECK constraint failed: op_type IN ('upsert', 'delete')");
    exec(connection, "INSERT INTO media_item (id, media_type, title, image_src, created_at, updated_at) VALUES "
                     "('s', 'anime', 'S', '', 't', 't')");
    std::string reminder = "INSERT INTO notification_event (id, kind, anime_id, local_day, status, title_snapshot, "
                           "image_src_snapshot, first_eligible_at, created_at, updated_at) VALUES ";
    EXPECT_EQ(outcome(reminder + "('r1', 'airing_today', 's', '2026-01-01', 'pending', 'S', '', 't', 't', 't')"), "ok");
    // Only the id differs from the first reminder, so uniqueness rests on kind, anime and local
    // day together: one reminder of a kind per anime and day.
    EXPECT_EQ(outcome(reminder + "('r2', 'airing_today', 's', '2026-01-01', 'pending', 'S', '', 't', 't', 't')"),
              "UNIQUE constraint failed: notification_event.kind, notification_event.anime_id, "
              "notification_event.local_day");
}

}  // namespace
}  // namespace brivanta::catalog_db
