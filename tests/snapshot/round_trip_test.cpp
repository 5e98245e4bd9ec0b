// Saving and loading the whole catalog through the commands, on a real data
// root: what is saved loads back equal, pictures are stored once and
// collected only after a save that no longer refers to them has committed.

#include "snapshot/snapshot_fixture.hpp"

#include <fstream>

#include "common/sha256.hpp"

using namespace brivanta;
using namespace brivanta::catalog_db;
using brivanta::testing::data_url;
using brivanta::testing::exec;
using brivanta::testing::node;
using brivanta::testing::rows;
using brivanta::testing::scalar;

namespace {

CardFormStateDto series_card(std::string name) {
    CardFormStateDto card = default_card_form_state();
    card.name = std::move(name);
    card.genders = "Action,Drama";
    card.tags = "tag";
    card.current_cap = "3";
    card.max_caps = "12";
    card.last_view = "2";
    card.next_cap = "4";
    card.airing_days = "mon,thu";
    card.platform = "crunchy";
    card.source = "https://example.test/s";
    // A series not being watched is stored as pending.
    card.pending = true;
    return card;
}

CardFormStateDto movie_card(std::string name) {
    CardFormStateDto card;
    card.name = std::move(name);
    card.platform = "0";
    card.duration_minutes = "120";
    card.release_year = "1999";
    card.saga = "Saga";
    card.chronology_note = "after the series";
    return card;
}

// home: [p1, s1, m1]; p1: [p2, s2]; p2: [m2]; the path leads into p2.
CatalogSnapshotDto sample_catalog() {
    CatalogSnapshotDto s;
    for (CatalogNodeDto n :
         {node("home", "playlist", "home"), node("p1", "playlist", "Shows"),
          node("p2", "playlist", "Nested", "https://example.test/p2.png"), node("s1", "anime", "First"),
          node("s2", "ova", "Second"), node("m1", "movie", "Film"), node("m2", "movie", "Other film")})
        s.nodes_by_id[n.id] = n;
    s.children_by_playlist_id = {{"home", {"p1", "s1", "m1"}}, {"p1", {"p2", "s2"}}, {"p2", {"m2"}}};
    s.parent_by_id = {{"home", std::nullopt}, {"p1", "home"}, {"s1", "home"}, {"m1", "home"},
                      {"p2", "p1"},           {"s2", "p1"},   {"m2", "p2"}};
    s.current_path = {"home", "p1", "p2"};
    s.details_by_id = {{"s1", series_card("First")},
                       {"s2", series_card("Second")},
                       {"m1", movie_card("Film")},
                       {"m2", movie_card("Other film")}};
    return s;
}

std::vector<std::filesystem::path> files_below(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> out;
    if (!std::filesystem::exists(folder)) return out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (!entry.is_directory()) out.push_back(entry.path());
    return out;
}

const Bytes gif_bytes = brivanta::testing::tiny_gif();

}  // namespace

class SnapshotRoundTrip : public brivanta::testing::SnapshotTest {};

TEST_F(SnapshotRoundTrip, SavedCatalogLoadsBackEqualBeforeAndAfterAnEdit) {
    CatalogSnapshotDto catalog = sample_catalog();
    EXPECT_EQ(persist(catalog), catalog);
    EXPECT_EQ(load(), catalog);

    // Move s2 to the end of home, rename p2, drop m1, and step back to p1.
    catalog.children_by_playlist_id["p1"] = {"p2"};
    catalog.children_by_playlist_id["home"] = {"p1", "s1", "s2"};
    catalog.parent_by_id["s2"] = "home";
    catalog.nodes_by_id["p2"].title = "Renamed";
    catalog.nodes_by_id.erase("m1");
    catalog.details_by_id.erase("m1");
    catalog.parent_by_id.erase("m1");
    catalog.current_path = {"home", "p1"};
    EXPECT_EQ(persist(catalog), catalog);
    EXPECT_EQ(load(), catalog);

    auto connection = open_migrated();
    EXPECT_EQ(scalar(connection, "SELECT count(*) FROM media_item WHERE id = 'm1'"), "0");
    EXPECT_EQ(scalar(connection, "SELECT value_json FROM app_state WHERE key = 'current_path'"), R"(["home","p1"])");
}

