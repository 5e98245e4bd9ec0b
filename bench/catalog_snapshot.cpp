// Saving and loading the whole catalog, against plain SQLite doing the same
// rows with no other work.
//
// Run (one command, from the repository root):
//
//   cmake -S . -B build-release -G Ninja -DBRIVANTA_APP=OFF -DCMAKE_BUILD_TYPE=Release && ninja -C build-release bench_catalog_snapshot && ./build-release/bench/bench_catalog_snapshot
//
// For catalogs of 1,000, 10,000 and 50,000 series and movies (plus one
// nested playlist per twenty items, and a card for every item) it times, as
// the page would see them through the command dispatcher:
//   - persist unchanged: catalog_persist_snapshot of the catalog as stored,
//   - persist one edit: the same with one title changed,
//   - load: catalog_load_snapshot,
// and, in the same run on the same database file, the baseline: the same
// rows upserted (or selected) through statements prepared once, in one
// transaction, with nothing else. Each figure is the median of several runs;
// the ratios are command time / baseline time. The "core" column leaves out
// the JSON text of the argument and the reply (parsing, record reading and
// writing), so that the part the database layer costs shows on its own.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "bench_app.hpp"
#include "bridge/command.hpp"
#include "bridge/dispatcher.hpp"
#include "catalog_db/commands.hpp"
#include "catalog_db/dto_json.hpp"
#include "catalog_db/image_store.hpp"
#include "catalog_db/open.hpp"
#include "catalog_db/services/persist.hpp"
#include "catalog_db/services/snapshot.hpp"

using namespace brivanta;
using namespace brivanta::catalog_db;

