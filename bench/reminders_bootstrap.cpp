// How long the start-up reminder command takes on a large catalog after a
// long absence: 10,000 series, 30 missed days, so the catch-up walks every
// live series, leaves its backlog reminders and today's reminders are made.
//
// The floor, measured in the same run on the same file: raw sqlite3 inserting
// 10,000 plain reminder rows (the file opened with the catalog connection's
// settings, one statement prepared once, one transaction): the writes of one
// row per series that no start-up after a long absence can avoid, with
// nothing of this program. Beside it, the same inserts through the program's
// own command frame (open, migrations, its statement wrappers), which shows
// what the frame adds and what the reminder rules add on top.

#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "../tests/support/clock_guards.hpp"
#include "../tests/support/fake_app.hpp"
#include "../tests/support/temp_dir.hpp"
#include "catalog_db/connection.hpp"
#include "catalog_db/open.hpp"
#include "commands/command.hpp"
#include "commands/dispatcher.hpp"
#include "common/clock.hpp"
#include "harness.hpp"
#include "reminders/commands.hpp"
#include "sqlite_floor.hpp"

using namespace brivanta;
using namespace brivanta::catalog_db;
namespace fs = std::filesystem;

namespace {

constexpr int series_count = 10'000;
constexpr int repetitions = 5;

template <typename T>
void check(const Result<T>& result, const char* what) {
    bench::must(result ? Status{} : fail(result.error()), what);
}

// A catalog whose last catch-up was 31 days before today (Wednesday
// 2026-12-16): the 30 days from 2026-11-16 to 2026-12-15 were missed.
void build_catalog(App& app) {
    auto db = open_migrated_catalog_db(app);
    check(db, "open");
    auto transaction = db_begin_transaction(*db);
    check(transaction, "begin");
    static const char* patterns[] = {"mon",         "tue,fri", "wed", "sat,sun",
                                     "lun,mie,vie", "thu",     "",    "mon,tue,wed,thu,fri"};
    static const char* lifecycles[] = {"live", "live", "live", "paused"};
    for (int i = 0; i < series_count; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "s%05d", i);
        const std::string title = "Series " + std::to_string(i);
        check(db_execute(*db,
                         "INSERT INTO media_item (id, media_type, title, image_src, source, created_at, updated_at)"
                         " VALUES (?1, 'anime', ?2, 'imgfp:0', 'https://example.org', ?3, ?3)",
                         {id, title, "2026-01-01T00:00:00Z"}),
              "insert media_item");
        // Every third series has a total a few episodes ahead, so some finish
        // during the walk and some then have only their final episode left.
        std::optional<std::int64_t> max_caps;
        if (i % 3 == 0) max_caps = 10 + i % 7;
        check(db_execute(*db,
                         "INSERT INTO anime_item (id, current_cap, airing_days, max_caps, last_view, lifecycle_state,"
                         " created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?7)",
                         {id, std::int64_t{8}, patterns[i % 8], max_caps, std::int64_t{7 + i % 3}, lifecycles[i % 4],
                          "2026-01-01T00:00:00Z"}),
              "insert anime_item");
    }
    check(db_execute(*db,
                     "INSERT INTO app_state (key, value_json, updated_at)"
                     " VALUES ('last_catchup_local_day', '\"2026-11-15\"', '2026-11-15T09:00:00Z')",
                     {}),
          "insert app_state");
    check(db_transaction_commit(std::move(*transaction)), "commit");
}

void restore(const fs::path& pristine, const fs::path& file) {
    fs::remove(fs::path(file.string() + "-wal"));
    fs::remove(fs::path(file.string() + "-shm"));
    fs::copy_file(pristine, file, fs::copy_options::overwrite_existing);
}

void bootstrap_once(App& app) {
    static const commands::CommandTable commands = [] {
        commands::CommandTable table;
        reminders::register_reminder_commands(table);
        return table;
    }();
    auto answer = commands::dispatch_command(commands, "notifications_bootstrap_session", "{}", app);
    if (!answer || !answer->ok) {
        std::fprintf(stderr, "bootstrap failed: %s\n", answer ? answer->json.c_str() : "no command");
        std::exit(1);
    }
}