TEST_F(SnapshotRoundTrip, DataUrlBecomesOneStoredFileHoweverOftenItIsSaved) {
    CatalogSnapshotDto catalog = sample_catalog();
    const std::string picture = data_url("image/gif", gif_bytes);
    catalog.nodes_by_id["s1"].image_src = picture;
    catalog.nodes_by_id["s2"].image_src = "  " + picture + "\n";

    CatalogSnapshotDto stored = persist(catalog);
    const std::string fingerprint = sha256_hex(gif_bytes);
    const std::string reference = "imgfp:" + fingerprint;
    EXPECT_EQ(stored.nodes_by_id["s1"].image_src, reference);
    EXPECT_EQ(stored.nodes_by_id["s2"].image_src, reference);
    const std::filesystem::path file =
        images() / fingerprint.substr(0, 2) / fingerprint.substr(2, 2) / (fingerprint + ".gif");
    EXPECT_EQ(stored.image_index_by_fingerprint, (std::map<std::string, std::string>{{fingerprint, file.string()}}));
    EXPECT_EQ(files_below(images()), std::vector<std::filesystem::path>{file});

    // Saving the answer, or the data URL again, keeps the one file untouched.
    const auto written_at = std::filesystem::last_write_time(file);
    EXPECT_EQ(persist(stored), stored);
    catalog.nodes_by_id["s1"].image_src = picture;
    persist(catalog);
    EXPECT_EQ(files_below(images()), std::vector<std::filesystem::path>{file});
    EXPECT_EQ(std::filesystem::last_write_time(file), written_at);
    EXPECT_EQ(load().nodes_by_id["s1"].image_src, reference);

    // The single-picture command answers with the same reference and file.
    commands::Answer answer = call("catalog_store_image_data_url", R"({"imageDataUrl":")" + picture + R"("})");
    ASSERT_TRUE(answer.ok) << answer.json;
    EXPECT_EQ(answer.json, serialize_stored_image({reference, file.string()}));

    auto connection = open_migrated();
    EXPECT_EQ(
        rows(connection, "SELECT fingerprint, mime_type, file_extension, relative_path, byte_size FROM image_asset"),
        std::vector<std::string>{fingerprint + "|image/gif|gif|" + fingerprint.substr(0, 2) + "/" +
                                 fingerprint.substr(2, 2) + "/" + fingerprint + ".gif|" +
                                 std::to_string(gif_bytes.size())});
}

TEST_F(SnapshotRoundTrip, PictureNoLongerReferredToGoesWithItsFoldersAfterTheSave) {
    CatalogSnapshotDto catalog = sample_catalog();
    catalog.nodes_by_id["s1"].image_src = data_url("image/gif", gif_bytes);
    catalog.nodes_by_id["s2"].image_src = data_url("image/gif", brivanta::testing::tiny_gif(0x80));
    CatalogSnapshotDto stored = persist(catalog);
    const std::string kept = stored.nodes_by_id["s2"].image_src.substr(6);
    const std::string dropped = sha256_hex(gif_bytes);

    stored.nodes_by_id["s1"].image_src = "https://example.test/new.png";
    CatalogSnapshotDto after = persist(stored);
    EXPECT_EQ(after.image_index_by_fingerprint.size(), 1u);
    EXPECT_TRUE(after.image_index_by_fingerprint.contains(kept));
    EXPECT_FALSE(std::filesystem::exists(images() / dropped.substr(0, 2)));
    EXPECT_EQ(files_below(images()).size(), 1u);

    // The last picture goes too; the images folder itself stays.
    after.nodes_by_id["s2"].image_src = "";
    EXPECT_TRUE(persist(after).image_index_by_fingerprint.empty());
    EXPECT_TRUE(std::filesystem::is_directory(images()));
    EXPECT_TRUE(std::filesystem::is_empty(images()));
    auto connection = open_migrated();
    EXPECT_EQ(scalar(connection, "SELECT count(*) FROM image_asset"), "0");
}

