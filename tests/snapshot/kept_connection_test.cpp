// The catalog connection a thread keeps between calls (the disk queue's):
// lent again only while it is still the connection a new open would give,
// and closed at the end. Each case changes the file behind the kept
// connection's back, as a restore, another version of the program or a
// person with a file manager would.

#include <sqlite3.h>

#include "snapshot/snapshot_fixture.hpp"

using namespace brivanta;
using namespace brivanta::catalog_db;
using brivanta::testing::catalog_titled;
using brivanta::testing::exec;
using brivanta::testing::scalar;

namespace {

// A connection of its own, as another program has: not the catalog's open.
void change_elsewhere(const std::filesystem::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

}  // namespace

class KeptConnection : public brivanta::testing::SnapshotTest {
protected:
    void SetUp() override { keep_catalog_connection_on_this_thread(); }
    void TearDown() override { close_kept_catalog_connection(); }

    std::string save(const std::string& title) {
        commands::Answer answer = call("catalog_persist_snapshot",
                                       R"({"snapshot":)" + serialize_catalog_snapshot(catalog_titled(title)) + "}");
        return answer.ok ? "saved" : rejection(answer);
    }
    std::string title() {
        CatalogSnapshotDto loaded = load();
        auto found = loaded.nodes_by_id.find("s1");
        return found == loaded.nodes_by_id.end() ? "<none>" : found->second.title;
    }
    std::filesystem::path wal() const { return db_path().string() + "-wal"; }
};

TEST_F(KeptConnection, SeesTheFileAsANewConnectionWould) {
    const std::filesystem::path other = dir.path() / "other.sqlite3";
    struct Case {
        const char* name;
        std::function<void()> change;
        std::string title;   // the series' title a load then shows
        std::string saving;  // what a save then answers
    };
    const std::string newer =
        "catalog_persist_snapshot failed: cannot save catalog: the catalog was written by a newer "
        "version of brivanta (the stored catalog stays as it was)";
    const Case cases[] = {
        {"replaced by another catalog file (a restore)", [&] { std::filesystem::rename(other, db_path()); }, "Restored",
         "saved"},
        {"removed with its folder", [&] { std::filesystem::remove_all(root()); }, "<none>", "saved"},
        {"written by a newer version", [&] { change_elsewhere(db_path(), "PRAGMA user_version = 1000;"); }, "Kept",
         newer},
        {"an index dropped by another program",
         [&] { change_elsewhere(db_path(), "DROP INDEX idx_playlist_updated_at;"); }, "Kept", "saved"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        close_kept_catalog_connection();
        std::filesystem::remove_all(root());
        std::filesystem::remove(other);
        brivanta::testing::FreshImageIndex::reset();
        keep_catalog_connection_on_this_thread();
        // The replacement: a whole catalog copied out while it said
        // "Restored".
        ASSERT_EQ(save("Restored"), "saved");
        change_elsewhere(db_path(), "VACUUM INTO '" + other.string() + "'");
        ASSERT_EQ(save("Kept"), "saved");
        ASSERT_EQ(title(), "Kept");
        ASSERT_TRUE(std::filesystem::exists(wal())) << "no connection is kept";

        c.change();
        EXPECT_EQ(title(), c.title);
        EXPECT_EQ(save("After"), c.saving);
        if (c.saving == "saved") { EXPECT_EQ(title(), "After"); }
    }
    // The dropped index is back: the migrations ran on the kept connection.
    CatalogConnection connection = open_migrated();
    EXPECT_EQ(scalar(connection, "SELECT count(*) FROM sqlite_master WHERE name = 'idx_playlist_updated_at'"), "1");
}

TEST_F(KeptConnection, ClosesAtTheEndAndOnlyOnItsThread) {
    ASSERT_EQ(save("One"), "saved");
    ASSERT_TRUE(std::filesystem::exists(wal())) << "no connection is kept";
    // Another thread opens and closes a connection of its own.
    std::thread([this] { EXPECT_EQ(title(), "One"); }).join();
    EXPECT_TRUE(std::filesystem::exists(wal()));
    close_kept_catalog_connection();
    // The last connection closed: the log went into the file and is gone.
    EXPECT_FALSE(std::filesystem::exists(wal()));
    EXPECT_EQ(title(), "One");
    EXPECT_FALSE(std::filesystem::exists(wal())) << "kept after the close";
}
