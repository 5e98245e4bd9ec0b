#include "catalog_db/bulk_load.hpp"

#include <utility>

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

}  // namespace brivanta::catalog_db
