// A save that writes only what changed must leave the tables exactly as a
// full rewrite of the same snapshot would, apart from the time stamps of the
// rows it leaves alone, which keep their old values.

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <map>

#include "catalog_db/dto.hpp"
#include "catalog_db/image_index_cache.hpp"
#include "catalog_db/image_store.hpp"
#include "catalog_db/migrations.hpp"
#include "catalog_db/schema.hpp"
#include "catalog_db/services/persist.hpp"
#include "catalog_db/services/stored_catalog.hpp"
#include "snapshot/snapshot_fixture.hpp"
#include "support/catalog_fixture.hpp"
#include "support/child_process.hpp"
#include "support/persist_oracle.hpp"

using namespace brivanta;
using namespace brivanta::catalog_db;
using brivanta::testing::exec;
using brivanta::testing::node;
using brivanta::testing::persist_snapshot;
using brivanta::testing::rows;

namespace {

constexpr std::string_view before = "2026-01-01T00:00:00Z";
constexpr std::string_view after = "2026-02-02T00:00:00Z";

// The compared columns of each table, the key first, then the time stamps.
struct TableColumns {
    std::string table;
    std::string content;
    std::string stamps;
};

const std::vector<TableColumns> tables = {
    {"playlist", "id, title, image_src, is_system_root, deleted_at", "created_at, updated_at"},
    {"media_item", "id, media_type, title, image_src, img_url, source, platform, tags, removed, deleted_at",
     "created_at, updated_at"},
    {"anime_item",
     "id, genders, current_cap, airing_days, eq_to_mon_l, next_cap, max_caps, last_view, lifecycle_state, finished, "
     "watching, pending, completed_local_day, prequels, sequels, unique_relation, deleted_at",
     "created_at, updated_at"},
    {"movie_item", "id, duration_minutes, release_year, saga, chronology_note, deleted_at", "created_at, updated_at"},
    {"playlist_hierarchy", "id, parent_playlist_id, child_playlist_id, sort_order, deleted_at",
     "created_at, updated_at"},
    {"playlist_media", "id, playlist_id, media_item_id, sort_order, deleted_at", "created_at, updated_at"},
    {"notification_event", "id, anime_id, local_day, status", "created_at, updated_at"},
    {"app_state", "key, value_json", "updated_at"},
};

using Dump = std::map<std::string, std::string>;  // "table|key" -> content

std::string key_of(const std::string& line) { return line.substr(0, line.find('|')); }

Dump dump(CatalogConnection& connection, bool stamps) {
    Dump out;
    for (const TableColumns& t : tables) {
        std::string columns = stamps ? t.content.substr(0, t.content.find(',')) + ", " + t.stamps : t.content;
        for (const std::string& line : rows(connection, "SELECT " + columns + " FROM " + t.table))
            out[t.table + "|" + key_of(line)] = line;
    }
    return out;
}

CardFormStateDto series(std::string name, std::string cap) {
    CardFormStateDto card = default_card_form_state();
    card.name = std::move(name);
    card.genders = "Action";
    card.current_cap = std::move(cap);
    card.max_caps = "12";
    card.last_view = "1";
    card.airing_days = "mon";
    card.pending = true;
    return card;
}

CardFormStateDto movie(std::string name) {
    CardFormStateDto card = default_card_form_state();
    card.name = std::move(name);
    card.lifecycle_state = "";
    card.duration_minutes = "95";
    card.release_year = "2001";
    return card;
}

// home: [p1, s1, m1, p3]; p1: [p2, s2]; p2: [m2, s3]; p3: [s4].
CatalogSnapshotDto base_catalog() {
    CatalogSnapshotDto s;
    for (CatalogNodeDto n :
         {node("home", "playlist", "home"), node("p1", "playlist", "One"), node("p2", "playlist", "Two"),
          node("p3", "playlist", "Three", "https://example.test/p3.png"), node("s1", "anime", "S1", "imgfp:zz"),
          node("s2", "ova", "S2"), node("s3", "spinoff", "S3"), node("s4", "anime", "S4"), node("m1", "movie", "M1"),
          node("m2", "movie", "M2")})
        s.nodes_by_id[n.id] = n;
    s.children_by_playlist_id = {
        {"home", {"p1", "s1", "m1", "p3"}}, {"p1", {"p2", "s2"}}, {"p2", {"m2", "s3"}}, {"p3", {"s4"}}};
    s.details_by_id = {{"s1", series("S1", "3")},  {"s2", series("S2", "5")}, {"s3", series("S3", "")},
                       {"s4", series("S4", "12")}, {"m1", movie("M1")},       {"m2", movie("M2")}};
    s.current_path = {"home", "p1"};
    return s;
}

void drop(CatalogSnapshotDto& s, const std::string& id) {
    s.nodes_by_id.erase(id);
    s.details_by_id.erase(id);
    s.children_by_playlist_id.erase(id);
    for (auto& [parent, children] : s.children_by_playlist_id) std::erase(children, id);
}

struct Edit {
    std::string name;
    std::function<void(CatalogSnapshotDto&)> apply;
};

const std::vector<Edit> edits = {
    {"nothing", [](CatalogSnapshotDto&) {}},
    {"add",
     [](CatalogSnapshotDto& s) {
         s.nodes_by_id["s5"] = node("s5", "anime", "New");
         s.details_by_id["s5"] = series("New", "1");
         s.children_by_playlist_id["p2"].push_back("s5");
         s.nodes_by_id["p4"] = node("p4", "playlist", "Four");
         s.children_by_playlist_id["home"].push_back("p4");
         s.nodes_by_id["m3"] = node("m3", "movie", "No card");  // saved with the default card
         s.children_by_playlist_id["p4"] = {"m3"};
     }},
    {"rename",
     [](CatalogSnapshotDto& s) {
         s.nodes_by_id["p2"].title = "Renamed";
         s.details_by_id["s1"].name = "S1 renamed";
         s.nodes_by_id["home"].title = " ";
     }},
    {"counter click", [](CatalogSnapshotDto& s) { s.details_by_id["s1"].current_cap = "4"; }},
    {"move",
     [](CatalogSnapshotDto& s) {
         std::erase(s.children_by_playlist_id["p1"], "s2");
         s.children_by_playlist_id["home"].insert(s.children_by_playlist_id["home"].begin() + 1, "s2");
         std::erase(s.children_by_playlist_id["p1"], "p2");
         s.children_by_playlist_id["p3"].push_back("p2");
     }},
    {"move under former child",
     [](CatalogSnapshotDto& s) {
         // p1 goes under p2, which was its child: the old edge must go first.
         std::erase(s.children_by_playlist_id["home"], "p1");
         std::erase(s.children_by_playlist_id["p1"], "p2");
         s.children_by_playlist_id["home"].push_back("p2");
         s.children_by_playlist_id["p2"].push_back("p1");
     }},
    {"delete subtree",
     [](CatalogSnapshotDto& s) {
         for (const char* id : {"p1", "p2", "s2", "m2", "s3"}) drop(s, id);
     }},
    {"picture change",
     [](CatalogSnapshotDto& s) {
         s.nodes_by_id["s1"].image_src = "https://example.test/new.jpg";
         s.nodes_by_id["p3"].image_src = "";
     }},
    {"kind change",
     [](CatalogSnapshotDto& s) {
         s.nodes_by_id["s1"].kind = "movie";
         s.details_by_id["s1"] = movie("S1");
         s.nodes_by_id["m1"].kind = "ova";
         s.details_by_id["m1"] = series("M1", "2");
         s.nodes_by_id["s4"].kind = "spinoff";
     }},
    {"reorder",
     [](CatalogSnapshotDto& s) {
         auto& home = s.children_by_playlist_id["home"];
         std::reverse(home.begin(), home.end());
         s.children_by_playlist_id["p2"].insert(s.children_by_playlist_id["p2"].begin(), "ghost");
         s.current_path = {"home", "p3", "home", "nowhere"};
     }},
};

// Two catalog files side by side: one written by full rewrites, one by
// saves of changes.
class SaveFiles : public ::testing::Test {
protected:
    brivanta::testing::TempDir dir;

