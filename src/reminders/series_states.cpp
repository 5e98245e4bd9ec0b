#include "reminders/series_states.hpp"

#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>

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

// The progress card fields of one stored series row, by its id.
Result<std::pair<std::string, CardFormStateDto>> read_state(const Row& row) {
    const std::optional<std::string> lifecycle_state = TRY(db_row_get_optional_text(row, 4));
    const SeriesProgress progress{TRY(db_row_get_optional_integer(row, 1)),
                                  TRY(db_row_get_optional_integer(row, 2)),
                                  TRY(db_row_get_optional_integer(row, 3)),
                                  lifecycle_state ? std::optional<std::string_view>(*lifecycle_state) : std::nullopt,
                                  TRY(db_row_get_optional_integer(row, 5)),
                                  TRY(db_row_get_optional_integer(row, 6)),
                                  TRY(db_row_get_optional_integer(row, 7))};
    std::pair<std::string, CardFormStateDto> state{TRY(db_row_get_text(row, 0)), {}};
    put_series_progress(state.second, progress);
    return state;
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
    auto rows = TRY(db_select_all(
        db,
        "SELECT a.id, a.current_cap, a.max_caps, a.last_view, a.lifecycle_state, a.finished, a.watching, a.pending"
        " FROM anime_item a JOIN media_item m ON m.id = a.id AND m.media_type IN ('anime', 'ova', 'spinoff')"
        " WHERE a.rowid IN (SELECT value FROM json_each(?1))"
        " OR a.id IN (SELECT anime_id FROM notification_event WHERE status IN ('pending', 'attended'))",
        {rowid_list(watch.written())},
        {"cannot prepare series state select: ", "cannot query series states: ", "cannot read series state: "},
        read_state));
    return std::map<std::string, CardFormStateDto>(std::make_move_iterator(rows.begin()),
                                                   std::make_move_iterator(rows.end()));
}

}  // namespace brivanta::reminders
