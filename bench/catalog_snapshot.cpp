// Saving and loading the whole catalog, each against a baseline measured in
// the same run on the same machine:
//
//   - one edit saved (catalog_persist_snapshot through the dispatcher, JSON
//     in and out, the edited progress field named as the page names it), with
//     the bytes written per save from /proc/self/io; then its table writes
//     alone, comparing against the stored rows read again and against the
//     rows kept from the last save, each against the full rewrite of every
//     row (all on the same file, inside one transaction); the command against
//     the floor, one UPDATE of the edited row on raw sqlite3 in the same file
//     (sqlite_floor.hpp); bench/catalog_save_page.mjs measures the same edit
//     from the page;
//   - a full save of N new items into an empty catalog against the same rows
//     inserted into plain tables (no keys, no indexes, no triggers) in one
//     transaction, each file new, with its schema made before the clock and
//     the settings of a catalog connection, through the journal such a save
//     uses at that size (the rollback journal from
//     rollback_journal_save_nodes on, the log below), so that the ratio
//     compares like with like; and again through the other one; with the
//     bytes the save writes;
//   - load against the floor, the same selects of every row on raw sqlite3
//     (sqlite3_column_* read in place), and against them through this
//     program's row wrappers.
//
// For catalogs of 1,000, 10,000 and 50,000 series and movies (one nested
// playlist per twenty items, a card for every item). Figures are medians with
// the fastest and slowest run. Run with scripts/bench.sh.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sqlite3.h>
#include <unistd.h>

#include "../tests/support/persist_oracle.hpp"
#include "bench_app.hpp"
#include "catalog_db/commands.hpp"
#include "catalog_db/dto_json.hpp"
#include "catalog_db/image_store.hpp"
#include "catalog_db/open.hpp"
#include "catalog_db/services/persist.hpp"
#include "catalog_db/services/snapshot.hpp"
#include "catalog_db/services/stored_catalog.hpp"
#include "commands/command.hpp"
#include "commands/dispatcher.hpp"
#include "harness.hpp"
#include "sqlite_floor.hpp"

using namespace brivanta;
using namespace brivanta::catalog_db;

namespace {

using bench::BenchApp;

using bench::must;
using bench::Stats;
using bench::time_ms;
using testing::persist_snapshot;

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

// The selects of every row a load reads.
constexpr const char* load_selects[] = {
    "SELECT id, title, image_src FROM playlist ORDER BY id",
    "SELECT m.id, m.media_type, m.title, m.image_src, m.img_url, m.source, m.platform, m.tags, m.removed, "
    "a.genders, a.current_cap, a.airing_days, a.eq_to_mon_l, a.next_cap, a.max_caps, a.last_view, "
    "a.lifecycle_state, a.finished, a.watching, a.pending, a.completed_local_day, a.prequels, a.sequels, "
    "a.unique_relation FROM media_item m LEFT JOIN anime_item a ON a.id = m.id "
    "WHERE m.media_type IN ('anime', 'ova', 'spinoff') ORDER BY m.id",
    "SELECT m.id, m.title, m.image_src, m.img_url, m.source, m.platform, m.tags, m.removed, "
    "mv.duration_minutes, mv.release_year, mv.saga, mv.chronology_note FROM media_item m "
    "LEFT JOIN movie_item mv ON mv.id = m.id WHERE m.media_type = 'movie' ORDER BY m.id",
    "SELECT parent_playlist_id, child_playlist_id, sort_order FROM playlist_hierarchy "
    "ORDER BY child_playlist_id, sort_order, parent_playlist_id",
    "SELECT playlist_id, media_item_id, sort_order FROM playlist_media ORDER BY playlist_id, sort_order, media_item_id",
    "SELECT value_json FROM app_state WHERE key = 'current_path'",
};

// Those selects through this program's row wrappers, in one transaction.
std::size_t wrapped_select(CatalogConnection& connection) {
    auto tx = db_begin_transaction(connection);
    must(tx.has_value() ? Status{} : fail(tx.error()), "begin");
    std::size_t cells = 0;
    for (const char* sql : load_selects) {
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
    }
    must(db_transaction_commit(std::move(*tx)), "commit");
    return cells;
}

void exec_or_exit(sqlite3* db, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", sql, error ? error : "?");
        std::exit(1);
    }
}

