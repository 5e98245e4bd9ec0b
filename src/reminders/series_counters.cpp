/*
 * Reads and writes the counting record and the completion of a series in its anime_item row.
 * read_counted_days supplies the days a caller compares with before counting; count_aired_episode
 * stores whatever day it is given without making that comparison itself.
 */
#include "reminders/series_counters.hpp"

#include <utility>

namespace brivanta::reminders {

using namespace catalog_db;

// A series with no counted day is missing from the map, because NULL fails the SQL comparison.
Result<std::map<std::string, Date, std::less<>>> read_counted_days(CatalogConnection& db, Date from) {
    struct Counted {
        std::string id;
        std::string day;
    };
    // Day texts compare in calendar order.
    auto rows = TRY(
        db_select_all(db, "SELECT id, airing_counted_local_day FROM anime_item WHERE airing_counted_local_day >= ?1",
                      {format_local_day(from)}, {"", "", ""}, [](const Row& row) -> Result<Counted> {
                          return Counted{TRY(db_row_get_text(row, 0)), TRY(db_row_get_text(row, 1))};
                      }));
    std::map<std::string, Date, std::less<>> counted;
    for (Counted& row : rows)
        if (auto day = parse_local_day(row.day)) counted.emplace(std::move(row.id), *day);
    return counted;
}

Status count_aired_episode(CatalogConnection& db, std::string_view anime_id, std::optional<std::int64_t> current_cap,
                           Date day, std::string_view now) {
    const std::string counted = format_local_day(day);
    // Counter and day go into one UPDATE, so a failure cannot store one without the other. Without
    // a counter only the day moves and updated_at stays.
    if (current_cap)
        TRY(db_execute(db,
                       "UPDATE anime_item SET current_cap = ?1, airing_counted_local_day = ?2, updated_at = ?3"
                       " WHERE id = ?4",
                       {*current_cap, counted, now, anime_id}));
    else
        TRY(db_execute(db, "UPDATE anime_item SET airing_counted_local_day = ?1 WHERE id = ?2", {counted, anime_id}));
    return {};
}

Status finish_series(CatalogConnection& db, std::string_view anime_id, std::string_view completed_on,
                     std::string_view now) {
    // State and flags change in one statement, so no reader sees a half-finished series. A second
    // call keeps the first completion day but moves updated_at again.
    TRY(db_execute(db,
                   "UPDATE anime_item SET lifecycle_state = 'finished', finished = 1, watching = 0, pending = 0,"
                   " completed_local_day = COALESCE(completed_local_day, ?1), updated_at = ?2 WHERE id = ?3",
                   {completed_on, now, anime_id}));
    return {};
}

}  // namespace brivanta::reminders
