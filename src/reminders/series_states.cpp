/*
 * Gathers the rowids of series rows written on a connection and reads back the progress of those
 * series, together with those that pending or attended reminders refer to. The update hook fills
 * the watch while a command runs; read_series_states then passes the rowids to the select as a
 * JSON array, and read_state turns each row into card fields. It has to run after the writes, or
 * the answer misses them.
 */
#include "reminders/series_states.hpp"

#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>

#include <sqlite3.h>

#include "catalog_db/series_progress.hpp"

namespace brivanta::reminders {

using namespace catalog_db;

// SQLite holds one update hook per connection and a new one replaces the old, so only one watch
// may live on a connection at a time. The hook keeps this object's address, which is why the watch
// cannot be copied.
SeriesWriteWatch::SeriesWriteWatch(CatalogConnection& db) : m_db(db) {
    sqlite3_update_hook(m_db.handle(), &SeriesWriteWatch::on_write, this);
}

// Without this, the next write on the connection would call into a destroyed object.
SeriesWriteWatch::~SeriesWriteWatch() { sqlite3_update_hook(m_db.handle(), nullptr, nullptr); }

// SQLite runs this in the middle of a write and forbids using the connection from it, so it only
// notes the rowid and leaves the reading for later.
void SeriesWriteWatch::on_write(void* self, int op, const char*, const char* table, sqlite3_int64 rowid) {
    if (op == SQLITE_DELETE || std::string_view(table) != "anime_item") return;
    auto& written = static_cast<SeriesWriteWatch*>(self)->m_written;
    if (std::find(written.begin(), written.end(), rowid) == written.end()) written.push_back(rowid);
}

namespace {

// A series row's id and progress card fields, its columns read in the order
// of the co-owned fields' list (progress_field_names), which names them.
Result<std::pair<std::string, CardFormStateDto>> read_state(const Row& row) {
    std::pair<std::string, CardFormStateDto> state{TRY(db_row_get_text(row, 0)), {}};
    SeriesProgress progress;
    progress.max_caps = TRY(db_row_get_optional_integer(row, 1));
    std::optional<std::string> lifecycle_state;
    for (std::size_t i = 0; i < progress_field_names.size(); ++i) {
        // Columns 0 and 1 are the id and max_caps, so field i sits at i + 2. The position comes
        // from the list, so a field without a case here would not shift the others.
        const int column = static_cast<int>(i) + 2;
        switch (progress_field_names[i].bit) {
        case progress_lifecycle_state: lifecycle_state = TRY(db_row_get_optional_text(row, column)); break;
        case progress_current_cap: progress.current_cap = TRY(db_row_get_optional_integer(row, column)); break;
        case progress_last_view: progress.last_view = TRY(db_row_get_optional_integer(row, column)); break;
        case progress_finished: progress.finished = TRY(db_row_get_optional_integer(row, column)); break;
        case progress_watching: progress.watching = TRY(db_row_get_optional_integer(row, column)); break;
        case progress_pending: progress.pending = TRY(db_row_get_optional_integer(row, column)); break;
        }
    }
    // A NULL state leaves the value that SeriesProgress starts with.
    if (lifecycle_state) progress.lifecycle_state = *lifecycle_state;
    put_series_progress(state.second, progress);
    return state;
}

// The join applies to both conditions, so a written row of another media type is left out. A
// series that meets both conditions still gives one row.
std::string series_state_select() {
    std::string select = "SELECT a.id, a.max_caps";
    for (const ProgressFieldName& field : progress_field_names) select += ", a." + std::string(field.column);
    return select +
           " FROM anime_item a JOIN media_item m ON m.id = a.id AND m.media_type IN ('anime', 'ova', 'spinoff')"
           " WHERE a.rowid IN (SELECT value FROM json_each(?1))"
           " OR a.id IN (SELECT anime_id FROM notification_event WHERE status IN ('pending', 'attended'))";
}

// Rowids 4 and 9 give "[4,9]". No rowids give "[]", from which json_each yields no rows, so only
// the reminder condition selects.
std::string rowid_list(const std::vector<std::int64_t>& rowids) {
    std::string list = "[";
    for (std::int64_t rowid : rowids) {
        if (list.size() > 1) list += ',';
        list += std::to_string(rowid);
    }
    return list + "]";
}

}  // namespace

Result<std::map<std::string, CardFormStateDto>> read_series_states(CatalogConnection& db,
                                                                   const SeriesWriteWatch& watch) {
    // Built once, as the text depends on nothing but the field list; the rowids are bound on each
    // call.
    static const std::string select = series_state_select();
    auto rows = TRY(db_select_all(
        db, select, {rowid_list(watch.written())},
        {"cannot prepare series state select: ", "cannot query series states: ", "cannot read series state: "},
        read_state));
    return std::map<std::string, CardFormStateDto>(std::make_move_iterator(rows.begin()),
                                                   std::make_move_iterator(rows.end()));
}

}  // namespace brivanta::reminders
