#include "reminders/series_counters.hpp"

namespace brivanta::reminders {

using namespace catalog_db;

Status set_series_current_cap(CatalogConnection& db, std::string_view anime_id, std::int64_t current_cap,
                              std::string_view now) {
    TRY(db_execute(db, "UPDATE anime_item SET current_cap = ?1, updated_at = ?2 WHERE id = ?3",
                   {current_cap, now, anime_id}));
    return {};
}

Status finish_series(CatalogConnection& db, std::string_view anime_id, std::string_view completed_on,
                     std::string_view now) {
    TRY(db_execute(db,
                   "UPDATE anime_item SET lifecycle_state = 'finished', finished = 1, watching = 0, pending = 0,"
                   " completed_local_day = COALESCE(completed_local_day, ?1), updated_at = ?2 WHERE id = ?3",
                   {completed_on, now, anime_id}));
    return {};
}

}  // namespace brivanta::reminders
