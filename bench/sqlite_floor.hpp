#pragma once

// The floor of saving one edit: one row of a series changed by a single
// UPDATE on sqlite3 itself, in a transaction of its own, on the catalog's
// own file (so of the same size) with the settings of a catalog connection
// (the write-ahead log, synchronous NORMAL). The statement is prepared once,
// before the clock: what is timed is what the engine needs to change the row
// and make the change durable, and nothing of this program.

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace brivanta::bench {

// Stops the benchmark with the engine's words for what failed.
[[noreturn]] inline void sqlite_failed(sqlite3* db, const char* what) {
    std::fprintf(stderr, "%s: %s\n", what, db ? sqlite3_errmsg(db) : "cannot open");
    std::exit(1);
}

// The catalog file at `file` opened by sqlite3 itself with a catalog
// connection's settings (the write-ahead log, synchronous NORMAL, its cache).
inline sqlite3* open_as_catalog(const std::string& file) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
        sqlite_failed(db, file.c_str());
    sqlite3_busy_timeout(db, 5000);
    if (sqlite3_exec(db,
                     "PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;"
                     "PRAGMA cache_size = -32768; PRAGMA temp_store = MEMORY;",
                     nullptr, nullptr, nullptr) != SQLITE_OK)
        sqlite_failed(db, "pragmas");
    return db;
}

// The wall time of each of `runs` one-row UPDATEs of the series `id` in the
// catalog file at `file`, in milliseconds. The counter goes back and forth,
// so that every run really changes the row.
inline std::vector<double> one_row_update_ms(const std::string& file, const std::string& id, int runs) {
    sqlite3* db = open_as_catalog(file);
    auto die = [&db](const char* what) { sqlite_failed(db, what); };
    sqlite3_stmt* update = nullptr;
    if (sqlite3_prepare_v2(db, "UPDATE anime_item SET last_view = ?1, updated_at = ?2 WHERE id = ?3", -1, &update,
                           nullptr) != SQLITE_OK)
        die("prepare");
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        sqlite3_bind_int(update, 1, run % 2 ? 5 : 7);
        sqlite3_bind_text(update, 2, "2026-01-01T00:00:00Z", -1, SQLITE_STATIC);
        sqlite3_bind_text(update, 3, id.c_str(), static_cast<int>(id.size()), SQLITE_STATIC);
        if (sqlite3_step(update) != SQLITE_DONE) die("update");
        sqlite3_reset(update);
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (sqlite3_changes(db) != 1) die("the row to update is missing");
    }
    sqlite3_finalize(update);
    sqlite3_close(db);
    return times;
}

}  // namespace brivanta::bench
