/*
 * Counts the session starts of a day with one upsert, keyed by the day text that the caller
 * passes.
 */
#include "catalog_db/models/user_session_daily.hpp"

#include <string>

namespace brivanta::catalog_db {

Status upsert_user_session_day(CatalogConnection& connection, std::string_view local_day, std::string_view now) {
    // The first call for a day stores count 1 and `now` in both open times. A second keeps
    // first_opened_at and makes the count 2, as a bare open_count means the stored row's value.
    TRY_WITH(db_execute(connection,
                        "INSERT INTO user_session_daily (local_day, first_opened_at, last_opened_at, open_count, "
                        "updated_at)\n"
                        "VALUES (?1, ?2, ?2, 1, ?2)\n"
                        "ON CONFLICT(local_day) DO UPDATE SET last_opened_at = excluded.last_opened_at, "
                        "updated_at = excluded.updated_at, open_count = open_count + 1",
                        {local_day, now}),
             "cannot upsert user_session_daily row for '" + std::string(local_day) + "': ");
    return {};
}

}  // namespace brivanta::catalog_db
