#include "catalog_db/open.hpp"

#include <sqlite3.h>

#include <system_error>

#include "app/user_root.hpp"
#include "catalog_db/migrations.hpp"
#include "common/text.hpp"

namespace brivanta::catalog_db {

namespace {

constexpr int busy_timeout_ms = 5000;

// The page cache holds a whole save of a large catalog (the default 2 MB
// spills mid-save and writes the same pages again and again); it is taken
// only as pages are read. Sorts and temporary indexes stay in memory.
constexpr std::string_view pragma_batch = "PRAGMA foreign_keys = ON;"
                                          "PRAGMA journal_mode = WAL;"
                                          "PRAGMA synchronous = NORMAL;"
                                          "PRAGMA cache_size = -32768;"
                                          "PRAGMA temp_store = MEMORY;";

// Read-write, created when missing, URI names accepted, no per-connection
// mutex (a connection never leaves its thread), extended result codes.
constexpr int open_flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX
#ifdef SQLITE_OPEN_EXRESCODE
                           | SQLITE_OPEN_EXRESCODE
#endif
    ;

}  // namespace

Result<std::filesystem::path> resolve_app_data_root(const App& app) {
    return resolve_user_root(app, "cannot resolve writable app data directory");
}

Result<std::filesystem::path> catalog_db_path(const App& app) {
    return TRY(resolve_app_data_root(app)) / "catalog.sqlite3";
}

std::string path_text(const std::filesystem::path& path) { return text::lossy_utf8(path.native()); }

Result<CatalogConnection> open_catalog_db(const App& app) {
    std::filesystem::path path = TRY(catalog_db_path(app));

    std::filesystem::path root = path.parent_path();
    if (!root.empty()) {
        std::error_code error;
        std::filesystem::create_directories(root, error);
        if (error) return fail("cannot create catalog db directory: " + error.message());
    }

    std::string shown = path_text(path);
    const std::string& native = path.native();
    if (native.find('\0') != std::string::npos)
        return fail("cannot open catalog db at '" + shown + "': the path holds a NUL character");

    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(native.c_str(), &db, open_flags, nullptr);
    // The connection owns the handle from here, so every path below closes it.
    CatalogConnection connection(db);
    if (rc != SQLITE_OK) {
        std::string cause = db ? db_error_message(db) : std::string(sqlite3_errstr(rc));
        return fail("cannot open catalog db at '" + shown + "': " + cause);
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, busy_timeout_ms);

    TRY_WITH(db_execute_batch(connection, pragma_batch), "cannot configure sqlite pragmas: ");
    return connection;
}

Result<CatalogConnection> open_migrated_catalog_db(const App& app) {
    CatalogConnection connection = TRY(open_catalog_db(app));
    TRY(run_migrations(connection));
    return connection;
}

}  // namespace brivanta::catalog_db
