#include "catalog_db/bulk_load.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include <sqlite3.h>

namespace brivanta::catalog_db {

BulkLoad::BulkLoad(BulkLoad&& other) noexcept
    : m_connection(std::exchange(other.m_connection, nullptr)), m_checks_off(std::exchange(other.m_checks_off, false)),
      m_dropped(std::exchange(other.m_dropped, {})) {}

BulkLoad& BulkLoad::operator=(BulkLoad&& other) noexcept {
    if (this != &other) {
        (void)finish();
        m_connection = std::exchange(other.m_connection, nullptr);
        m_checks_off = std::exchange(other.m_checks_off, false);
        m_dropped = std::exchange(other.m_dropped, {});
    }
    return *this;
}

BulkLoad::~BulkLoad() { (void)finish(); }

Result<BulkLoad> BulkLoad::begin(CatalogConnection& connection, std::span<const schema::PlainIndex> indexes) {
    constexpr std::string_view prefix = "cannot prepare the catalog for a first save: ";
    BulkLoad load;
    load.m_connection = &connection;
    TRY_WITH(db_execute_batch(connection, "PRAGMA ignore_check_constraints = ON"), prefix);
    load.m_checks_off = true;
    for (const schema::PlainIndex& index : indexes) {
        auto stored = TRY_WITH(
            db_select_all(connection, "SELECT sql FROM sqlite_master WHERE type = 'index' AND name = ?1", {index.name},
                          {"", "", ""}, [](const Row& row) { return db_row_get_optional_text(row, 0); }),
            prefix);
        if (stored.size() != 1 || stored[0] != index.definition) continue;
        TRY_WITH(db_execute_batch(connection, "DROP INDEX " + std::string(index.name)), prefix);
        load.m_dropped.push_back(&index);
    }
    return load;
}

Status BulkLoad::finish() {
    if (m_checks_off) {
        TRY_WITH(db_execute_batch(*m_connection, "PRAGMA ignore_check_constraints = OFF"),
                 "cannot finish the catalog's first save: ");
        m_checks_off = false;
    }
    constexpr std::string_view create = "CREATE INDEX ";
    // With temporary storage in memory the engine's sorter allocates every
    // index entry on its own; with the file setting it packs them into one
    // arena and still keeps the sort in memory up to the cache's size (32
    // MiB of keys). The setting goes back once the indexes stand. Switching
    // fails harmlessly when a temporary table is open: the build then sorts
    // as before.
    const bool arena_sort =
        !m_dropped.empty() && db_execute_batch(*m_connection, "PRAGMA temp_store = FILE").has_value();
    while (!m_dropped.empty()) {
        const schema::PlainIndex& index = *m_dropped.front();
        // IF NOT EXISTS: after a failure the engine may have rolled the
        // whole transaction back already, the dropped index with it.
        const std::string statement =
            "CREATE INDEX IF NOT EXISTS " + std::string(index.definition.substr(create.size()));
        TRY_WITH(db_execute_batch(*m_connection, statement),
                 "cannot build catalog index " + std::string(index.name) + ": ");
        m_dropped.erase(m_dropped.begin());
    }
    if (arena_sort)
        TRY_WITH(db_execute_batch(*m_connection, "PRAGMA temp_store = MEMORY"),
                 "cannot finish the catalog's first save: ");
    return {};
}

Result<bool> no_items_stored(CatalogConnection& connection) {
    auto none =
        TRY_WITH(db_select_all(connection,
                               "SELECT NOT (EXISTS (SELECT 1 FROM media_item) OR EXISTS (SELECT 1 FROM anime_item) OR "
                               "EXISTS (SELECT 1 FROM movie_item) OR EXISTS (SELECT 1 FROM playlist_hierarchy) OR "
                               "EXISTS (SELECT 1 FROM playlist_media) OR EXISTS (SELECT 1 FROM notification_event))",
                               {}, {"", "", ""}, [](const Row& row) { return db_row_get_integer(row, 0); }),
                 "cannot read the catalog's stored items: ");
    return none.size() == 1 && none[0] == 1;
}

ForeignKeysOff::ForeignKeysOff(CatalogConnection& connection)
    : ScopedSetting(connection, [](CatalogConnection& on) { (void)db_execute_batch(on, "PRAGMA foreign_keys = ON"); }) {
}

Result<std::optional<ForeignKeysOff>> ForeignKeysOff::begin(CatalogConnection& connection) {
    constexpr std::string_view prefix = "cannot prepare the catalog for a first save: ";
    if (!sqlite3_get_autocommit(connection.handle()) || !TRY(no_items_stored(connection))) return std::nullopt;
    // Every trigger, and every table with a foreign key, as "type:name".
    const auto objects =
        TRY_WITH(db_select_all(connection,
                               "SELECT 'trigger:' || name FROM sqlite_master WHERE type = 'trigger' UNION "
                               "SELECT 'table:' || m.name FROM sqlite_master m, pragma_foreign_key_list(m.name) "
                               "WHERE m.type = 'table'",
                               {}, {"", "", ""}, [](const Row& row) { return db_row_get_text(row, 0); }),
                 prefix);
    for (const std::string& object : objects)
        if (std::find(schema::objects.begin(), schema::objects.end(), object) == schema::objects.end())
            return std::nullopt;
    TRY_WITH(db_execute_batch(connection, "PRAGMA foreign_keys = OFF"), prefix);
    return std::optional<ForeignKeysOff>(ForeignKeysOff(connection));
}

PlaylistEdgeGuardsOff::PlaylistEdgeGuardsOff(CatalogConnection& connection)
    : ScopedSetting(connection, [](CatalogConnection& on) {
          sqlite3_db_config(on.handle(), SQLITE_DBCONFIG_ENABLE_TRIGGER, 1, nullptr);
      }) {}

Result<std::optional<PlaylistEdgeGuardsOff>> PlaylistEdgeGuardsOff::begin(CatalogConnection& connection) {
    const auto triggers =
        TRY_WITH(db_select_all(connection,
                               "SELECT 'trigger:' || name FROM sqlite_master WHERE type = 'trigger' AND "
                               "tbl_name = 'playlist_hierarchy'",
                               {}, {"", "", ""}, [](const Row& row) { return db_row_get_text(row, 0); }),
                 "cannot read the playlist edges' triggers: ");
    for (const std::string& trigger : triggers)
        if (std::find(schema::objects.begin(), schema::objects.end(), trigger) == schema::objects.end())
            return std::nullopt;
    int enabled = 1;
    if (sqlite3_db_config(connection.handle(), SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, &enabled) != SQLITE_OK || enabled)
        return std::nullopt;
    return std::optional<PlaylistEdgeGuardsOff>(PlaylistEdgeGuardsOff(connection));
}

RollbackJournal::RollbackJournal(CatalogConnection& connection)
    : ScopedSetting(connection, [](CatalogConnection& on) {
          (void)db_execute_batch(on, "PRAGMA synchronous = NORMAL");
          (void)db_journal_mode(on, "wal");
      }) {}

std::optional<RollbackJournal> RollbackJournal::begin(CatalogConnection& connection) {
    if (!sqlite3_get_autocommit(connection.handle()) || db_journal_mode(connection) != "wal") return std::nullopt;
    // Synced before the mode changes, so that no page of the save is ever
    // written without its journal synced first.
    if (!db_execute_batch(connection, "PRAGMA synchronous = FULL")) return std::nullopt;
    RollbackJournal journal(connection);
    // Refused (the file is busy) or failed: the log stays, and the object
    // going sets the synchronous setting back.
    if (db_journal_mode(connection, "delete") != "delete") return std::nullopt;
    return std::optional<RollbackJournal>(std::move(journal));
}

}  // namespace brivanta::catalog_db
