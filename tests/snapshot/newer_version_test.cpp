// A catalog written by a newer version of the program, on a real file: it
// loads as stored, every save and reminder command is refused in plain words,
// and not one byte of the file changes. A current catalog with the engine's
// own tables still opens for writing.

#include <fstream>
#include <iterator>

#include "reminders/commands.hpp"
#include "snapshot/snapshot_fixture.hpp"

using namespace brivanta;
using namespace brivanta::catalog_db;
using brivanta::testing::node;

namespace {

CatalogSnapshotDto catalog_titled(std::string title) {
    CatalogSnapshotDto s;
    s.nodes_by_id = {{"home", node("home", "playlist", "home")}, {"s1", node("s1", "anime", std::move(title))}};
    s.children_by_playlist_id = {{"home", {"s1"}}};
    s.parent_by_id = {{"home", std::nullopt}, {"s1", "home"}};
    s.current_path = {"home"};
    s.details_by_id = {{"s1", default_card_form_state()}};
    return s;
}

std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

class NewerVersion : public brivanta::testing::SnapshotTest {
protected:
    commands::CommandTable everything =
        brivanta::testing::command_table({register_snapshot_commands, reminders::register_reminder_commands});

    std::string text_of(std::string_view name, const std::string& args = "{}") {
        auto answer = commands::dispatch_command(everything, name, args, app);
        if (!answer) return "<no command>";
        return answer->ok ? answer->json : "error: " + rejection(*answer);
    }

    std::string save(const std::string& title) {
        return text_of("catalog_persist_snapshot",
                       R"({"snapshot":)" + serialize_catalog_snapshot(catalog_titled(title)) + "}");
    }
};

TEST_F(NewerVersion, IsReadAsStoredAndNeverWritten) {
    struct Case {
        const char* name;
        const char* change;  // what the other version did to the file
        bool newer;
    };
    const Case cases[] = {
        {"user_version above this version's migrations", "PRAGMA user_version = 1000;", true},
        {"a table this version does not know", "CREATE TABLE watch_party (id TEXT PRIMARY KEY);", true},
        // The shape of a column migration: a row above this version's last
        // one and the column it adds, user_version left alone.
        {"a migration row above this version's last",
         "INSERT INTO schema_migrations(version, name, applied_at) VALUES (10, '0010_anime_rewatch_count', "
         "'2030-01-01T00:00:00Z'); ALTER TABLE anime_item ADD COLUMN rewatch_count INTEGER NOT NULL DEFAULT 0;",
         true},
        // The number of migrations this version registers, read from the file.
        {"this version's own user_version", "PRAGMA user_version = @registered;", false},
        {"the engine's own tables",
         "CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT); INSERT INTO t DEFAULT VALUES; DROP TABLE t; ANALYZE;",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(root());
        brivanta::testing::FreshImageIndex::reset();
        ASSERT_FALSE(save("Old").starts_with("error")) << save("Old");
        const std::string stored = text_of("catalog_load_snapshot");
        {
            // In the rollback journal, as a file of another version may be:
            // the catalog's own open would turn it to the write-ahead log.
            CatalogConnection raw = open_raw();
            std::string change = c.change;
            if (const auto at = change.find("@registered"); at != std::string::npos)
                change.replace(at, 11, brivanta::testing::scalar(raw, "SELECT count(*) FROM schema_migrations"));
            brivanta::testing::exec(raw, "PRAGMA journal_mode = DELETE;" + change);
        }
        const std::string before = file_bytes(db_path());

        // The load says why the page may not edit it.
        const std::string read_only = stored.substr(0, stored.size() - 1) +
                                      R"(,"readOnlyReason":"the catalog was written by a newer version of brivanta"})";
        EXPECT_EQ(text_of("catalog_load_snapshot"), c.newer ? read_only : stored);
        const std::string saved = save("New");
        const std::string reminders = text_of("notifications_load_today");
        const std::string picture = text_of(
            "catalog_store_image_data_url",
            R"({"imageDataUrl":")" + brivanta::testing::data_url("image/gif", brivanta::testing::tiny_gif()) + R"("})");
        if (c.newer) {
            const std::string reason = "the catalog was written by a newer version of brivanta"
                                       " (the stored catalog stays as it was)";
            EXPECT_EQ(saved, "error: catalog_persist_snapshot failed: cannot save catalog: " + reason);
            EXPECT_EQ(reminders, "error: notifications_load_today failed: cannot update reminders: " + reason);
            EXPECT_EQ(picture, "error: catalog_store_image_data_url failed: cannot store image: " + reason);
            EXPECT_EQ(text_of("catalog_load_snapshot"), read_only);
            EXPECT_TRUE(file_bytes(db_path()) == before) << "the file was written";
        } else {
            EXPECT_FALSE(saved.starts_with("error")) << saved;
            EXPECT_FALSE(reminders.starts_with("error")) << reminders;
            EXPECT_NE(text_of("catalog_load_snapshot").find("\"New\""), std::string::npos);
        }
    }
}
