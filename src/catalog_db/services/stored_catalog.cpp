#include "catalog_db/services/stored_catalog.hpp"

#include <sqlite3.h>
#include <sys/stat.h>

#include <mutex>
#include <utility>

#include "common/text.hpp"

namespace brivanta::catalog_db {

namespace {

Cell read_cell(sqlite3_stmt* stmt, int index) {
    Cell cell;
    switch (sqlite3_column_type(stmt, index)) {
    case SQLITE_NULL: break;
    case SQLITE_INTEGER:
        cell.kind = Cell::Kind::Integer;
        cell.integer = sqlite3_column_int64(stmt, index);
        break;
    case SQLITE_TEXT: {
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt, index));
        std::string_view value(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, index)));
        cell.kind = text::is_valid_utf8(value) ? Cell::Kind::Text : Cell::Kind::Other;
        cell.text.assign(value);
        break;
    }
    default: cell.kind = Cell::Kind::Other; break;
    }
    return cell;
}

// Reads every row of `sql` (the id first, then the compared columns) into
// `rows`, keyed by the id's bytes.
Status read_rows(CatalogConnection& connection, const char* sql, StoredRows& rows) {
    Statement statement = TRY(db_prepare(connection, sql));
    RowCursor cursor = TRY(db_query(statement, {}));
    sqlite3_stmt* stmt = statement.handle();
    const int columns = sqlite3_column_count(stmt);
    while (TRY(db_rows_next(cursor))) {
        const auto* id = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        std::string key(id ? id : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, 0)));
        std::vector<Cell> cells;
        cells.reserve(static_cast<std::size_t>(columns - 1));
        for (int i = 1; i < columns; ++i) cells.push_back(read_cell(stmt, i));
        rows.insert_or_assign(std::move(key), std::move(cells));
    }
    return {};
}

}  // namespace

bool cell_equals(const Cell& cell, const Param& param) {
    switch (param.type()) {
    case Param::Type::Null: return cell.kind == Cell::Kind::Null;
    case Param::Type::Integer: return cell.kind == Cell::Kind::Integer && cell.integer == param.integer();
    case Param::Type::Text: return cell.kind == Cell::Kind::Text && cell.text == param.text();
    }
    return false;
}

bool row_equals(const std::vector<Cell>& cells, Params values) {
    if (cells.size() != values.size()) return false;
    std::size_t i = 0;
    for (const Param& value : values)
        if (!cell_equals(cells[i++], value)) return false;
    return true;
}

std::vector<Cell> cells_of(Params values) {
    std::vector<Cell> cells;
    cells.reserve(values.size());
    for (const Param& value : values) {
        Cell& cell = cells.emplace_back();
        switch (value.type()) {
        case Param::Type::Null: break;
        case Param::Type::Integer:
            cell.kind = Cell::Kind::Integer;
            cell.integer = value.integer();
            break;
        case Param::Type::Text:
            cell.kind = text::is_valid_utf8(value.text()) ? Cell::Kind::Text : Cell::Kind::Other;
            cell.text.assign(value.text());
            break;
        }
    }
    return cells;
}

Result<StoredCatalog> read_stored_catalog(CatalogConnection& connection) {
    StoredCatalog stored;
    const std::string prefix = "cannot read stored catalog rows: ";
    TRY_WITH(read_rows(connection, "SELECT id, title, image_src, is_system_root, deleted_at FROM playlist",
                       stored.playlists),
             prefix);
    TRY_WITH(read_rows(connection,
                       "SELECT id, media_type, title, image_src, img_url, source, platform, tags, removed, deleted_at "
                       "FROM media_item",
                       stored.media),
             prefix);
    TRY_WITH(read_rows(connection,
                       "SELECT id, genders, current_cap, airing_days, eq_to_mon_l, next_cap, max_caps, last_view, "
                       "lifecycle_state, finished, watching, pending, completed_local_day, prequels, sequels, "
                       "unique_relation, deleted_at FROM anime_item",
                       stored.anime),
             prefix);
    TRY_WITH(read_rows(connection,
                       "SELECT id, duration_minutes, release_year, saga, chronology_note, deleted_at FROM movie_item",
                       stored.movies),
             prefix);
    TRY_WITH(read_rows(connection,
                       "SELECT id, parent_playlist_id, child_playlist_id, sort_order, deleted_at "
                       "FROM playlist_hierarchy",
                       stored.hierarchy),
             prefix);
    TRY_WITH(read_rows(connection, "SELECT id, playlist_id, media_item_id, sort_order, deleted_at FROM playlist_media",
                       stored.media_edges),
             prefix);
    StoredRows reminders;
    TRY_WITH(read_rows(connection, "SELECT DISTINCT anime_id FROM notification_event", reminders), prefix);
    for (auto& [id, cells] : reminders) stored.with_reminders.insert(id);
    StoredRows state;
    TRY_WITH(read_rows(connection, "SELECT key, value_json FROM app_state WHERE key = 'current_path'", state), prefix);
    if (auto path = state.find("current_path"); path != state.end()) stored.current_path = path->second.at(0);
    return stored;
}

namespace {

struct KeptCatalog {
    std::mutex mutex;
    std::optional<CatalogFileState> state;
    std::uint64_t commits = 0;
    StoredCatalog rows;
};

KeptCatalog& kept_catalog() {
    static KeptCatalog kept;
    return kept;
}

std::int64_t modified_ns(const struct stat& info) {
    return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
}

}  // namespace

std::optional<CatalogFileState> catalog_file_state(CatalogConnection& connection) {
    const char* name = sqlite3_db_filename(connection.handle(), "main");
    if (!name || !*name) return std::nullopt;
    struct stat file {};
    if (::stat(name, &file) != 0) return std::nullopt;
    CatalogFileState state{static_cast<std::uint64_t>(file.st_dev), static_cast<std::uint64_t>(file.st_ino),
                           static_cast<std::int64_t>(file.st_size), modified_ns(file)};
    struct stat log {};
    if (::stat((std::string(name) + "-wal").c_str(), &log) == 0 && log.st_size > 0) {
        state.log_size = static_cast<std::int64_t>(log.st_size);
        state.log_modified_ns = modified_ns(log);
    }
    return state;
}

void keep_saved_catalog(const CatalogFileState& state, std::uint64_t commits, StoredCatalog rows) {
    KeptCatalog& kept = kept_catalog();
    std::lock_guard lock(kept.mutex);
    kept.state = state;
    kept.commits = commits;
    kept.rows = std::move(rows);
}

std::optional<StoredCatalog> take_saved_catalog(const CatalogFileState& state, std::uint64_t commits) {
    KeptCatalog& kept = kept_catalog();
    std::lock_guard lock(kept.mutex);
    if (!kept.state) return std::nullopt;
    const CatalogFileState was = *std::exchange(kept.state, std::nullopt);
    StoredCatalog rows = std::exchange(kept.rows, {});
    // The log the save left was copied into the file already; a log that is
    // gone or empty since holds nothing newer.
    const bool same_file = was.device == state.device && was.inode == state.inode && was.size == state.size &&
                           was.modified_ns == state.modified_ns;
    const bool same_log =
        state.log_size == 0 || (was.log_size == state.log_size && was.log_modified_ns == state.log_modified_ns);
    if (kept.commits != commits || !same_file || !same_log) return std::nullopt;
    return rows;
}

}  // namespace brivanta::catalog_db
