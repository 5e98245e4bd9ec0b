// How the tables become the tree of a snapshot, and how a saved snapshot
// reshapes the tables: parents, child order, playlists without a parent,
// items without details, stale rows and the stored path.

#include "snapshot/snapshot_fixture.hpp"

#include "catalog_db/services/snapshot.hpp"

using namespace brivanta;
using namespace brivanta::catalog_db;
using brivanta::testing::exec;
using brivanta::testing::node;
using brivanta::testing::rows;
using brivanta::testing::scalar;

class SnapshotTree : public brivanta::testing::SnapshotTest {
protected:
    catalog_db::CatalogConnection connection = open_migrated();

    void insert_playlist(const std::string& id) {
        exec(connection, "INSERT INTO playlist (id, title, image_src, is_system_root, created_at, updated_at) "
                         "VALUES ('" +
                             id + "', 'T" + id + "', '', 0, 'x', 'x')");
    }
    void insert_edge(const std::string& parent, const std::string& child, int order) {
        exec(connection, "INSERT INTO playlist_hierarchy (id, parent_playlist_id, child_playlist_id, sort_order, "
                         "created_at, updated_at) VALUES ('ph:" +
                             parent + ":" + child + "', '" + parent + "', '" + child + "', " + std::to_string(order) +
                             ", 'x', 'x')");
    }
    void insert_media(const std::string& id, const std::string& type, const std::string& playlist, int order) {
        exec(connection, "INSERT INTO media_item (id, media_type, title, image_src, removed, created_at, updated_at) "
                         "VALUES ('" +
                             id + "', '" + type + "', 'T" + id + "', '', 0, 'x', 'x')");
        if (!playlist.empty())
            exec(connection, "INSERT INTO playlist_media (id, playlist_id, media_item_id, sort_order, created_at, "
                             "updated_at) VALUES ('pm:" +
                                 id + "', '" + playlist + "', '" + id + "', " + std::to_string(order) + ", 'x', 'x')");
    }
};

TEST_F(SnapshotTree, BuildsParentsAndOrderFromTheEdges) {
    // c sits under a (order 5) and b (order 2): b wins; d under b and a at
    // equal orders: a wins. p2 and p1 have no parent edge.
    for (const char* id : {"a", "b", "c", "d", "p1", "p2"}) insert_playlist(id);
    exec(connection, "INSERT INTO playlist (id, title, image_src, is_system_root, created_at, updated_at) "
                     "VALUES ('home', 'home', '', 1, 'x', 'x')");
    insert_edge("home", "a", 0);
    insert_edge("home", "b", 1);
    insert_edge("a", "c", 5);
    insert_edge("b", "c", 2);
    insert_edge("b", "d", 7);
    insert_edge("a", "d", 7);
    insert_media("z", "anime", "b", -1);
    insert_media("y", "movie", "b", 2);
    insert_media("x", "ova", "b", 2);
    insert_media("loose", "spinoff", "", 0);
    exec(connection, "INSERT INTO app_state (key, value_json, updated_at) VALUES "
                     "('current_path', '[\"b\",\"gone\",\"z\",\"b\"]', 'x')");

    CatalogSnapshotDto s = load();
    EXPECT_EQ(s.parent_by_id.at("c"), "b");
    EXPECT_EQ(s.parent_by_id.at("d"), "a");
    EXPECT_EQ(s.children_by_playlist_id.at("b"), (std::vector<std::string>{"z", "c", "x", "y"}));
    EXPECT_EQ(s.children_by_playlist_id.at("a"), (std::vector<std::string>{"d"}));
    EXPECT_EQ(s.children_by_playlist_id.at("home"), (std::vector<std::string>{"a", "b", "p1", "p2"}));
    EXPECT_EQ(s.parent_by_id.at("p2"), "home");
    EXPECT_EQ(s.parent_by_id.at("home"), std::nullopt);
    EXPECT_EQ(s.parent_by_id.at("loose"), std::nullopt);
    EXPECT_TRUE(s.children_by_playlist_id.at("c").empty());
    // Only playlist ids stay on the path, with home in front.
    EXPECT_EQ(s.current_path, (std::vector<std::string>{"home", "b"}));

    // Items without detail rows load with empty cards: a series as paused
    // with platform "0", a movie with no lifecycle.
    const CardFormStateDto& series = s.details_by_id.at("z");
    EXPECT_EQ(series.lifecycle_state, "paused");
    EXPECT_EQ(series.platform, "0");
    EXPECT_EQ(series.current_cap, "");
    EXPECT_FALSE(series.finished || series.watching || series.pending);
    const CardFormStateDto& movie = s.details_by_id.at("y");
    EXPECT_EQ(movie.lifecycle_state, "");
    EXPECT_EQ(movie.duration_minutes, "");
    EXPECT_EQ(s.nodes_by_id.at("y").kind, "movie");
    EXPECT_EQ(s.nodes_by_id.at("x").kind, "ova");
}

