// The fixed cost every catalog and reminder command pays before its work:
// opening catalog.sqlite3 with its settings and pragmas, then running the
// migrations on a file that is already current. The floor is sqlite3 itself
// opening the same file with the same settings and reading it once; the
// other baseline is our open with that read, both measured in the same run;
// the figure that matters is the share of the migrations in the whole.
//
//     bench_catalog_command_cost [iterations]

#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "bench_app.hpp"
#include "catalog_db/migrations.hpp"
#include "catalog_db/open.hpp"
#include "harness.hpp"

namespace {

using namespace brivanta;

using bench::BenchApp;

void check(const Status& status) { bench::must(status, "failed"); }

// Beside the floor's open, pragmas and read, a command reads the schema twice
// on a current file (is it a newer version's? is it current?), a few reads
// of the file's first pages already cached: within half again of the floor.
constexpr double command_goal = 1.5;

}  // namespace

int main(int argc, char** argv) {
    int iterations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;

    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("brivanta-bench-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(folder);
    setenv("APPDATA", folder.c_str(), 1);
    BenchApp app;

    // The first command creates the file and the schema; every later one finds
    // it current, which is what is measured.
    {
        auto first = catalog_db::open_migrated_catalog_db(app);
        if (!first) check(fail(first.error()));
    }

    // The variants take turns within each round, so that drift of the machine
    // (caches, other load) falls on all of them alike.
    auto open = [&] {
        auto connection = catalog_db::open_catalog_db(app);
        if (!connection) check(fail(connection.error()));
        return std::move(*connection);
    };
    // The least any command does after the open: one read, which also loads
    // the schema into the fresh connection.
    auto first_read = [](catalog_db::CatalogConnection& connection) {
        check(catalog_db::db_execute_batch(connection, "SELECT COUNT(*) FROM playlist"));
    };
    // The floor: the same file opened by sqlite3 with the catalog
    // connection's settings, one read, closed.
    const std::string file = bench::must(catalog_db::catalog_db_path(app), "path").string();
    auto raw_open_read = [&file] {
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK ||
            sqlite3_exec(db,
                         "PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;"
                         "PRAGMA cache_size = -32768; PRAGMA temp_store = MEMORY; SELECT COUNT(*) FROM playlist",
                         nullptr, nullptr, nullptr) != SQLITE_OK)
            check(fail(std::string("raw open: ") + sqlite3_errmsg(db)));
        sqlite3_close(db);
    };
    std::vector<double> raw, open_only, open_read, open_migrate_read;
    for (int i = 0; i < iterations; ++i) {
        raw.push_back(bench::elapsed_ms(raw_open_read));
        open_only.push_back(bench::elapsed_ms([&] { open(); }));
        open_read.push_back(bench::elapsed_ms([&] {
            auto connection = open();
            first_read(connection);
        }));
        open_migrate_read.push_back(bench::elapsed_ms([&] {
            auto connection = open();
            check(catalog_db::run_migrations(connection));
            first_read(connection);
        }));
    }
    const bench::Stats with_read = bench::stats_of(open_read);
    const bench::Stats whole = bench::stats_of(open_migrate_read);
    std::printf("catalog command fixed cost, %d rounds on a current file\n", iterations);
    bench::figure("open + pragmas", bench::stats_of(open_only));
    bench::report("open + pragmas + migrations + first read", whole,
                  "floor: sqlite3_open_v2 + the same pragmas + the same read on raw sqlite3", bench::stats_of(raw),
                  command_goal);
    bench::report("open + pragmas + migrations + first read", whole, "open + pragmas + first read", with_read);
    std::printf("migrations' share of the whole fixed cost (medians): %.3f\n",
                std::max(0.0, whole.median - with_read.median) / whole.median);

    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return bench::exit_status();
}
