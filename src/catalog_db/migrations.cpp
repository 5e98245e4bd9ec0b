#include "catalog_db/migrations.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "catalog_db/schema.hpp"
#include "catalog_db/utils.hpp"
#include "common/text.hpp"

namespace brivanta::catalog_db {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 6> ensured_anime_columns = {{
    {"completed_local_day", "TEXT"},
    {"lifecycle_state", "TEXT NOT NULL DEFAULT 'paused' CHECK (lifecycle_state IN ('live', 'paused', 'finished'))"},
    {"finished", "INTEGER NOT NULL DEFAULT 0 CHECK (finished IN (0, 1))"},
    {"watching", "INTEGER NOT NULL DEFAULT 0 CHECK (watching IN (0, 1))"},
    {"pending", "INTEGER NOT NULL DEFAULT 0 CHECK (pending IN (0, 1))"},
    {"airing_counted_local_day", "TEXT"},
}};

constexpr std::array<std::pair<std::int64_t, std::string_view>, 9> registered_migrations = {{
    {1, "0001_catalog_core"},
    {2, "0002_anime_completed_local_day"},
    {3, "0003_user_session_daily"},
    {4, "0004_anime_finished"},
    {5, "0005_anime_watching"},
    {6, "0006_anime_lifecycle_state"},
    {7, "0007_anime_pending"},
    {8, "0008_remove_legacy_catalog_columns"},
    {9, "0009_anime_airing_counted_local_day"},
}};

// The columns of the current tables, in their declared order.
constexpr std::string_view anime_item_column_list =
    "id, genders, current_cap, airing_days, eq_to_mon_l, next_cap, max_caps, last_view, lifecycle_state, finished, "
    "watching, pending, completed_local_day, prequels, sequels, unique_relation, created_at, updated_at, deleted_at, "
    "airing_counted_local_day";
constexpr std::string_view media_item_column_list =
    "id, media_type, title, image_src, img_url, source, platform, tags, removed, created_at, updated_at, deleted_at";

Result<bool> table_exists(CatalogConnection& connection, std::string_view table) {
    Statement statement = TRY(db_prepare(connection, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1"));
    auto found = TRY(db_query_one(statement, {table}, [](const Row& row) { return db_row_get_integer(row, 0); }));
    return found.has_value();
}

// Copies the series rows into the new table, deriving the lifecycle from the
// old state text, the legacy live flag and the episode counters.
std::string anime_copy_statement(bool media_has_in_live) {
    std::string state = "LOWER(TRIM(COALESCE(a.lifecycle_state, '')))";
    // Without the live flag column the flag counts as 0 for every row, as it
    // does for a series without a media row.
    std::string in_live = media_has_in_live ? "COALESCE(m.in_live, 0)" : "0";
    return "INSERT INTO anime_item__new (" + std::string(anime_item_column_list) +
           ")\n"
           "SELECT a.id, a.genders, a.current_cap, a.airing_days, a.eq_to_mon_l, a.next_cap, a.max_caps, a.last_view,\n"
           "  CASE\n"
           "    WHEN " +
           state +
           " = 'finished' THEN 'finished'\n"
           "    WHEN " +
           in_live +
           " <> 0 THEN 'live'\n"
           "    WHEN " +
           state +
           " = 'live' THEN 'live'\n"
           "    WHEN " +
           state +
           " = 'paused' THEN 'paused'\n"
           "    WHEN COALESCE(a.max_caps, 0) > 0 AND COALESCE(a.current_cap, 0) >= COALESCE(a.max_caps, 0)"
           " THEN 'finished'\n"
           "    ELSE 'paused'\n"
           "  END,\n"
           "  COALESCE(a.finished, 0), COALESCE(a.watching, 0), COALESCE(a.pending, 0),\n"
           "  a.completed_local_day, a.prequels, a.sequels, a.unique_relation, a.created_at, a.updated_at, "
           "a.deleted_at, a.airing_counted_local_day\n"
           "FROM anime_item a LEFT JOIN media_item m ON m.id = a.id";
}

std::string rebuild_anime_batch(bool media_has_in_live) {
    return "CREATE TABLE anime_item__new " + std::string(schema::anime_item_columns) + ";\n" +
           anime_copy_statement(media_has_in_live) +
           ";\n"
           "DROP TABLE anime_item;\n"
           "ALTER TABLE anime_item__new RENAME TO anime_item;\n";
}

std::string rebuild_media_batch() {
    return "CREATE TABLE media_item__new " + std::string(schema::media_item_columns) +
           ";\n"
           "INSERT INTO media_item__new (" +
           std::string(media_item_column_list) + ") SELECT " + std::string(media_item_column_list) +
           " FROM media_item;\n"
           "DROP TABLE media_item;\n"
           "ALTER TABLE media_item__new RENAME TO media_item;\n";
}

// Finishes a rebuild that an earlier, non-atomic version of this migration
// left behind after it had dropped the old table: the copy holds every row
// and the table of the real name is the empty one the core batch created
// since, so the copy takes its place (keeping any row found in either).
std::string adopt_leftover_batch(std::string_view table, std::string_view columns) {
    std::string t(table), c(columns);
    return "INSERT OR IGNORE INTO " + t + "__new (" + c + ") SELECT " + c + " FROM " + t + ";\n" + "DROP TABLE " + t +
           ";\n" + "ALTER TABLE " + t + "__new RENAME TO " + t + ";\n";
}

// Adds `column` with `declaration` to `table` when it is missing.
Status add_missing_column(CatalogConnection& connection, std::string_view table, std::string_view column,
                          std::string_view declaration) {
    if (TRY(column_exists(connection, table, column))) return {};
    std::string sql =
        "ALTER TABLE " + std::string(table) + " ADD COLUMN " + std::string(column) + " " + std::string(declaration);
    TRY_WITH(db_execute_batch(connection, sql),
             "cannot add column '" + std::string(column) + "' to table '" + std::string(table) + "': ");
    return {};
}

struct LegacyState {
    bool media_in_live = false;
    bool anime_lists = false;
    bool anime_image_data_url = false;

    bool anime_legacy() const { return anime_lists || anime_image_data_url; }
    bool any() const { return media_in_live || anime_legacy(); }
};

Result<LegacyState> read_legacy_state(CatalogConnection& connection) {
    LegacyState state;
    state.media_in_live = TRY(column_exists(connection, "media_item", "in_live"));
    state.anime_lists = TRY(column_exists(connection, "anime_item", "lists"));
    state.anime_image_data_url = TRY(column_exists(connection, "anime_item", "image_data_url"));
    return state;
}

// The rebuild proper, inside the caller's transaction.
Status rebuild_legacy_tables(CatalogConnection& connection, bool anime_leftover, bool media_leftover) {
    LegacyState before = TRY(read_legacy_state(connection));

    if (anime_leftover) {
        // With the legacy columns still on anime_item, the old table is whole
        // and the leftover copy is a partial one: start again.
        if (before.anime_legacy())
            TRY(db_execute_batch(connection, "DROP TABLE anime_item__new;"));
        else {
            // The copy was made by a version that knew fewer columns.
            for (const auto& [column, declaration] : ensured_anime_columns)
                TRY(add_missing_column(connection, "anime_item__new", column, declaration));
            TRY(db_execute_batch(connection, adopt_leftover_batch("anime_item", anime_item_column_list)));
        }
    }
    if (media_leftover) {
        if (before.media_in_live)
            TRY(db_execute_batch(connection, "DROP TABLE media_item__new;"));
        else
            TRY(db_execute_batch(connection, adopt_leftover_batch("media_item", media_item_column_list)));
    }

    LegacyState state = TRY(read_legacy_state(connection));
    if (!state.any()) return {};
    TRY(db_execute_batch(connection, rebuild_anime_batch(state.media_in_live)));
    TRY(db_execute_batch(connection, rebuild_media_batch()));
    return {};
}

}  // namespace

Result<bool> column_exists(CatalogConnection& connection, std::string_view table, std::string_view column) {
    std::string quoted_table = "'" + std::string(table) + "'";
    Statement statement = TRY_WITH(db_prepare(connection, "PRAGMA table_info(" + std::string(table) + ")"),
                                   "cannot prepare table_info pragma for " + quoted_table + ": ");
    RowCursor cursor = TRY_WITH(db_query(statement, {}), "cannot query table_info for " + quoted_table + ": ");
    std::string read_error = "cannot read table_info row for " + quoted_table + ": ";
    while (true) {
        std::optional<Row> row = TRY_WITH(db_rows_next(cursor), read_error);
        if (!row) return false;
        std::string name = TRY_WITH(db_row_get_text(*row, 1), read_error);
        if (text::ascii_iequals(name, column)) {
            db_reset(statement);
            return true;
        }
    }
}

Status ensure_column(CatalogConnection& connection, std::string_view column, std::string_view declaration) {
    return add_missing_column(connection, "anime_item", column, declaration);
}

Status migrate_legacy_columns(CatalogConnection& connection) {
    LegacyState state = TRY(read_legacy_state(connection));
    constexpr std::string_view prefix = "cannot migrate legacy catalog columns: ";
    bool anime_leftover = TRY_WITH(table_exists(connection, "anime_item__new"), prefix);
    bool media_leftover = TRY_WITH(table_exists(connection, "media_item__new"), prefix);
    if (!state.any() && !anime_leftover && !media_leftover) return {};

    // The engine applies the foreign-keys switch only outside a transaction,
    // so it brackets the transaction that groups the copies, drops and
    // renames. The transaction makes the rebuild all or nothing: an
    // interruption leaves the old tables and no half-built copy behind.
    TRY_WITH(db_execute_batch(connection, "PRAGMA foreign_keys = OFF;"), prefix);
    Status rebuilt = [&]() -> Status {
        Transaction transaction = TRY(db_begin_transaction(connection));
        TRY(rebuild_legacy_tables(connection, anime_leftover, media_leftover));
        return db_transaction_commit(std::move(transaction));
    }();
    Status restored = db_execute_batch(connection, "PRAGMA foreign_keys = ON;");
    if (!rebuilt) return fail(std::move(rebuilt).error().prefixed(prefix));
    if (!restored) return fail(std::move(restored).error().prefixed(prefix));
    return {};
}

Status apply_catalog_indexes(CatalogConnection& connection) {
    TRY_WITH(db_execute_batch(connection, schema::index_batch), "cannot apply catalog indexes: ");
    return {};
}

bool schema_is_current(CatalogConnection& connection) {
    auto transaction = db_begin_transaction(connection);
    if (!transaction) return false;
    // One statement lists the schema's objects and counts the registered
    // migrations; it also loads the schema that the column checks read.
    auto listed =
        db_select_all(connection,
                      "SELECT type || ':' || name FROM sqlite_master\n"
                      "UNION ALL\n"
                      "SELECT 'registered:' || COUNT(*) FROM schema_migrations WHERE version BETWEEN 1 AND ?1",
                      {std::int64_t(registered_migrations.size())}, {"", "", ""},
                      [](const Row& row) { return db_row_get_text(row, 0); });
    // A schema that cannot be listed (no migration table yet, for one) is
    // not current.
    if (!listed) return false;
    std::vector<std::string>& present = *listed;
    std::sort(present.begin(), present.end());
    auto has = [&](std::string_view entry) { return std::binary_search(present.begin(), present.end(), entry); };
    for (std::string_view object : schema::objects)
        if (!has(object)) return false;
    if (has("table:anime_item__new") || has("table:media_item__new")) return false;
    if (!has("registered:" + std::to_string(registered_migrations.size()))) return false;

    for (const auto& [column, declaration] : ensured_anime_columns)
        if (!db_has_column(connection, "anime_item", column)) return false;
    if (db_has_column(connection, "anime_item", "lists") || db_has_column(connection, "anime_item", "image_data_url") ||
        db_has_column(connection, "media_item", "in_live"))
        return false;
    return db_transaction_commit(std::move(*transaction)).has_value();
}

Result<bool> written_by_newer_version(CatalogConnection& connection) {
    constexpr std::string_view prefix = "cannot read the catalog's schema: ";
    constexpr SelectTexts texts{prefix, prefix, prefix};
    auto read_integer = [](const Row& row) { return db_row_get_integer(row, 0); };
    std::vector<std::int64_t> version = TRY(db_select_all(connection, "PRAGMA user_version", {}, texts, read_integer));
    if (!version.empty() && version.front() > static_cast<std::int64_t>(registered_migrations.size())) return true;

    std::vector<std::string> tables =
        TRY(db_select_all(connection, "SELECT name FROM sqlite_master WHERE type = 'table'", {}, texts,
                          [](const Row& row) { return db_row_get_text(row, 0); }));
    // A newer version records its migrations in the same table, whether or
    // not it also moves user_version (a file from before the table has none).
    if (std::ranges::any_of(tables,
                            [](const std::string& name) { return text::ascii_iequals(name, "schema_migrations"); })) {
        std::vector<std::int64_t> newest = TRY(db_select_all(
            connection, "SELECT coalesce(max(version), 0) FROM schema_migrations", {}, texts, read_integer));
        if (!newest.empty() && newest.front() > registered_migrations.back().first) return true;
    }
    // Table names compare without ASCII case, as the engine compares them.
    auto known = [](std::string_view name) {
        if (name.starts_with("sqlite_")) return true;
        // The copies an interrupted legacy rebuild of an earlier version left.
        if (name == "anime_item__new" || name == "media_item__new") return true;
        return std::ranges::any_of(schema::objects, [&](std::string_view object) {
            return object.starts_with("table:") && object.substr(6) == name;
        });
    };
    return !std::ranges::all_of(tables, [&](const std::string& name) { return known(text::ascii_lower(name)); });
}

Status run_migrations(CatalogConnection& connection) {
    // A failed check proves nothing; the full sequence then runs and reports
    // its own errors.
    if (schema_is_current(connection)) return {};

    TRY_WITH(db_execute_batch(connection, schema::migration_table_batch), "cannot create schema_migrations table: ");
    TRY_WITH(db_execute_batch(connection, schema::core_batch), "cannot apply catalog migration tables/indexes: ");
    for (const auto& [column, declaration] : ensured_anime_columns) TRY(ensure_column(connection, column, declaration));
    TRY(migrate_legacy_columns(connection));
    TRY(apply_catalog_indexes(connection));
    TRY_WITH(db_execute_batch(connection, schema::completed_local_day_index),
             "cannot apply catalog migration anime completed_local_day index: ");
    TRY_WITH(db_execute_batch(connection, schema::trigger_batch), "cannot apply catalog migration triggers: ");

    std::string now = now_timestamp();
    for (const auto& [version, name] : registered_migrations) {
        TRY_WITH(db_execute(connection,
                            "INSERT OR IGNORE INTO schema_migrations(version, name, checksum, applied_at) "
                            "VALUES (?1, ?2, NULL, ?3)",
                            {version, name, now}),
                 "cannot register schema migration: ");
    }
    return {};
}

}  // namespace brivanta::catalog_db