TEST_F(SnapshotTree, EmptyCatalogLoadsAsTheRootAlone) {
    CatalogSnapshotDto expected;
    expected.nodes_by_id["home"] = node("home", "playlist", "home");
    expected.children_by_playlist_id["home"] = {};
    expected.parent_by_id["home"] = std::nullopt;
    expected.current_path = {"home"};
    EXPECT_EQ(load(), expected);
    // A stored path that is not JSON loads as the root alone too.
    exec(connection, "INSERT INTO app_state (key, value_json, updated_at) VALUES ('current_path', 'nope', 'x')");
    EXPECT_EQ(load(), expected);
}

TEST_F(SnapshotTree, SaveMovesEdgesAndDeletesWhatVanished) {
    CatalogSnapshotDto s;
    for (CatalogNodeDto n : {node("home", "playlist", " "), node("a", "playlist", "A"), node("b", "playlist", "B"),
                             node("s", "anime", "Node title"), node("m", "movie", "Film")})
        s.nodes_by_id[n.id] = n;
    CardFormStateDto blank_name = default_card_form_state();
    blank_name.name = "  ";
    s.details_by_id["s"] = blank_name;
    s.children_by_playlist_id = {{"home", {"a", "b"}}, {"a", {"ghost", "s", "m"}}};
    s.current_path = {"home", "a", "home", "ghost"};
    persist(s);
    EXPECT_EQ(scalar(connection, "SELECT title FROM playlist WHERE id = 'home'"), "home");
    EXPECT_EQ(scalar(connection, "SELECT title FROM media_item WHERE id = 's'"), "Node title");
    // The entry naming no node still uses up its position.
    EXPECT_EQ(rows(connection, "SELECT media_item_id, playlist_id, sort_order FROM playlist_media ORDER BY 1"),
              (std::vector<std::string>{"m|a|2", "s|a|1"}));
    EXPECT_EQ(scalar(connection, "SELECT value_json FROM app_state WHERE key = 'current_path'"), R"(["home","a"])");

    // Move a under b (b was its sibling), move m to home, drop the series.
    s.children_by_playlist_id = {{"home", {"b", "m"}}, {"b", {"a"}}};
    s.nodes_by_id.erase("s");
    s.details_by_id.erase("s");
    exec(connection, "INSERT INTO notification_event (id, kind, anime_id, local_day, status, title_snapshot, "
                     "image_src_snapshot, first_eligible_at, created_at, updated_at) VALUES "
                     "('r1', 'today', 's', '2026-01-01', 'pending', 't', '', 'x', 'x', 'x')");
    persist(s);
    EXPECT_EQ(rows(connection, "SELECT parent_playlist_id, child_playlist_id, sort_order FROM playlist_hierarchy "
                               "ORDER BY 2"),
              (std::vector<std::string>{"b|a|0", "home|b|0"}));
    EXPECT_EQ(rows(connection, "SELECT media_item_id, playlist_id, sort_order FROM playlist_media"),
              (std::vector<std::string>{"m|home|1"}));
    EXPECT_EQ(scalar(connection, "SELECT count(*) FROM notification_event"), "0");
    CatalogSnapshotDto loaded = load();
    EXPECT_EQ(loaded.parent_by_id.at("a"), "b");
    EXPECT_EQ(loaded.children_by_playlist_id.at("home"), (std::vector<std::string>{"b", "m"}));

    // A snapshot without home or b keeps home and deletes b with its edges;
    // a, now held by no list, keeps no edge to a deleted parent and comes
    // back under home.
    s.nodes_by_id.erase("home");
    s.nodes_by_id.erase("b");
    s.children_by_playlist_id = {};
    persist(s);
    EXPECT_EQ(scalar(connection, "SELECT count(*) FROM playlist WHERE id IN ('home', 'b')"), "1");
    EXPECT_EQ(load().parent_by_id.at("a"), "home");
}