// The floor of any load: the same selects on sqlite3 itself, each statement
// prepared and stepped, every cell read where it lies (sqlite3_column_* on
// its type, text not copied), in one read transaction.
std::size_t raw_select(sqlite3* db) {
    exec_or_exit(db, "BEGIN");
    std::size_t touched = 0;
    for (const char* sql : load_selects) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) std::exit(1);
        const int columns = sqlite3_column_count(st);
        int step = SQLITE_ROW;
        while ((step = sqlite3_step(st)) == SQLITE_ROW)
            for (int i = 0; i < columns; ++i) {
                if (sqlite3_column_type(st, i) == SQLITE_INTEGER)
                    touched += static_cast<std::size_t>(sqlite3_column_int64(st, i) & 1);
                else if (const unsigned char* text = sqlite3_column_text(st, i))
                    touched += static_cast<std::size_t>(sqlite3_column_bytes(st, i)) + text[0];
            }
        sqlite3_finalize(st);
        if (step != SQLITE_DONE) std::exit(1);
    }
    exec_or_exit(db, "COMMIT");
    return touched;
}

// A new file for the plain baseline, with the settings of a catalog
// connection (catalog_db/open.cpp: no mutex of its own, the log, its cache
// and sorting in memory) and tables with no keys, indexes or triggers. With
// `rollback_journal` it writes through the journal that a first save of a
// large catalog uses instead of the log (bulk_load.hpp), synced the same way.
sqlite3* open_plain_tables(const std::filesystem::path& path, bool rollback_journal = false) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(path.string() + suffix);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK)
        std::exit(1);
    exec_or_exit(db, rollback_journal ? "PRAGMA journal_mode = DELETE; PRAGMA synchronous = FULL;"
                                      : "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;");
    exec_or_exit(
        db, "PRAGMA cache_size = -32768; PRAGMA temp_store = MEMORY;"
            "CREATE TABLE p (id, title, image_src, is_root, created_at, updated_at, deleted_at);"
            "CREATE TABLE m (id, media_type, title, image_src, img_url, source, platform, tags, removed, created_at,"
            " updated_at, deleted_at);"
            "CREATE TABLE a (id, genders, current_cap, airing_days, eq_to_mon_l, next_cap, max_caps, last_view,"
            " lifecycle_state, finished, watching, pending, completed_local_day, prequels, sequels, unique_relation,"
            " created_at, updated_at, deleted_at);"
            "CREATE TABLE v (id, duration_minutes, release_year, saga, chronology_note, created_at, updated_at, "
            "deleted_at);"
            "CREATE TABLE e (id, parent, child, sort_order, created_at, updated_at, deleted_at);"
            "CREATE TABLE s (key, value_json, updated_at);");
    return db;
}

