#include "catalog_db/services/stored_catalog.hpp"

#include <sqlite3.h>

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

}  // namespace brivanta::catalog_db
