#include "catalog_db/open.hpp"

#include <sqlite3.h>

#include <expected>
#include <mutex>
#include <optional>
#include <system_error>

#include "app/user_root.hpp"
#include "catalog_db/migrations.hpp"
#include "common/disk_fault.hpp"
#include "common/file_io.hpp"
#include "common/percent_encoding.hpp"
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

// What a catalog opened read-only sets up: the same settings without the
// journal mode (a change of it is a write), and every write refused by the
// engine too, whatever a caller tries.
constexpr std::string_view read_only_pragma_batch = "PRAGMA foreign_keys = ON;"
                                                    "PRAGMA cache_size = -32768;"
                                                    "PRAGMA temp_store = MEMORY;"
                                                    "PRAGMA query_only = ON;"
                                                    "SELECT count(*) FROM sqlite_schema;";

constexpr int read_only_open_flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX
#ifdef SQLITE_OPEN_EXRESCODE
                                     | SQLITE_OPEN_EXRESCODE
#endif
    ;

// The engine counts every allocation under a process-wide lock for
// statistics nobody here reads; a large save makes about a million of them.
// The switch takes effect only before the engine's first use in the process,
// and is refused (harmlessly) after it.
void skip_memory_statistics() {
    static std::once_flag once;
    std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

// What the catalog's own words say of a file of a newer version.
constexpr std::string_view newer_version_reason = "the catalog was written by a newer version of brivanta";

struct Attempt {
    enum Step { Open, Pragmas, Newer } prefix;
    std::string cause;
};

// Opens `name` with `flags` and runs `pragmas`; on failure `system_error`
// holds the operating system's error behind it (0 when none). With
// `keep_newer_unwritten`, a file written by a newer version fails as Newer
// before the pragmas (whose journal mode is a write) touch it; a schema that
// cannot be read is left to the pragmas, which report the engine's words.
std::expected<CatalogConnection, Attempt> open_connection(const std::string& name, int flags, std::string_view pragmas,
                                                          int& system_error, bool keep_newer_unwritten = false) {
    skip_memory_statistics();
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
    // The connection owns the handle from here, so every path below closes it.
    CatalogConnection connection(db);
    if (rc != SQLITE_OK) {
        system_error = db ? sqlite3_system_errno(db) : 0;
        return std::unexpected(Attempt{Attempt::Open, db ? db_error_message(db) : std::string(sqlite3_errstr(rc))});
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, busy_timeout_ms);
    if (keep_newer_unwritten && written_by_newer_version(connection).value_or(false))
        return std::unexpected(Attempt{Attempt::Newer, std::string(newer_version_reason)});
    if (auto done = db_execute_batch(connection, pragmas); !done) {
        system_error = sqlite3_system_errno(db);
        return std::unexpected(Attempt{Attempt::Pragmas, std::move(done).error().message()});
    }
    return connection;
}

// Why the catalog's folder takes no writes now, if it takes none.
std::optional<std::string> write_fault_of(const std::filesystem::path& path) {
    std::filesystem::path root = path.parent_path();
    return files::folder_write_fault(root.empty() ? std::filesystem::path(".") : root, path);
}

// First a plain read-only open, which still sees the write-ahead log; when
// even that needs a write (its shared-memory index), the file as it stands,
// which nothing can be changing while the disk takes no writes.
Result<CatalogConnection> open_read_only(const std::filesystem::path& path, std::string reason) {
    std::string last_cause;
    for (std::string_view mode : {"mode=ro", "immutable=1"}) {
        // A "file:" URI, so that no "?" or "#" in a folder name reads as a
        // parameter of it.
        std::string uri = "file:" + percent::encode_path(path.native()) + "?" + std::string(mode);
        int ignored = 0;
        auto readable = open_connection(uri, read_only_open_flags, read_only_pragma_batch, ignored);
        if (!readable) {
            last_cause = readable.error().cause;
            continue;
        }
        readable->set_read_only_reason(std::move(reason));
        return std::move(*readable);
    }
    return fail("cannot open catalog db at '" + path_text(path) + "' read-only: " + last_cause + " (" + reason + ")");
}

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
        if (error) {
            std::string message = "cannot create catalog db directory: " + error.message();
            if (auto fault = files::disk_fault_text(error.value())) message += " (" + *fault + ")";
            return fail(std::move(message));
        }
    }

    std::string shown = path_text(path);
    const std::string& native = path.native();
    if (native.find('\0') != std::string::npos)
        return fail("cannot open catalog db at '" + shown + "': the path holds a NUL character");

    int system_error = 0;
    auto writable = open_connection(native, open_flags, pragma_batch, system_error, true);
    // A catalog of a newer version is read as it is stored and never written.
    if (!writable && writable.error().prefix == Attempt::Newer) return open_read_only(path, writable.error().cause);
    if (writable) {
        // The engine falls back to reading a file it may not write.
        if (sqlite3_db_readonly(writable->handle(), "main") == 1)
            writable->set_read_only_reason(write_fault_of(path).value_or("the catalog file cannot be written"));
        return std::move(*writable);
    }
    std::string message = writable.error().prefix == Attempt::Open
                              ? "cannot open catalog db at '" + shown + "': " + writable.error().cause
                              : "cannot configure sqlite pragmas: " + writable.error().cause;

    // A disk that takes no writes (full, or mounted read-only) must not hide
    // the catalog: it opens read-only, and saves are refused with the reason.
    std::optional<std::string> fault = files::disk_fault_text(system_error);
    if (!fault) fault = write_fault_of(path);
    if (!fault) return fail(std::move(message));
    message += " (" + *fault + ")";
    if (!files::exists(path)) return fail(std::move(message));
    auto readable = open_read_only(path, *fault);
    if (!readable) return fail(std::move(message));
    return readable;
}

Result<CatalogConnection> open_read_only_catalog_db(const App& app, std::string reason) {
    std::filesystem::path path = TRY(catalog_db_path(app));
    if (!files::exists(path)) return fail("cannot open catalog db at '" + path_text(path) + "': " + reason);
    return open_read_only(path, std::move(reason));
}

std::optional<std::string> catalog_write_fault(const App& app) {
    auto path = catalog_db_path(app);
    if (!path) return std::nullopt;
    return write_fault_of(*path);
}

Result<CatalogConnection> open_migrated_catalog_db(const App& app) {
    CatalogConnection connection = TRY(open_catalog_db(app));
    // A catalog that takes no writes is read with the schema it has: its
    // migrations would be writes, refused, and a newer version's schema is
    // not this version's to change.
    if (connection.read_only_reason()) return connection;
    TRY(run_migrations(connection));
    return connection;
}

}  // namespace brivanta::catalog_db