// The same rows as a first save writes, into those tables, in one
// transaction.
void plain_insert(sqlite3* db, const CatalogSnapshotDto& s, const char* now) {
    auto exec = [db](const char* sql) { exec_or_exit(db, sql); };
    exec("BEGIN");
    auto prepare = [db](const char* sql) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) std::exit(1);
        return st;
    };
    sqlite3_stmt* p = prepare("INSERT INTO p VALUES (?1, ?2, ?3, ?4, ?5, ?5, NULL)");
    sqlite3_stmt* m = prepare("INSERT INTO m VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?10, NULL)");
    sqlite3_stmt* a = prepare("INSERT INTO a VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15,"
                              " ?16, ?17, ?17, NULL)");
    sqlite3_stmt* v = prepare("INSERT INTO v VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6, NULL)");
    sqlite3_stmt* e = prepare("INSERT INTO e VALUES (?1, ?2, ?3, ?4, ?5, ?5, NULL)");
    sqlite3_stmt* st = prepare("INSERT INTO s VALUES ('current_path', ?1, ?2)");
    auto text = [](sqlite3_stmt* stmt, int i, const std::string& value) {
        sqlite3_bind_text(stmt, i, value.c_str(), static_cast<int>(value.size()), SQLITE_STATIC);
    };
    auto number = [](sqlite3_stmt* stmt, int i, const std::string& value) {
        if (value.empty())
            sqlite3_bind_null(stmt, i);
        else
            sqlite3_bind_int64(stmt, i, std::stoll(value));
    };
    auto run = [](sqlite3_stmt* stmt) {
        if (sqlite3_step(stmt) != SQLITE_DONE) std::exit(1);
        sqlite3_reset(stmt);
    };
    const std::string stamp = now;
    for (const auto& [id, node] : s.nodes_by_id) {
        if (node.kind == "playlist") {
            text(p, 1, id), text(p, 2, node.title), text(p, 3, node.image_src);
            sqlite3_bind_int(p, 4, id == "home"), text(p, 5, stamp), run(p);
            continue;
        }
        const CardFormStateDto& c = s.details_by_id.at(id);
        text(m, 1, id), text(m, 2, node.kind), text(m, 3, node.title), text(m, 4, node.image_src),
            text(m, 5, c.img_url);
        text(m, 6, c.source), text(m, 7, c.platform), text(m, 8, c.tags), sqlite3_bind_int(m, 9, c.removed);
        text(m, 10, stamp), run(m);
        if (node.kind == "movie") {
            text(v, 1, id), number(v, 2, c.duration_minutes), number(v, 3, c.release_year), text(v, 4, c.saga);
            text(v, 5, c.chronology_note), text(v, 6, stamp), run(v);
        } else {
            text(a, 1, id), text(a, 2, c.genders), number(a, 3, c.current_cap), text(a, 4, c.airing_days);
            text(a, 5, c.eq_to_mon_l), number(a, 6, c.next_cap), number(a, 7, c.max_caps), number(a, 8, c.last_view);
            text(a, 9, c.lifecycle_state), sqlite3_bind_int(a, 10, c.finished), sqlite3_bind_int(a, 11, c.watching);
            sqlite3_bind_int(a, 12, c.pending), sqlite3_bind_null(a, 13), text(a, 14, c.prequels);
            text(a, 15, c.sequels), text(a, 16, c.unique_relation), text(a, 17, stamp), run(a);
        }
    }
    for (const auto& [parent, children] : s.children_by_playlist_id)
        for (std::size_t i = 0; i < children.size(); ++i) {
            const std::string edge =
                (s.nodes_by_id.at(children[i]).kind == "playlist" ? "ph:" + parent + ":" : "pm:") + children[i];
            text(e, 1, edge), text(e, 2, parent), text(e, 3, children[i]);
            sqlite3_bind_int64(e, 4, static_cast<sqlite3_int64>(i)), text(e, 5, stamp), run(e);
        }
    const std::string path = R"(["home","pl-0"])";
    text(st, 1, path), text(st, 2, stamp), run(st);
    for (sqlite3_stmt* stmt : {p, m, a, v, e, st}) sqlite3_finalize(stmt);
    exec("COMMIT");
}

}  // namespace

// Goals. A first save writes the rows a plain insert writes, with the keys,
// indexes and checks of the schema: within twice the plain tables. A load
// reads every row as the floor does and writes the answer's JSON: within
// twice the floor's selects.
constexpr double full_save_goal = 2.0;
constexpr double load_goal = 2.0;