namespace {

using bench::BenchApp;

double seconds_of(const std::function<void()>& work) {
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median_of(int runs, const std::function<void()>& work) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) times.push_back(seconds_of(work));
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void must(const Status& status, const char* what) {
    if (!status) {
        std::fprintf(stderr, "%s: %s\n", what, status.error().c_str());
        std::exit(1);
    }
}

// Series and movies in nested playlists, every item with a full card.
CatalogSnapshotDto make_catalog(int items) {
    CatalogSnapshotDto s;
    auto add = [&s](std::string id, std::string kind, std::string title, std::string parent) {
        s.nodes_by_id[id] = CatalogNodeDto{id, kind, title, "https://img.example.test/" + id + ".jpg"};
        s.parent_by_id[id] = parent.empty() ? std::nullopt : std::optional<std::string>(parent);
        if (!parent.empty()) s.children_by_playlist_id[parent].push_back(id);
        if (kind == "playlist") s.children_by_playlist_id[id];
    };
    add("home", "playlist", "home", "");
    s.nodes_by_id["home"].image_src = "";
    std::vector<std::string> playlists = {"home"};
    const int playlist_count = std::max(1, items / 20);
    for (int i = 0; i < playlist_count; ++i) {
        std::string id = "pl-" + std::to_string(i);
        // Each playlist under an earlier one: a tree a few levels deep.
        add(id, "playlist", "Playlist " + std::to_string(i), playlists[(i * 7) % playlists.size()]);
        playlists.push_back(id);
    }
    for (int i = 0; i < items; ++i) {
        const bool movie = i % 3 == 2;
        std::string id = (movie ? "mv-" : "an-") + std::to_string(i);
        std::string title = (movie ? "Movie number " : "Series number ") + std::to_string(i);
        add(id, movie ? "movie" : (i % 3 == 1 ? "ova" : "anime"), title, playlists[1 + i % playlist_count]);
        CardFormStateDto card = default_card_form_state();
        card.name = title;
        card.tags = "tag-a,tag-b";
        card.img_url = "https://img.example.test/" + id + ".jpg";
        card.source = "https://stream.example.test/watch/" + id;
        card.platform = "3";
        if (movie) {
            card.lifecycle_state = "";
            card.duration_minutes = "118";
            card.release_year = std::to_string(1980 + i % 40);
            card.saga = "Saga " + std::to_string(i % 50);
            card.chronology_note = "after season " + std::to_string(i % 4);
        } else {
            card.genders = "Action,Drama,Comedy";
            card.current_cap = std::to_string(i % 24);
            card.max_caps = "24";
            card.last_view = std::to_string(i % 12);
            card.next_cap = std::to_string(i % 24 + 1);
            card.airing_days = "mon,thu";
            card.eq_to_mon_l = "";
            card.prequels = "an-" + std::to_string(i / 2);
            card.pending = true;
        }
        s.details_by_id[id] = card;
    }
    s.current_path = {"home", "pl-0"};
    return s;
}

// The same rows as a save writes, through statements prepared once.
void baseline_upsert(CatalogConnection& connection, const CatalogSnapshotDto& s, const std::string& now) {
    auto tx = db_begin_transaction(connection);
    must(tx.has_value() ? Status{} : fail(tx.error()), "begin");
    auto prepare = [&](const char* sql) {
        auto st = db_prepare(connection, sql);
        must(st.has_value() ? Status{} : fail(st.error()), sql);
        return std::move(*st);
    };
    // A playlist is updated in place (an insert would meet the root guard's
    // insert trigger even when it ends as an update).
    Statement playlist = prepare(
        "UPDATE playlist SET title = ?2, image_src = ?3, is_system_root = ?4, updated_at = ?5, deleted_at = NULL "
        "WHERE id = ?1");
    Statement new_playlist = prepare(
        "INSERT INTO playlist (id, title, image_src, is_system_root, created_at, updated_at, deleted_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?5, NULL)");
    Statement media = prepare(
        "INSERT INTO media_item (id, media_type, title, image_src, img_url, source, platform, tags, removed, "
        "created_at, updated_at, deleted_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?10, NULL) "
        "ON CONFLICT(id) DO UPDATE SET media_type = excluded.media_type, title = excluded.title, "
        "image_src = excluded.image_src, img_url = excluded.img_url, source = excluded.source, "
        "platform = excluded.platform, tags = excluded.tags, removed = excluded.removed, "
        "updated_at = excluded.updated_at, deleted_at = NULL");
    Statement anime = prepare(
        "INSERT INTO anime_item (id, genders, current_cap, airing_days, eq_to_mon_l, next_cap, max_caps, last_view, "
        "lifecycle_state, finished, watching, pending, completed_local_day, prequels, sequels, unique_relation, "
        "created_at, updated_at, deleted_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, "
        "?15, ?16, ?17, ?17, NULL) ON CONFLICT(id) DO UPDATE SET genders = excluded.genders, "
        "current_cap = excluded.current_cap, airing_days = excluded.airing_days, eq_to_mon_l = excluded.eq_to_mon_l, "
        "next_cap = excluded.next_cap, max_caps = excluded.max_caps, last_view = excluded.last_view, "
        "lifecycle_state = excluded.lifecycle_state, finished = excluded.finished, watching = excluded.watching, "
        "pending = excluded.pending, completed_local_day = excluded.completed_local_day, "
        "prequels = excluded.prequels, sequels = excluded.sequels, unique_relation = excluded.unique_relation, "
        "updated_at = excluded.updated_at, deleted_at = NULL");
    Statement movie = prepare(
        "INSERT INTO movie_item (id, duration_minutes, release_year, saga, chronology_note, created_at, updated_at, "
        "deleted_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6, NULL) ON CONFLICT(id) DO UPDATE SET "
        "duration_minutes = excluded.duration_minutes, release_year = excluded.release_year, saga = excluded.saga, "
        "chronology_note = excluded.chronology_note, updated_at = excluded.updated_at, deleted_at = NULL");
    Statement hierarchy = prepare(
        "INSERT INTO playlist_hierarchy (id, parent_playlist_id, child_playlist_id, sort_order, created_at, "
        "updated_at, deleted_at) VALUES (?1, ?2, ?3, ?4, ?5, ?5, NULL) ON CONFLICT(id) DO UPDATE SET "
        "sort_order = excluded.sort_order, updated_at = excluded.updated_at, deleted_at = NULL");
    Statement media_edge = prepare(
        "INSERT INTO playlist_media (id, playlist_id, media_item_id, sort_order, created_at, updated_at, deleted_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?5, NULL) ON CONFLICT(id) DO UPDATE SET playlist_id = excluded.playlist_id, "
        "sort_order = excluded.sort_order, updated_at = excluded.updated_at, deleted_at = NULL");
    Statement state = prepare(
        "INSERT INTO app_state (key, value_json, updated_at) VALUES ('current_path', ?1, ?2) "
        "ON CONFLICT(key) DO UPDATE SET value_json = excluded.value_json, updated_at = excluded.updated_at");

    auto run = [](Statement& st, Params params, const char* what) {
        auto done = db_run(st, params);
        must(done.has_value() ? Status{} : fail(done.error()), what);
        return *done;
    };
    auto number = [](const std::string& text) -> std::optional<std::int64_t> {
        if (text.empty()) return std::nullopt;
        return std::stoll(text);
    };
    for (const auto& [id, node] : s.nodes_by_id) {
        if (node.kind == "playlist") {
            if (run(playlist, {id, node.title, node.image_src, id == "home", now}, "playlist") == 0)
                run(new_playlist, {id, node.title, node.image_src, id == "home", now}, "playlist");
            continue;
        }
        const CardFormStateDto& c = s.details_by_id.at(id);
        run(media, {id, node.kind, node.title, node.image_src, c.img_url, c.source, c.platform, c.tags, c.removed, now},
            "media");
        if (node.kind == "movie")
            run(movie, {id, number(c.duration_minutes), number(c.release_year), c.saga, c.chronology_note, now}, "movie");
        else
            run(anime,
                {id, c.genders, number(c.current_cap), c.airing_days, c.eq_to_mon_l, number(c.next_cap),
                 number(c.max_caps), number(c.last_view), "paused", 0, 0, 1, nullptr, c.prequels, c.sequels,
                 c.unique_relation, now},
                "anime");
    }
    for (const auto& [parent, children] : s.children_by_playlist_id)
        for (std::size_t i = 0; i < children.size(); ++i) {
            const std::string& child = children[i];
            if (s.nodes_by_id.at(child).kind == "playlist")
                run(hierarchy, {"ph:" + parent + ":" + child, parent, child, static_cast<long long>(i), now}, "edge");
            else
                run(media_edge, {"pm:" + child, parent, child, static_cast<long long>(i), now}, "edge");
        }
    run(state, {R"(["home","pl-0"])", now}, "state");
    must(db_transaction_commit(std::move(*tx)), "commit");
}

// Every row a load reads, through plain selects in one transaction.
std::size_t baseline_select(CatalogConnection& connection) {
    auto tx = db_begin_transaction(connection);
    must(tx.has_value() ? Status{} : fail(tx.error()), "begin");
    std::size_t cells = 0;
    auto read_all = [&](const char* sql) {
        auto st = db_prepare(connection, sql);
        must(st.has_value() ? Status{} : fail(st.error()), sql);
        auto cursor = db_query(*st, {});
        int columns = sqlite3_column_count(st->handle());
        while (true) {
            auto row = db_rows_next(*cursor);
            must(row.has_value() ? Status{} : fail(row.error()), sql);
            if (!*row) break;
            for (int i = 0; i < columns; ++i) {
                auto text = db_row_get_optional_text(**row, i);
                if (!text) (void)db_row_get_optional_integer(**row, i);
                ++cells;
            }
        }
    };
    read_all("SELECT id, title, image_src FROM playlist ORDER BY id");
    read_all("SELECT m.id, m.media_type, m.title, m.image_src, m.img_url, m.source, m.platform, m.tags, m.removed, "
             "a.genders, a.current_cap, a.airing_days, a.eq_to_mon_l, a.next_cap, a.max_caps, a.last_view, "
             "a.lifecycle_state, a.finished, a.watching, a.pending, a.completed_local_day, a.prequels, a.sequels, "
             "a.unique_relation FROM media_item m LEFT JOIN anime_item a ON a.id = m.id "
             "WHERE m.media_type IN ('anime', 'ova', 'spinoff') ORDER BY m.id");
    read_all("SELECT m.id, m.title, m.image_src, m.img_url, m.source, m.platform, m.tags, m.removed, "
             "mv.duration_minutes, mv.release_year, mv.saga, mv.chronology_note FROM media_item m "
             "LEFT JOIN movie_item mv ON mv.id = m.id WHERE m.media_type = 'movie' ORDER BY m.id");
    read_all("SELECT parent_playlist_id, child_playlist_id, sort_order FROM playlist_hierarchy "
             "ORDER BY child_playlist_id, sort_order, parent_playlist_id");
    read_all("SELECT playlist_id, media_item_id, sort_order FROM playlist_media "
             "ORDER BY playlist_id, sort_order, media_item_id");
    read_all("SELECT value_json FROM app_state WHERE key = 'current_path'");
    must(db_transaction_commit(std::move(*tx)), "commit");
    return cells;
}

}  // namespace