const char* const baseline_insert =
    "INSERT INTO notification_event (id, kind, anime_id, local_day, status, title_snapshot,"
    " image_src_snapshot, source_snapshot, first_eligible_at, created_at, updated_at)"
    " VALUES (?1, 'baseline', ?1, '2026-12-16', 'pending', 'title', 'imgfp:0', '',"
    " '2026-12-16T09:00:00Z', '2026-12-16T09:00:00Z', '2026-12-16T09:00:00Z')";

// The same frame as a command, with nothing in it but plain inserts.
void plain_inserts_once(App& app) {
    auto db = open_migrated_catalog_db(app);
    check(db, "open");
    auto transaction = db_begin_transaction(*db);
    check(transaction, "begin");
    for (int i = 0; i < series_count; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "s%05d", i);
        check(db_execute(*db, baseline_insert, {id}), "baseline insert");
    }
    check(db_transaction_commit(std::move(*transaction)), "baseline commit");
}

// The floor: the same inserts on raw sqlite3.
void raw_inserts_once(const fs::path& file) {
    sqlite3* db = bench::open_as_catalog(file);
    auto die = [&db](const char* what) { bench::sqlite_failed(db, what); };
    if (sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) die("begin");
    sqlite3_stmt* insert = nullptr;
    if (sqlite3_prepare_v2(db, baseline_insert, -1, &insert, nullptr) != SQLITE_OK) die("prepare");
    for (int i = 0; i < series_count; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "s%05d", i);
        sqlite3_bind_text(insert, 1, id, -1, SQLITE_TRANSIENT);
        if (sqlite3_step(insert) != SQLITE_DONE) die("insert");
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) die("commit");
    sqlite3_close(db);
}

// The start-up command within three times the floor: it reads every series
// and writes about one row per series (the counters it advances), about what
// the floor writes, and keeps a few dozen reminders after its trims.
constexpr double bootstrap_goal = 3.0;

}  // namespace

int main() {
    testing::TempDir dir;
    testing::ScopedEnv appdata("APPDATA", dir.path().string());
    testing::FakeApp app;
    clock::ScopedTimeZone zone("UTC");
    clock::ScopedFixedClock fixed(clock::from_utc(2026, 12, 16, 9, 0, 0));

    build_catalog(app);
    const fs::path file = dir.path() / "brivanta" / "catalog.sqlite3";
    const fs::path pristine = dir.path() / "pristine.sqlite3";
    fs::copy_file(file, pristine);

    // The three take turns, so that drift of the machine falls on all alike.
    std::vector<double> bootstrap, framed, raw;
    for (int i = 0; i < repetitions; ++i) {
        restore(pristine, file);
        raw.push_back(bench::elapsed_ms([&] { raw_inserts_once(file); }));
        restore(pristine, file);
        framed.push_back(bench::elapsed_ms([&] { plain_inserts_once(app); }));
        restore(pristine, file);
        bootstrap.push_back(bench::elapsed_ms([&] { bootstrap_once(app); }));
    }

    auto db = open_migrated_catalog_db(app);
    auto count = [&](const char* sql) {
        auto statement = db_prepare(*db, sql);
        auto value = db_query_one(*statement, {}, [](const Row& row) { return db_row_get_integer(row, 0); });
        return value && *value ? **value : -1;
    };
    std::printf("catalog: %d series, 30 missed days; the bootstrap advanced %lld series, finished %lld,"
                " and kept %lld reminders after its trim\n",
                series_count, static_cast<long long>(count("SELECT count(*) FROM anime_item WHERE current_cap > 8")),
                static_cast<long long>(count("SELECT count(*) FROM anime_item WHERE lifecycle_state = 'finished'")),
                static_cast<long long>(count("SELECT count(*) FROM notification_event")));
    const std::string rows = std::to_string(series_count) + " plain reminder inserts in one transaction";
    bench::report("notifications_bootstrap_session", bench::stats_of(bootstrap),
                  "floor, raw sqlite3: " + rows + " (one prepared statement, the catalog connection's settings)",
                  bench::stats_of(raw), bootstrap_goal);
    bench::report("notifications_bootstrap_session", bench::stats_of(bootstrap),
                  rows + " through the program's command frame (open, migrations, its statement wrappers)",
                  bench::stats_of(framed));
    return bench::exit_status();
}