TEST_F(SnapshotRoundTrip, PictureStoredOnItsOwnOutlivesSavesUntilOneTakesItUp) {
    // The editor stores a chosen picture at once and saves the node later; a
    // save in between must not take the picture away from the open form.
    persist(sample_catalog());
    commands::Answer answer =
        call("catalog_store_image_data_url", R"({"imageDataUrl":")" + data_url("image/gif", gif_bytes) + R"("})");
    ASSERT_TRUE(answer.ok) << answer.json;
    const std::string reference = "imgfp:" + sha256_hex(gif_bytes);
    CatalogSnapshotDto between = persist(sample_catalog());
    EXPECT_TRUE(between.image_index_by_fingerprint.contains(reference.substr(6)));
    ASSERT_EQ(files_below(images()).size(), 1u);

    CatalogSnapshotDto catalog = sample_catalog();
    catalog.nodes_by_id["s1"].image_src = reference;
    EXPECT_EQ(persist(catalog).nodes_by_id["s1"].image_src, reference);

    // Once taken up it is an ordinary picture: the save that drops it deletes it.
    persist(sample_catalog());
    EXPECT_TRUE(files_below(images()).empty());
}

TEST_F(SnapshotRoundTrip, PictureStaysWhenTheSaveThatDropsItFailsToCommit) {
    CatalogSnapshotDto catalog = sample_catalog();
    catalog.nodes_by_id["s1"].image_src = data_url("image/gif", gif_bytes);
    CatalogSnapshotDto stored = persist(catalog);
    const std::string fingerprint = sha256_hex(gif_bytes);
    ASSERT_EQ(files_below(images()).size(), 1u);

    // A deferred foreign key broken by the row deletion makes COMMIT itself
    // fail, after collection has run. It is set on a table of the catalog's
    // own: a table the program does not know would mark the file as a newer
    // version's, which is opened read-only.
    {
        auto connection = open_migrated();
        exec(connection,
             "ALTER TABLE sync_cursor ADD COLUMN trap TEXT REFERENCES playlist(id) DEFERRABLE INITIALLY DEFERRED;"
             "CREATE TRIGGER trap_on_image_delete AFTER DELETE ON image_asset BEGIN "
             "INSERT INTO sync_cursor (collection, updated_at, trap) VALUES ('trap', 'now', 'no such playlist'); END;");
    }
    stored.nodes_by_id["s1"].image_src = "";
    commands::Answer answer;
    persist(stored, &answer);
    EXPECT_EQ(rejection(answer),
              "catalog_persist_snapshot failed: cannot commit write transaction: FOREIGN KEY constraint failed");

    EXPECT_EQ(files_below(images()).size(), 1u);
    CatalogSnapshotDto loaded = load();
    EXPECT_EQ(loaded.nodes_by_id["s1"].image_src, "imgfp:" + fingerprint);
    EXPECT_TRUE(loaded.image_index_by_fingerprint.contains(fingerprint));
}

TEST_F(SnapshotRoundTrip, CollectionNeverFollowsARowOutsideTheImagesFolder) {
    std::filesystem::create_directories(root());
    const std::filesystem::path outside = root() / "precious.txt";
    std::ofstream(outside) << "keep me";
    const std::string fingerprint(64, 'a');
    {
        auto connection = open_migrated();
        exec(connection, "INSERT INTO image_asset (fingerprint, mime_type, file_extension, relative_path, byte_size, "
                         "created_at, updated_at) VALUES ('" +
                             fingerprint + "', 'image/png', 'png', '../precious.txt', 7, 'x', 'x')");
    }
    // The row is not usable, so it is not in the index and no reference to
    // it resolves; the save drops the row and leaves the file alone.
    EXPECT_TRUE(load().image_index_by_fingerprint.empty());
    commands::Answer answer =
        call("catalog_store_image_data_url", R"({"imageDataUrl":"imgfp:)" + fingerprint + R"("})");
    EXPECT_EQ(rejection(answer), "catalog_store_image_data_url failed: cannot resolve image source");
    persist(sample_catalog());
    EXPECT_TRUE(std::filesystem::exists(outside));
    auto connection = open_migrated();
    EXPECT_EQ(scalar(connection, "SELECT count(*) FROM image_asset"), "0");
}