    CatalogConnection open(const std::string& name) {
        sqlite3* db = nullptr;
        std::string path = (dir.path() / name).string();
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        CatalogConnection connection(db);
        exec(connection, "PRAGMA foreign_keys = ON; PRAGMA journal_mode = MEMORY; PRAGMA synchronous = OFF;");
        auto migrated = run_migrations(connection);
        EXPECT_TRUE(migrated) << migrated.error();
        return connection;
    }
};

class IncrementalSave : public SaveFiles, public ::testing::WithParamInterface<Edit> {
protected:
    // The base catalog saved at `before`, with reminders for two series.
    CatalogConnection seeded(const std::string& name) {
        CatalogConnection connection = open(name);
        auto saved = persist_snapshot(connection, base_catalog(), before);
        EXPECT_TRUE(saved) << saved.error();
        for (const char* id : {"s1", "s3"})
            exec(connection, std::string("INSERT INTO notification_event (id, kind, anime_id, local_day, status, "
                                         "title_snapshot, image_src_snapshot, first_eligible_at, created_at, "
                                         "updated_at) VALUES ('r-") +
                                 id + "', 'airing', '" + id + "', '2026-01-01', 'pending', 't', '', '" +
                                 std::string(before) + "', '" + std::string(before) + "', '" + std::string(before) +
                                 "')");
        return connection;
    }
};

TEST_P(IncrementalSave, StoresWhatAFullRewriteStoresAndKeepsUntouchedStamps) {
    CatalogConnection full = seeded("full.sqlite3");
    CatalogConnection incremental = seeded("incremental.sqlite3");
    const Dump content_before = dump(incremental, false);

    CatalogSnapshotDto edited = base_catalog();
    GetParam().apply(edited);
    auto rewritten = persist_snapshot(full, edited, after);
    ASSERT_TRUE(rewritten) << rewritten.error();
    auto read = read_stored_catalog(incremental);
    ASSERT_TRUE(read) << read.error();
    StoredCatalog stored = std::move(*read);
    auto changed = persist_snapshot_changes(incremental, edited, after, stored);
    ASSERT_TRUE(changed) << changed.error();

    const Dump content_after = dump(incremental, false);
    EXPECT_EQ(content_after, dump(full, false));
    // The rows kept in memory are what the tables now hold, so that the next
    // save can compare against them.
    EXPECT_TRUE(stored.in_step);
    auto reread = read_stored_catalog(incremental);
    ASSERT_TRUE(reread) << reread.error();
    EXPECT_TRUE(stored == *reread) << "kept rows differ from the tables after edit '" << GetParam().name << "'";

    // A row whose content stayed keeps both stamps; a written one has the
    // save's time as updated_at.
    for (const auto& [key, stamps] : dump(incremental, true)) {
        auto old = content_before.find(key);
        bool unchanged = old != content_before.end() && old->second == content_after.at(key);
        std::string updated = stamps.substr(stamps.rfind('|') + 1);
        EXPECT_EQ(updated, unchanged ? before : after) << key << " after edit '" << GetParam().name << "'";
        if (unchanged && key.starts_with("app_state|")) continue;
        if (unchanged) {
            EXPECT_EQ(stamps, key_of(stamps) + "|" + std::string(before) + "|" + std::string(before)) << key;
        }
    }
}

TEST_P(IncrementalSave, KeptRowsServeTheNextSaveBack) {
    CatalogConnection full = seeded("full.sqlite3");
    CatalogConnection incremental = seeded("incremental.sqlite3");
    auto read = read_stored_catalog(incremental);
    ASSERT_TRUE(read) << read.error();
    StoredCatalog stored = std::move(*read);

    // The edit and then the way back, the second save comparing against the
    // rows the first one left in memory.
    CatalogSnapshotDto edited = base_catalog();
    GetParam().apply(edited);
    for (const CatalogSnapshotDto& snapshot : {edited, base_catalog()}) {
        auto rewritten = persist_snapshot(full, snapshot, after);
        ASSERT_TRUE(rewritten) << rewritten.error();
        auto changed = persist_snapshot_changes(incremental, snapshot, after, stored);
        ASSERT_TRUE(changed) << changed.error();
    }
    EXPECT_EQ(dump(incremental, false), dump(full, false));
    auto reread = read_stored_catalog(incremental);
    ASSERT_TRUE(reread) << reread.error();
    EXPECT_TRUE(stored == *reread);
}

INSTANTIATE_TEST_SUITE_P(Edits, IncrementalSave, ::testing::ValuesIn(edits),
                         [](const ::testing::TestParamInfo<Edit>& info) {
                             std::string name;
                             for (char c : info.param.name)
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

// Forty playlists in a tree (each under the one at half its number, p9
// under p2 as well), `items` series and movies spread over them, one of them
// listed twice, and an entry that names no node.
CatalogSnapshotDto large_catalog(int items = 300) {
    CatalogSnapshotDto s;
    s.nodes_by_id["home"] = node("home", "playlist", "home");
    for (int i = 1; i <= 40; ++i) {
        const std::string id = "p" + std::to_string(i);
        s.nodes_by_id[id] = node(id, "playlist", "List " + std::to_string(i));
        s.children_by_playlist_id[i == 1 ? "home" : "p" + std::to_string(i / 2)].push_back(id);
    }
    s.children_by_playlist_id["p2"].push_back("p9");
    for (int i = 0; i < items; ++i) {
        const bool is_movie = i % 4 == 3;
        const std::string id = (is_movie ? "m" : "s") + std::to_string(i);
        const char* kinds[] = {"anime", "ova", "spinoff"};
        s.nodes_by_id[id] = node(id, is_movie ? "movie" : kinds[i % 3], "Item " + std::to_string(i));
        CardFormStateDto card = is_movie ? movie("Item " + std::to_string(i)) : series("", std::to_string(i % 14));
        if (i % 5 == 0) card.lifecycle_state = i % 10 == 0 ? " LIVE " : "finished";
        card.watching = i % 7 == 0;
        card.removed = i % 11 == 0;
        s.details_by_id[id] = card;
        s.children_by_playlist_id["p" + std::to_string(1 + (i * 7) % 40)].push_back(id);
    }
    s.children_by_playlist_id["p9"].push_back("s0");
    s.children_by_playlist_id["p9"].push_back("ghost");
    s.current_path = {"home", "p1", "p3"};
    return s;
}

// A first save of a large catalog into empty tables builds the plain item
// indexes after the rows and spares the cycle guard its walks; what it
// stores, and how it fails, must not show it.
class FirstSave : public SaveFiles {
protected:
    static std::vector<std::string> schema_of(CatalogConnection& connection) {
        return rows(connection, "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name");
    }
};

TEST_F(FirstSave, StoresWhatAFullRewriteStores) {
    CatalogSnapshotDto listed_twice = large_catalog();
    listed_twice.children_by_playlist_id["p3"].push_back("p7");  // p7 is already p3's
    // "q" holding "r:s" and "q:r" holding "s" make the same edge row, which
    // the first of the two in list order keeps.
    CatalogSnapshotDto one_row = large_catalog();
    for (const char* id : {"q", "q:r", "r:s", "s"}) one_row.nodes_by_id[id] = node(id, "playlist", id);
    one_row.children_by_playlist_id["p40"].push_back("q:r");
    one_row.children_by_playlist_id["home"].push_back("q");
    one_row.children_by_playlist_id["q"] = {"r:s"};
    one_row.children_by_playlist_id["q:r"] = {"s"};
    const std::vector<std::pair<std::string, CatalogSnapshotDto>> catalogs = {{"shared playlist", large_catalog()},
                                                                              {"playlist listed twice", listed_twice},
                                                                              {"two edges of one row", one_row}};
    for (const auto& [name, catalog] : catalogs) {
        ASSERT_GE(catalog.nodes_by_id.size(), 256u) << "too small for a bulk first save";
        CatalogConnection full = open("full-" + name + ".sqlite3");
        CatalogConnection first = open("first-" + name + ".sqlite3");
        auto rewritten = persist_snapshot(full, catalog, after);
        ASSERT_TRUE(rewritten) << rewritten.error();
        StoredCatalog stored;
        auto saved = persist_snapshot_changes(first, catalog, after, stored);
        ASSERT_TRUE(saved) << saved.error();

        EXPECT_EQ(dump(first, true), dump(full, true)) << name;
        EXPECT_EQ(dump(first, false), dump(full, false)) << name;
        EXPECT_EQ(schema_of(first), schema_of(full)) << name;
        EXPECT_TRUE(schema_is_current(first)) << name;
        EXPECT_EQ(brivanta::testing::scalar(first, "PRAGMA ignore_check_constraints"), "0") << name;
        // The rebuilt indexes hold every row.
        EXPECT_EQ(rows(first, "PRAGMA integrity_check"), std::vector<std::string>{"ok"}) << name;
        auto reread = read_stored_catalog(first);
        ASSERT_TRUE(reread) << reread.error();
        EXPECT_TRUE(stored == *reread) << name;
    }
}

TEST_F(FirstSave, SetsAsideEveryPlainIndexTheMigrationsCreate) {
    // An index stored in another form than the one the bulk save knows
    // would silently be kept current row by row.
    CatalogConnection connection = open("catalog.sqlite3");
    for (const schema::PlainIndex& index : schema::item_plain_indexes)
        EXPECT_EQ(brivanta::testing::scalar(connection, "SELECT sql FROM sqlite_master WHERE name = '" +
                                                            std::string(index.name) + "'"),
                  index.definition);
}

TEST_F(FirstSave, FailsAsAFullRewriteFailsAndKeepsEveryIndex) {
    struct Case {
        std::string name;
        std::function<void(CatalogSnapshotDto&)> break_it;
        // A rule of another tool that refuses one row, in both files.
        std::string refuse = {};
    };
    auto refuse = [](const char* table, const char* row) {
        return std::string("CREATE TRIGGER refuse BEFORE INSERT ON ") + table + " WHEN " + row +
               " BEGIN SELECT RAISE(ABORT, 'REFUSED'); END";
    };
    auto as_is = [](CatalogSnapshotDto&) {};
    const std::vector<Case> cases = {
        {"cycle", [](CatalogSnapshotDto& s) { s.children_by_playlist_id["p20"].push_back("p5"); }},
        {"root as a child", [](CatalogSnapshotDto& s) { s.children_by_playlist_id["p30"].push_back("home"); }},
        {"playlist under itself", [](CatalogSnapshotDto& s) { s.children_by_playlist_id["p8"].push_back("p8"); }},
        // Rows amid the many that go in together: the error still names the
        // one row.
        {"series media row refused", as_is, refuse("media_item", "NEW.id = 's130'")},
        {"movie media row refused", as_is, refuse("media_item", "NEW.id = 'm299'")},
        {"series detail row refused", as_is, refuse("anime_item", "NEW.id = 's66'")},
        {"movie detail row refused", as_is, refuse("movie_item", "NEW.id = 'm3'")},
        {"item edge refused", as_is, refuse("playlist_media", "NEW.media_item_id = 's200'")},
    };
    for (const Case& c : cases) {
        CatalogConnection full = open("full-" + c.name + ".sqlite3");
        CatalogConnection first = open("first-" + c.name + ".sqlite3");
        if (!c.refuse.empty()) exec(full, c.refuse), exec(first, c.refuse);
        CatalogSnapshotDto broken = large_catalog();
        c.break_it(broken);
        auto rewritten = persist_snapshot(full, broken, after);
        auto saved = persist_snapshot_changes(first, broken, after);
        ASSERT_FALSE(rewritten) << c.name;
        ASSERT_FALSE(saved) << c.name;
        EXPECT_EQ(saved.error(), rewritten.error()) << c.name;
        // Outside a transaction every statement stood on its own, so the
        // indexes must already be back.
        EXPECT_EQ(schema_of(first), schema_of(full)) << c.name;
        EXPECT_EQ(brivanta::testing::scalar(first, "PRAGMA ignore_check_constraints"), "0") << c.name;
    }
}

TEST_F(FirstSave, KeepsAnIndexAnotherToolDefinedOtherwise) {
    CatalogConnection connection = open("catalog.sqlite3");
    exec(connection,
         "DROP INDEX idx_media_item_title; CREATE INDEX idx_media_item_title ON media_item(title, media_type)");
    auto saved = persist_snapshot_changes(connection, large_catalog(), after);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(
        brivanta::testing::scalar(connection, "SELECT sql FROM sqlite_master WHERE name = 'idx_media_item_title'"),
        "CREATE INDEX idx_media_item_title ON media_item(title, media_type)");
}

// The whole save, pictures and transaction included, as the command runs it
// on a new file: without the engine's reference checks whenever nothing of
// another tool's could make them matter.
class FirstWholeSave : public FirstSave {
protected:
    Result<CatalogSnapshotDto> save(CatalogConnection& connection, const std::string& name,
                                    const CatalogSnapshotDto& catalog) {
        brivanta::testing::FreshImageIndex::reset();
        return save_catalog_snapshot(connection, image_store_new(dir.path() / name, dir.path() / "images"), catalog);
    }

    // A full rewrite and a whole first save of `catalog` into two new files
    // given `setup`; both must end alike, with every reference intact and
    // the engine's checks back on.
    void expect_as_full_rewrite(const std::string& name, const CatalogSnapshotDto& catalog,
                                const std::string& setup = "") {
        CatalogConnection full = open("full-" + name + ".sqlite3");
        CatalogConnection first = open("first-" + name + ".sqlite3");
        if (!setup.empty()) exec(full, setup), exec(first, setup);
        exec(full, "BEGIN");
        auto rewritten = persist_snapshot(full, catalog, after);
        exec(full, rewritten ? "COMMIT" : "ROLLBACK");
        auto saved = save(first, "first-" + name + ".sqlite3", catalog);
        EXPECT_EQ(saved.has_value(), rewritten.has_value()) << name << ": " << (saved ? "" : saved.error().message());
        if (!saved && !rewritten) { EXPECT_EQ(saved.error(), rewritten.error()) << name; }
        EXPECT_EQ(dump(first, false), dump(full, false)) << name;
        EXPECT_EQ(rows(first, "PRAGMA foreign_key_check"), std::vector<std::string>{}) << name;
        EXPECT_EQ(rows(first, "PRAGMA integrity_check"), std::vector<std::string>{"ok"}) << name;
        EXPECT_EQ(brivanta::testing::scalar(first, "PRAGMA foreign_keys"), "1") << name;
        // The schema's guards are back for the connection's next statements.
        char* refused = nullptr;
        sqlite3_exec(first.handle(),
                     "INSERT INTO playlist (id, title, image_src, is_system_root, created_at, updated_at) VALUES "
                     "('r1', '', '', 1, 'x', 'x'), ('r2', '', '', 1, 'x', 'x')",
                     nullptr, nullptr, &refused);
        EXPECT_STREQ(refused, "ONLY_ONE_SYSTEM_ROOT_ALLOWED") << name;
        sqlite3_free(refused);
    }
};

TEST_F(FirstWholeSave, StoresWhatAFullRewriteStoresWhateverTheListsReferTo) {
    const std::vector<std::pair<std::string, std::function<void(CatalogSnapshotDto&)>>> lists = {
        {"as built", [](CatalogSnapshotDto&) {}},
        {"entries naming no node, a movie or a list of no node",
         [](CatalogSnapshotDto& s) {
             s.children_by_playlist_id["p4"].insert(s.children_by_playlist_id["p4"].begin(), {"nowhere", "m7"});
             s.children_by_playlist_id["m3"] = {"s1", "p5"};
             s.children_by_playlist_id["gone"] = {"s2", "p6"};
         }},
        {"an item under two playlists and a playlist under its own child",
         [](CatalogSnapshotDto& s) {
             s.children_by_playlist_id["p40"].push_back("s1");
             s.children_by_playlist_id["p6"].push_back("p3");
         }},
        {"items without details, details of no node",
         [](CatalogSnapshotDto& s) {
             s.details_by_id.erase("s5");
             s.details_by_id.erase("m7");
             s.details_by_id["s50a"] = s.details_by_id["a"] = s.details_by_id["zz"] = series("Stray", "1");
         }},
        {"the root under a playlist",
         [](CatalogSnapshotDto& s) { s.children_by_playlist_id["p30"].push_back("home"); }},
        {"a playlist under itself", [](CatalogSnapshotDto& s) { s.children_by_playlist_id["p8"].push_back("p8"); }},
    };
    for (const auto& [name, change] : lists) {
        CatalogSnapshotDto catalog = large_catalog();
        change(catalog);
        expect_as_full_rewrite(name, catalog);
    }
}

TEST_F(FirstWholeSave, FailsAtTheRowAFullRewriteFailsAt) {
    // Rows amid a chunk that another tool's rules refuse: the rows before
    // the refused one stay, or the whole chunk goes back, and the error
    // still names the row.
    const std::vector<std::pair<std::string, std::string>> rules = {
        {"a unique title", "CREATE UNIQUE INDEX other_title ON media_item(title)"},
        {"a trigger that fails the row",
         "CREATE TRIGGER other BEFORE INSERT ON anime_item WHEN NEW.id = 's66' BEGIN SELECT RAISE(FAIL, 'NO'); END"},
        {"a trigger that aborts the row",
         "CREATE TRIGGER other BEFORE INSERT ON playlist_media WHEN NEW.media_item_id = 's200' "
         "BEGIN SELECT RAISE(ABORT, 'NO'); END"},
        {"a trigger on the playlists",
         "CREATE TRIGGER other BEFORE INSERT ON playlist WHEN NEW.id = 'p17' BEGIN SELECT RAISE(ABORT, 'NO'); END"},
        {"a trigger on the playlist edges",
         "CREATE TRIGGER other BEFORE INSERT ON playlist_hierarchy WHEN NEW.child_playlist_id = 'p17' "
         "BEGIN SELECT RAISE(ABORT, 'NO'); END"},
    };
    CatalogSnapshotDto same_title = large_catalog();
    same_title.details_by_id["s130"].name = same_title.details_by_id["s129"].name = "Twin";
    for (const auto& [name, rule] : rules) expect_as_full_rewrite(name, same_title, rule);
}

TEST_F(FirstWholeSave, KeepsTheEnginesChecksForAnotherToolsReferences) {
    // A playlist the save drops, still referred to by another tool's table;
    // another tool's trigger that writes an edge to no item.
    const std::string stored_playlist =
        "INSERT INTO playlist (id, title, image_src, created_at, updated_at) VALUES ('old', 'Old', '', 'x', 'x');";
    const std::vector<std::pair<std::string, std::string>> setups = {
        {"another tool's table", stored_playlist + "CREATE TABLE other (playlist_id TEXT REFERENCES playlist(id));"
                                                   "INSERT INTO other VALUES ('old')"},
        {"another tool's trigger",
         "CREATE TRIGGER other AFTER INSERT ON media_item WHEN NEW.id = 's5' BEGIN INSERT INTO playlist_media (id, "
         "playlist_id, media_item_id, created_at, updated_at) VALUES ('x', 'p1', 'none', 'x', 'x'); END"},
    };
    for (const auto& [name, setup] : setups) expect_as_full_rewrite(name, large_catalog(), setup);
}

// Saves through the command, as the page sends them. A save keeps the rows it
// left for the next one; a write by anything else in between must not be
// overwritten by a comparison against that copy.
class SavedRows : public brivanta::testing::SnapshotTest {
protected:
    std::string cap_of(const std::string& id) {
        CatalogConnection connection = open_migrated();
        return brivanta::testing::scalar(connection, "SELECT current_cap FROM anime_item WHERE id = '" + id + "'");
    }
};

TEST_F(SavedRows, TheNextSaveFindsTheRowsTheLastOneLeft) {
    persist(base_catalog());
    CatalogConnection connection = open_migrated();
    auto file = catalog_file_state(connection);
    ASSERT_TRUE(file.has_value());
    std::optional<StoredCatalog> kept = take_saved_catalog(*file, db_commit_count());
    ASSERT_TRUE(kept.has_value()) << "the save kept nothing for the next one";
    auto stored = read_stored_catalog(connection);
    ASSERT_TRUE(stored) << stored.error();
    EXPECT_TRUE(*kept == *stored);
}

TEST_F(SavedRows, ASaveAfterAnotherWriteComparesAgainstTheFile) {
    // Each writer changes a counter behind the save's back; a handle it
    // leaves open is closed after the next save.
    struct Writer {
        std::string name;
        std::function<sqlite3*()> write;
    };
    auto outside = [this] {
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open_v2(db_path().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, "UPDATE anime_item SET current_cap = 99 WHERE id = 's1'", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        return db;
    };
    const std::vector<Writer> writers = {
        {"another connection of this process",
         [this]() -> sqlite3* {
             CatalogConnection connection = open_migrated();
             exec(connection, "UPDATE anime_item SET current_cap = 99 WHERE id = 's1'");
             return nullptr;
         }},
        {"another program",
         [&]() -> sqlite3* {
             sqlite3_close(outside());
             return nullptr;
         }},
        // Its log is not yet copied into the file when the next save runs.
        {"another program that keeps the file open", outside},
    };
    for (const Writer& writer : writers) {
        persist(base_catalog());
        ASSERT_EQ(cap_of("s1"), "3");
        sqlite3* held = writer.write();
        ASSERT_EQ(cap_of("s1"), "99") << writer.name;
        persist(base_catalog());
        EXPECT_EQ(cap_of("s1"), "3") << "after a write by " << writer.name;
        sqlite3_close(held);
    }
}

// A first save of a large catalog through the command, on a catalog file as
// the program opens it: the rows go in through a rollback journal when there
// are enough of them, and the file is left with its log.
class FirstSaveOnDisk : public brivanta::testing::SnapshotTest {
protected:
    // Enough items for a first save through the journal.
    static constexpr int journal_items = static_cast<int>(rollback_journal_save_nodes);

    // A new catalog file, as the page's first load makes it before any save.
    void make_new_file() {
        brivanta::testing::FreshImageIndex::reset();
        std::filesystem::remove_all(root());
        CatalogConnection made = open_migrated();
    }

    std::filesystem::path journal() const { return db_path().string() + "-journal"; }

    // The journal mode the file itself records, as a new connection finds it.
    std::string file_journal_mode() {
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open_v2(db_path().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        CatalogConnection connection(db);
        return brivanta::testing::scalar(connection, "PRAGMA journal_mode");
    }
};

TEST_F(FirstSaveOnDisk, StoresTheSameRowsAndLeavesTheLogWhetherOrNotTheFileIsShared) {
    std::optional<Dump> first_rows;
    for (const bool shared : {false, true}) {
        const std::string name = shared ? "another connection open" : "alone";
        make_new_file();
        // A connection that has the file open keeps its log in place.
        sqlite3* other = nullptr;
        if (shared) {
            ASSERT_EQ(sqlite3_open_v2(db_path().c_str(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
            ASSERT_EQ(sqlite3_exec(other, "SELECT count(*) FROM playlist", nullptr, nullptr, nullptr), SQLITE_OK);
        }
        persist(large_catalog(journal_items));
        sqlite3_close(other);

        EXPECT_EQ(file_journal_mode(), "wal") << name;
        EXPECT_FALSE(std::filesystem::exists(journal())) << name;
        CatalogConnection connection = open_migrated();
        EXPECT_EQ(rows(connection, "PRAGMA integrity_check"), std::vector<std::string>{"ok"}) << name;
        const Dump stored = dump(connection, false);
        EXPECT_EQ(brivanta::testing::scalar(connection, "SELECT count(*) FROM playlist_media"),
                  std::to_string(journal_items))
            << name;
        if (first_rows) EXPECT_EQ(stored, *first_rows) << name;
        first_rows = stored;
        // What the save kept for the next one is what the file holds.
        auto file = catalog_file_state(connection);
        ASSERT_TRUE(file.has_value()) << name;
        std::optional<StoredCatalog> kept = take_saved_catalog(*file, db_commit_count());
        ASSERT_TRUE(kept.has_value()) << name << ": the save kept nothing for the next one";
        auto reread = read_stored_catalog(connection);
        ASSERT_TRUE(reread) << reread.error();
        EXPECT_TRUE(*kept == *reread) << name;
    }
}

// Whether a save of this process has written rows while the catalog's
// rollback journal was there.
bool journal_seen = false;

int note_the_journal(void* db) {
    const char* file = sqlite3_db_filename(static_cast<sqlite3*>(db), "main");
    if (!sqlite3_get_autocommit(static_cast<sqlite3*>(db)) && file &&
        std::filesystem::exists(std::string(file) + "-journal"))
        journal_seen = true;
    return 0;
}

int look_for_the_journal(sqlite3* db, const char**, const sqlite3_api_routines*) {
    sqlite3_progress_handler(db, 100, note_the_journal, db);
    return SQLITE_OK;
}

// Leaving the log and coming back to it cost two synced commits more, which
// only a large save's pages written once repay: a smaller one stays in the
// log.
TEST_F(FirstSaveOnDisk, GoesThroughTheJournalOnlyWhenLargeEnough) {
    const auto watch = reinterpret_cast<void (*)()>(look_for_the_journal);
    for (const auto& [items, through_journal] : {std::pair{300, false}, std::pair{journal_items, true}}) {
        make_new_file();
        journal_seen = false;
        sqlite3_auto_extension(watch);
        persist(large_catalog(items));
        sqlite3_cancel_auto_extension(watch);
        EXPECT_EQ(journal_seen, through_journal) << items << " items";
        EXPECT_EQ(file_journal_mode(), "wal") << items << " items";
        CatalogConnection connection = open_migrated();
        EXPECT_EQ(brivanta::testing::scalar(connection, "SELECT count(*) FROM media_item"), std::to_string(items));
    }
}

// Ends this process as soon as the save it runs has written part of its rows
// through the rollback journal.
int end_amid_the_save(void* db) {
    static int calls = 0;
    const char* file = sqlite3_db_filename(static_cast<sqlite3*>(db), "main");
    if (!sqlite3_get_autocommit(static_cast<sqlite3*>(db)) && file &&
        std::filesystem::exists(std::string(file) + "-journal") && ++calls == 10)
        _exit(7);
    return 0;
}

int watch_the_save(sqlite3* db, const char**, const sqlite3_api_routines*) {
    sqlite3_progress_handler(db, 100, end_amid_the_save, db);
    return SQLITE_OK;
}

// The save runs in a child started by exec, on this test's folder.
TEST_F(FirstSaveOnDisk, AProcessThatDiesAmidTheSaveLeavesTheCatalogAsItWas) {
    if (brivanta::testing::child_part() == "save") {
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(watch_the_save));
        const commands::Answer answer =
            call("catalog_persist_snapshot",
                 R"({"snapshot":)" + serialize_catalog_snapshot(large_catalog(journal_items)) + "}");
        _exit(answer.ok ? 0 : 1);
    }
    Dump was;
    {
        CatalogConnection made = open_migrated();
        was = dump(made, true);
    }
    const brivanta::testing::ChildEnd end = brivanta::testing::run_in_child(
        "save", std::chrono::seconds(240), {"BRIVANTA_TEST_FOLDER=" + dir.path().string()});
    ASSERT_TRUE(end.started && !end.timed_out && end.signal == 0) << end;
    ASSERT_EQ(end.exit_code, 7) << "the save did not go through a rollback journal";
    EXPECT_TRUE(std::filesystem::exists(journal()));

    // The next connection puts the file back as it was, with its log.
    CatalogConnection connection = open_migrated();
    EXPECT_EQ(rows(connection, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    EXPECT_EQ(dump(connection, true), was);
    EXPECT_EQ(brivanta::testing::scalar(connection, "PRAGMA journal_mode"), "wal");
    EXPECT_FALSE(std::filesystem::exists(journal()));
    persist(large_catalog(journal_items));
    EXPECT_EQ(brivanta::testing::scalar(connection, "SELECT count(*) FROM media_item"), std::to_string(journal_items));
}

}  // namespace
