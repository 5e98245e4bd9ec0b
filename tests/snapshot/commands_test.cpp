// The failure texts of the three snapshot commands as the page receives them.

#include "snapshot/snapshot_fixture.hpp"

using namespace brivanta;
using namespace brivanta::catalog_db;
using brivanta::testing::exec;
using brivanta::testing::rows;
using brivanta::testing::scalar;

// Adds nothing to the shared fixture; it only gives these tests their own suite name.
class SnapshotCommands : public brivanta::testing::SnapshotTest {};

// Each case is sent through the command entry point and its rejection is compared whole, so a
// change of one word or quote fails here. The cases run in turn within one test, so the checks
// after the loop cover what all of them together left behind.
TEST_F(SnapshotCommands, RejectWithTheirTexts) {
    struct Case {
        std::string name;
        std::string args;
        // The full text, in one of two forms: "invalid args `key` for command `name`: ..." when an
        // argument is missing or does not parse, and "name failed: ..." when the command refuses
        // arguments it could read.
        std::string text;
    };
    const std::vector<Case> cases = {
        {"catalog_persist_snapshot", "{}",
         "invalid args `snapshot` for command `catalog_persist_snapshot`: command catalog_persist_snapshot missing "
         "required key snapshot"},
        {"catalog_persist_snapshot", R"({"snapshot":{"nodesById":{"a":["a","b"]}}})",
         "invalid args `snapshot` for command `catalog_persist_snapshot`: invalid length 2, expected struct "
         "CatalogNodeDto with 4 elements"},
        {"catalog_persist_snapshot",
         R"({"snapshot":{"nodesById":{"a":{"id":"a","kind":"anime","title":"t","imageSrc":"data:image/png;base64,"}}}})",
         "catalog_persist_snapshot failed: cannot persist empty image payload"},
        // A node a save would not write is refused, not answered as saved;
        // nothing is stored, not even the picture of another node.
        {"catalog_persist_snapshot",
         R"({"snapshot":{"nodesById":{"a":{"id":"a","kind":"anime","title":"t","imageSrc":"data:image/gif;base64,R0lGODlhAQABAAAAACw="},)"
         R"("z":{"id":"z","kind":"Anime","title":"t","imageSrc":""}}}})",
         "catalog_persist_snapshot failed: snapshot node 'z' has an unknown kind 'Anime' (expected playlist, anime, "
         "ova, spinoff or movie)"},
        {"catalog_persist_snapshot",
         R"({"snapshot":{"nodesById":{"a":{"id":"a","kind":"playlist","title":"A","imageSrc":""},)"
         R"("b":{"id":"b","kind":"playlist","title":"B","imageSrc":""}},"childrenByPlaylistId":{"a":["b"],"b":["a"]}}})",
         "catalog_persist_snapshot failed: cannot upsert playlist_hierarchy edge 'b->a': PLAYLIST_HIERARCHY_CYCLE"},
        {"catalog_store_image_data_url", "{}",
         "invalid args `imageDataUrl` for command `catalog_store_image_data_url`: command "
         "catalog_store_image_data_url missing required key imageDataUrl"},
        {"catalog_store_image_data_url", R"({"imageDataUrl":5})",
         "invalid args `imageDataUrl` for command `catalog_store_image_data_url`: invalid type: integer `5`, expected "
         "a string"},
        {"catalog_store_image_data_url", R"({"imageDataUrl":"  "})",
         "catalog_store_image_data_url failed: cannot resolve image source"},
        {"catalog_store_image_data_url", R"({"imageDataUrl":"https://example.test/a.png"})",
         "catalog_store_image_data_url failed: stored image source is not fingerprint-based"},
        {"catalog_store_image_data_url", R"({"imageDataUrl":"data:image/gif;base64,"})",
         "catalog_store_image_data_url failed: cannot persist empty image payload"},
    };
    // The arguments are printed too, because several cases share a command name.
    for (const Case& c : cases) EXPECT_EQ(rejection(call(c.name, c.args)), c.text) << c.name << " " << c.args;

    // A failed save leaves the tables as they were.
    auto connection = open_migrated();
    // Of the cases above, only the cycle sends playlists. Its error names edge 'b->a', which
    // closes a cycle only once 'a->b' is in place, so the save fails partway through its writes. A
    // count of 0 shows that they were undone as a whole.
    EXPECT_EQ(scalar(connection, "SELECT count(*) FROM playlist"), "0");
    // The folder itself must be absent, not just empty. The case with node 'z' matters here: its
    // node 'a' carries the one picture in the list with any bytes, and it must not be stored
    // before 'z' is refused.
    EXPECT_FALSE(std::filesystem::exists(images()));
}

TEST_F(SnapshotCommands, PoisonedIndexFailsEveryPictureStep) {
    brivanta::testing::FreshImageIndex::poison();
    const std::string reason = " failed: cannot lock image index cache";
    EXPECT_EQ(rejection(call("catalog_load_snapshot")), "catalog_load_snapshot" + reason);
    // An empty snapshot has no picture to store, yet the save still fails on the index.
    EXPECT_EQ(rejection(call("catalog_persist_snapshot", R"({"snapshot":{}})")), "catalog_persist_snapshot" + reason);
    // A real GIF, so the payload cannot be the reason for the refusal.
    EXPECT_EQ(rejection(call("catalog_store_image_data_url",
                             R"({"imageDataUrl":")" +
                                 brivanta::testing::data_url("image/gif", brivanta::testing::tiny_gif()) + R"("})")),
              "catalog_store_image_data_url" + reason);
}

TEST_F(SnapshotCommands, UnresolvableDataRootRejectsEveryCommand) {
    // A named local, so APPDATA stays unset through all three calls.
    brivanta::testing::ScopedEnv no_appdata("APPDATA", std::nullopt);
    const std::string reason = " failed: cannot resolve writable app data directory";
    EXPECT_EQ(rejection(call("catalog_load_snapshot")), "catalog_load_snapshot" + reason);
    // The directory is what gets reported, even for a snapshot given as an array and, below, an
    // empty image URL.
    EXPECT_EQ(rejection(call("catalog_persist_snapshot", R"({"snapshot":[]})")), "catalog_persist_snapshot" + reason);
    EXPECT_EQ(rejection(call("catalog_store_image_data_url", R"({"imageDataUrl":""})")),
              "catalog_store_image_data_url" + reason);
}