int main() {
    const std::filesystem::path base = std::filesystem::temp_directory_path() / "brivanta_bench_snapshot";
    std::filesystem::remove_all(base);
    std::filesystem::create_directories(base);
    setenv("APPDATA", base.c_str(), 1);
    BenchApp app;
    bridge::CommandTable table;
    catalog_db::register_snapshot_commands(table);

    std::printf("%-8s %-18s %12s %12s %8s %12s %8s\n", "items", "operation", "command ms", "baseline ms", "ratio",
                "core ms", "ratio");
    for (int items : {1000, 10000, 50000}) {
        std::filesystem::remove_all(base / "brivanta");
        const int runs = items >= 50000 ? 3 : 5;
        CatalogSnapshotDto catalog = make_catalog(items);
        const std::string args = R"({"snapshot":)" + serialize_catalog_snapshot(catalog) + "}";
        auto persist_command = [&](const std::string& a) {
            auto answer = bridge::dispatch_command(table, "catalog_persist_snapshot", a, app);
            if (!answer || !answer->ok) {
                std::fprintf(stderr, "persist failed: %s\n", answer ? answer->json.c_str() : "no command");
                std::exit(1);
            }
        };
        persist_command(args);  // the first save creates every row

        CatalogSnapshotDto edited = catalog;
        edited.nodes_by_id["an-0"].title = "Edited";
        edited.details_by_id["an-0"].name = "Edited";
        const std::string edited_args = R"({"snapshot":)" + serialize_catalog_snapshot(edited) + "}";

        auto connection = open_migrated_catalog_db(app);
        must(connection.has_value() ? Status{} : fail(connection.error()), "open");
        auto store = image_store_for_app(app);
        must(store.has_value() ? Status{} : fail(store.error()), "store");

        const double base_upsert = median_of(runs, [&] { baseline_upsert(*connection, catalog, "2026-01-01T00:00:00Z"); });
        const double base_select = median_of(runs, [&] { baseline_select(*connection); });

        const double unchanged = median_of(runs, [&] { persist_command(args); });
        const double unchanged_core = median_of(runs, [&] {
            auto c = open_migrated_catalog_db(app);
            must(save_catalog_snapshot(*c, *store, catalog).has_value() ? Status{} : fail("save"), "save");
        });
        bool flip = false;
        const double one_edit = median_of(runs, [&] {
            persist_command(flip ? args : edited_args);
            flip = !flip;
        });
        flip = false;
        const double one_edit_core = median_of(runs, [&] {
            auto c = open_migrated_catalog_db(app);
            must(save_catalog_snapshot(*c, *store, flip ? catalog : edited).has_value() ? Status{} : fail("save"),
                 "save");
            flip = !flip;
        });
        const double load = median_of(runs, [&] {
            auto answer = bridge::dispatch_command(table, "catalog_load_snapshot", "{}", app);
            if (!answer || !answer->ok) std::exit(1);
        });
        const double load_core = median_of(runs, [&] {
            auto c = open_migrated_catalog_db(app);
            must(load_catalog_snapshot(*c, *store).has_value() ? Status{} : fail("load"), "load");
        });

        auto line = [&](const char* what, double command, double baseline, double core) {
            std::printf("%-8d %-18s %12.1f %12.1f %7.2fx %12.1f %7.2fx\n", items, what, command * 1e3, baseline * 1e3,
                        command / baseline, core * 1e3, core / baseline);
        };
        line("persist unchanged", unchanged, base_upsert, unchanged_core);
        line("persist one edit", one_edit, base_upsert, one_edit_core);
        line("load", load, base_select, load_core);
        std::fflush(stdout);
    }
    std::filesystem::remove_all(base);
    return 0;
}