int main() {
    // A folder of this run's own: two runs at once (several people share a
    // machine) must not remove or lock each other's catalog.
    const std::filesystem::path base =
        std::filesystem::temp_directory_path() / ("brivanta_bench_snapshot_" + std::to_string(getpid()));
    std::filesystem::remove_all(base);
    std::filesystem::create_directories(base);
    setenv("APPDATA", base.c_str(), 1);
    BenchApp app;
    commands::CommandTable table;
    catalog_db::register_snapshot_commands(table);
    const auto data_root = base / "brivanta";

    // SNAPSHOT_SIZES=10000 runs one size alone.
    std::vector<int> sizes = {1000, 10000, 50000};
    if (const char* chosen = std::getenv("SNAPSHOT_SIZES")) {
        sizes.clear();
        for (const char* p = chosen; *p;) {
            char* end = nullptr;
            const long value = std::strtol(p, &end, 10);
            if (end == p) break;
            if (value > 0) sizes.push_back(static_cast<int>(value));
            p = *end == ',' ? end + 1 : end;
        }
    }
    for (int items : sizes) {
        std::printf("== %d items\n", items);
        std::filesystem::remove_all(data_root);
        const int runs = items >= 50000 ? 3 : 7;
        const CatalogSnapshotDto catalog = make_catalog(items);
        const std::string args = R"({"snapshot":)" + serialize_catalog_snapshot(catalog) + "}";
        auto persist_command = [&](const std::string& a) {
            auto answer = commands::dispatch_command(table, "catalog_persist_snapshot", a, app);
            if (!answer || !answer->ok) {
                std::fprintf(stderr, "persist failed: %s\n", answer ? answer->json.c_str() : "no command");
                std::exit(1);
            }
        };
        auto store = must(image_store_for_app(app), "store");

        // A first save of every item into an empty catalog, as the command
        // runs it: open (the migrations find the schema in place), save and
        // close. The catalog file and its schema are made before the clock
        // starts, as the page's first load makes them before any save; the
        // snapshot is copied then too, as the command moves in the one it
        // parsed.
        CatalogSnapshotDto fresh;
        std::vector<double> schema;
        std::vector<double> save_written;
        const Stats first_save = time_ms(
            runs,
            [&] {
                const std::uint64_t written_before = bench::bytes_written();
                {
                    auto c = must(open_migrated_catalog_db(app), "open");
                    must(save_catalog_snapshot(c, store, std::move(fresh)), "save");
                }
                save_written.push_back(static_cast<double>(bench::bytes_written() - written_before) / 1024.0);
            },
            [&] {
                std::filesystem::remove_all(data_root);
                schema.push_back(bench::elapsed_ms([&] { must(open_migrated_catalog_db(app), "create"); }));
                fresh = catalog;
            });
        // The baseline gets a new file with its tables made before the clock
        // too; the clock sees its one transaction.
        auto plain_insert_time = [&](bool rollback_journal) {
            sqlite3* plain = nullptr;
            const Stats time = time_ms(
                runs, [&] { plain_insert(plain, catalog, "2026-01-01T00:00:00Z"); },
                [&] {
                    sqlite3_close(plain);
                    plain = open_plain_tables(base / "plain.sqlite3", rollback_journal);
                });
            sqlite3_close(plain);
            return time;
        };
        const std::string save_name =
            "full save of " + std::to_string(items) + " new items (save_catalog_snapshot, empty catalog)";
        const std::string plain_name =
            "the same rows inserted into plain tables (no keys, indexes or triggers), one transaction";
        // The headline compares like with like: the baseline writes through
        // the journal the save uses at this size (persist.hpp), the second
        // line through the other one.
        const bool save_journal = catalog.nodes_by_id.size() >= rollback_journal_save_nodes;
        const std::string through_journal = ", through the rollback journal";
        const std::string through_log = ", through the write-ahead log (the catalog's everyday settings)";
        const Stats journal_floor = plain_insert_time(true);
        const Stats log_floor = plain_insert_time(false);
        bench::report(save_name, first_save,
                      plain_name + (save_journal ? through_journal : through_log) + ", as the save",
                      save_journal ? journal_floor : log_floor, full_save_goal);
        bench::report(save_name, first_save, plain_name + (save_journal ? through_log : through_journal),
                      save_journal ? log_floor : journal_floor);
        bench::figure("bytes written per full save", bench::stats_of(save_written), "KiB");
        bench::figure("before it, making a new catalog file (open, schema by the migrations, close)",
                      bench::stats_of(schema));

        // One edit: the command as the page calls it, then the table writes
        // alone, incremental against the full rewrite.
        persist_command(args);
        CatalogSnapshotDto edited = catalog;
        edited.details_by_id["an-0"].last_view = "11";
        // As the page sends it: with the progress field it edited named.
        const std::string edits = R"({"progressEdits":{"an-0":["lastView"]},"snapshot":)";
        const std::string edited_args = edits + serialize_catalog_snapshot(edited) + "}";
        const std::string back_args = edits + serialize_catalog_snapshot(catalog) + "}";
        bool flip = false;
        std::vector<double> written;
        const Stats one_edit = time_ms(runs, [&] {
            const std::uint64_t before = bench::bytes_written();
            persist_command(flip ? back_args : edited_args);
            written.push_back(static_cast<double>(bench::bytes_written() - before) / 1024.0);
            flip = !flip;
        });
        // The floor: the same series' row changed by one UPDATE on raw sqlite3
        // in the same file, while no connection of the program is open.
        const std::string catalog_file = must(catalog_db_path(app), "path").string();
        const Stats one_row_update = bench::stats_of(bench::one_row_update_ms(catalog_file, "an-0", 25));
        enum class Save { full, read_rows, kept_rows };
        auto table_writes = [&](Save save) {
            bool toggle = false;
            std::optional<StoredCatalog> kept;
            return time_ms(runs, [&] {
                auto c = must(open_migrated_catalog_db(app), "open");
                Transaction tx = must(db_begin_transaction(c), "begin");
                const CatalogSnapshotDto& s = toggle ? catalog : edited;
                const char* now = "2026-01-01T00:00:00Z";
                if (save == Save::kept_rows && !kept) kept = must(read_stored_catalog(c), "read");
                must(save == Save::full        ? persist_snapshot(c, s, now)
                     : save == Save::read_rows ? persist_snapshot_changes(c, s, now)
                                               : persist_snapshot_changes(c, s, now, *kept),
                     "persist");
                must(db_transaction_commit(std::move(tx)), "commit");
                toggle = !toggle;
            });
        };
        const Stats full = table_writes(Save::full);
        const Stats read_rows = table_writes(Save::read_rows);
        const Stats kept_rows = table_writes(Save::kept_rows);
        bench::report("one edit saved, catalog_persist_snapshot through the dispatcher (JSON in and out)", one_edit,
                      "floor: a one-row UPDATE on raw sqlite3, same file, its own transaction", one_row_update);
        bench::figure("bytes written per one-edit save", bench::stats_of(written), "KiB");
        const std::string rewrite = "the full rewrite of every row, same file";
        bench::report("one edit, table writes, comparing against every stored row read again", read_rows, rewrite,
                      full);
        bench::report("one edit, table writes, comparing against the rows kept from the last save", kept_rows, rewrite,
                      full);

        const Stats load = time_ms(runs, [&] {
            auto answer = commands::dispatch_command(table, "catalog_load_snapshot", "{}", app);
            if (!answer || !answer->ok) std::exit(1);
        });
        auto connection = must(open_migrated_catalog_db(app), "open");
        const Stats wrapped = time_ms(runs, [&] { wrapped_select(connection); });
        sqlite3* raw = nullptr;
        if (sqlite3_open_v2(catalog_file.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) !=
            SQLITE_OK)
            std::exit(1);
        exec_or_exit(raw, "PRAGMA cache_size = -32768; PRAGMA temp_store = MEMORY;");
        const Stats raw_selects = time_ms(runs, [&] { raw_select(raw); });
        sqlite3_close(raw);
        const std::string load_name = "load, catalog_load_snapshot through the dispatcher";
        bench::report(load_name, load,
                      "floor: the same selects on raw sqlite3 (prepared statements, sqlite3_column_* read in place), "
                      "one transaction",
                      raw_selects, load_goal);
        bench::report(load_name, load, "the same selects through this program's row wrappers, one transaction",
                      wrapped);
    }
    std::filesystem::remove_all(base);
    return bench::exit_status();
}
