#include "reminders/series_states.hpp"

#include <algorithm>
#include <optional>

#include <sqlite3.h>

#include "catalog_db/series_progress.hpp"

namespace brivanta::reminders {

using namespace catalog_db;

SeriesWriteWatch::SeriesWriteWatch(CatalogConnection& db) : m_db(db) {
    sqlite3_update_hook(m_db.handle(), &SeriesWriteWatch::on_write, this);
}

SeriesWriteWatch::~SeriesWriteWatch() { sqlite3_update_hook(m_db.handle(), nullptr, nullptr); }

void SeriesWriteWatch::on_write(void* self, int op, const char*, const char* table, sqlite3_int64 rowid) {
    if (op == SQLITE_DELETE || std::string_view(table) != "anime_item") return;
    auto& written = static_cast<SeriesWriteWatch*>(self)->m_written;
    if (std::find(written.begin(), written.end(), rowid) == written.end()) written.push_back(rowid);
}

namespace {

struct StoredState {
    std::string id;
    std::optional<std::int64_t> current_cap;
    std::optional<std::int64_t> max_caps;
    std::optional<std::int64_t> last_view;
    std::optional<std::string> lifecycle_state;
    std::optional<std::int64_t> finished;
    std::optional<std::int64_t> watching;
    std::optional<std::int64_t> pending;
};

Result<StoredState> read_state(const Row& row) {
    return StoredState{TRY(db_row_get_text(row, 0)),
                       TRY(db_row_get_optional_integer(row, 1)),
                       TRY(db_row_get_optional_integer(row, 2)),
                       TRY(db_row_get_optional_integer(row, 3)),
                       TRY(db_row_get_optional_text(row, 4)),
                       TRY(db_row_get_optional_integer(row, 5)),
                       TRY(db_row_get_optional_integer(row, 6)),
                       TRY(db_row_get_optional_integer(row, 7))};
}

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
    const std::vector<StoredState> rows = TRY(db_select_all(
        db,
        "SELECT a.id, a.current_cap, a.max_caps, a.last_view, a.lifecycle_state, a.finished, a.watching, a.pending"
        " FROM anime_item a JOIN media_item m ON m.id = a.id AND m.media_type IN ('anime', 'ova', 'spinoff')"
        " WHERE a.rowid IN (SELECT value FROM json_each(?1))"
        " OR a.id IN (SELECT anime_id FROM notification_event WHERE status IN ('pending', 'attended'))",
        {rowid_list(watch.written())},
        {"cannot prepare series state select: ", "cannot query series states: ", "cannot read series state: "},
        read_state));
    std::map<std::string, CardFormStateDto> states;
    for (const StoredState& row : rows) {
        SeriesProgress progress{
            row.current_cap, row.max_caps,
            row.last_view,   row.lifecycle_state ? std::optional<std::string_view>(*row.lifecycle_state) : std::nullopt,
            row.finished,    row.watching,
            row.pending};
        put_series_progress(states[row.id], progress);
    }
    return states;
}

}  // namespace brivanta::reminders
