// The exact answer of catalog_load_snapshot for a catalog that takes every road
// of the build (tests/fixtures/snapshot_load): the page parses these bytes, so
// a faster load must give them unchanged, key order and escapes included.

#include <fstream>
#include <sstream>

#include "catalog_db/services/snapshot.hpp"
#include "common/text.hpp"
#include "snapshot/snapshot_fixture.hpp"

using brivanta::testing::exec;
using namespace brivanta::catalog_db;

namespace {

std::string fixture(const std::string& name) {
    std::ifstream in(std::string(BRIVANTA_FIXTURES) + "/snapshot_load/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

class SnapshotLoadAnswer : public brivanta::testing::SnapshotTest {};

TEST_F(SnapshotLoadAnswer, IsTheStoredAnswerByteForByte) {
    const std::string expected = fixture("answer.json");
    ASSERT_FALSE(expected.empty());
    {
        brivanta::catalog_db::CatalogConnection connection = open_migrated();
        exec(connection, fixture("catalog.sql"));
    }
    for (int load = 0; load < 2; ++load) {
        brivanta::commands::Answer answer = call("catalog_load_snapshot");
        ASSERT_TRUE(answer.ok) << answer.json;
        if (answer.json != expected) {
            const std::string written = ::testing::TempDir() + "snapshot_load_answer.json";
            std::ofstream(written, std::ios::binary) << answer.json;
            FAIL() << "the answer differs from tests/fixtures/snapshot_load/answer.json; it is in " << written;
        }
    }
}

// The answer of a well-formed catalog is written straight from the rows; any
// other (an id shared by a playlist and an item) goes through the snapshot's
// maps. Edges whose ends are not stored are left out by the selects, so they
// load straight too. Both roads give the same bytes: the
// answer is compared with the maps built by build_catalog_snapshot, the
// pictures checked and the index added as a load does.
class SnapshotLoadRoads : public brivanta::testing::SnapshotTest {
protected:
    std::string answer_of_the_maps() {
        CatalogConnection connection = open_migrated();
        auto transaction = db_begin_transaction(connection);
        EXPECT_TRUE(transaction);
        auto built = build_catalog_snapshot(connection);
        EXPECT_TRUE(built) << built.error();
        CatalogSnapshotDto snapshot = built.value_or(CatalogSnapshotDto{});
        const ImageStore images = store();
        for (auto& [id, node] : snapshot.nodes_by_id) {
            std::string_view trimmed = brivanta::text::trim_unicode_space(node.image_src);
            if (trimmed.starts_with(image_reference_prefix) &&
                !stored_image_available(images, connection, trimmed).value_or(false))
                node.image_src.clear();
        }
        snapshot.image_index_by_fingerprint =
            image_index_snapshot(images, connection).value_or(std::map<std::string, std::string>{});
        return serialize_catalog_snapshot(snapshot);
    }
};

TEST_F(SnapshotLoadRoads, GiveTheBytesOfTheMaps) {
    const std::string without_shared_id =
        "DELETE FROM playlist_media WHERE media_item_id = 'shared'; DELETE FROM playlist_hierarchy WHERE "
        "child_playlist_id = 'shared'; DELETE FROM anime_item WHERE id = 'shared'; DELETE FROM media_item WHERE id = "
        "'shared'; DELETE FROM playlist WHERE id = 'shared';";
    const std::string unchecked = "PRAGMA foreign_keys = OFF;";
    struct Case {
        const char* name;
        std::string sql;
        bool as_lists;
    };
    const Case cases[] = {
        {"an id shared by a playlist and a series", "", false},
        {"every other road of the fixture", without_shared_id, true},
        {"ids in byte order across playlists, series and movies",
         without_shared_id +
             "INSERT INTO playlist (id, title, image_src, is_system_root, created_at, updated_at) VALUES "
             "('Zeta', 'Z', '', 0, 'x', 'x'), ('\xC3\xA9t\xC3\xA9', 'E', '', 0, 'x', 'x'), ('a', 'A', '', 0, 'x', "
             "'x');"
             "INSERT INTO media_item (id, media_type, title, image_src, removed, created_at, updated_at) VALUES "
             "('B', 'anime', 'B', '', 0, 'x', 'x'), ('hom', 'movie', 'H', '', 0, 'x', 'x'), ('home2', 'ova', 'H2', '', "
             "0, 'x', 'x');"
             "INSERT INTO playlist_media (id, playlist_id, media_item_id, sort_order, created_at, updated_at) VALUES "
             "('e20', 'a', 'B', 0, 'x', 'x'), ('e21', 'Zeta', 'hom', 0, 'x', 'x'), ('e22', 'Zeta', 'home2', 0, 'x', "
             "'x');",
         true},
        {"an item's edge naming a playlist as the item",
         without_shared_id + unchecked +
             "INSERT INTO playlist_media (id, playlist_id, media_item_id, sort_order, created_at, updated_at) VALUES "
             "('e30', 'pl-a', 'pl-b', 0, 'x', 'x');",
         true},
        {"an item's edge in a playlist that is not there",
         without_shared_id + unchecked +
             "INSERT INTO playlist_media (id, playlist_id, media_item_id, sort_order, created_at, updated_at) VALUES "
             "('e31', 'nowhere', 's-loose', 0, 'x', 'x');",
         true},
        {"a playlist's edge under a playlist that is not there",
         without_shared_id + unchecked +
             "INSERT INTO playlist_hierarchy (id, parent_playlist_id, child_playlist_id, sort_order, created_at, "
             "updated_at) VALUES ('h30', 'nowhere', 'pl-orphan-1', 0, 'x', 'x');",
         true},
        {"an edge of a playlist that is not there, to an item that is not there",
         without_shared_id + unchecked +
             "INSERT INTO playlist_media (id, playlist_id, media_item_id, sort_order, created_at, updated_at) VALUES "
             "('e32', 'nowhere', 'no-item', 0, 'x', 'x');",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(root());
        {
            CatalogConnection connection = open_migrated();
            exec(connection, fixture("catalog.sql"));
            exec(connection, c.sql);
        }
        brivanta::commands::Answer answer = call("catalog_load_snapshot");
        ASSERT_TRUE(answer.ok) << answer.json;
        {
            CatalogConnection connection = open_migrated();
            EXPECT_EQ(catalog_loads_as_lists(connection), c.as_lists);
        }
        EXPECT_EQ(answer.json, answer_of_the_maps());
    }
}
