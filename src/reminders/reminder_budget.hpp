#pragma once

// The start-up command keeps only the newest pending reminders (it trims them
// to notification_trim_limit right after making the day's ones). On a large
// catalog after a long absence it would insert thousands of reminders only to
// delete them a moment later; the budget tells which new rows can outlast the
// trim, so that only those are written. Rows that already exist are always
// refreshed as before, and the episode counters move as if every reminder had
// been written.

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "catalog_db/connection.hpp"

namespace brivanta::reminders {

class ReminderBudget {
public:
    // Reads the pending and the day's reminders once: the rows a new
    // reminder of `day` made at `now` would compete with in the trim.
    static Result<ReminderBudget> read(catalog_db::CatalogConnection& db, std::string_view day, std::string_view now,
                                       std::int64_t keep);

    // Whether the backlog reminder of a kind for a series is to be written:
    // yes when it refreshes a row that exists, or when it is new and a place
    // among the kept rows is left (it takes that place).
    bool take_backlog(std::string_view kind, std::string_view anime_id, std::string_view day);

    // The same for the day's "airing_today" reminder of a series.
    bool take_airing(std::string_view anime_id);

private:
    bool take_new(std::string_view kind, std::string_view anime_id);

    std::int64_t m_places = 0;
    std::set<std::pair<std::string, std::string>, std::less<>> m_pending;  // (kind, series), any day
    std::set<std::pair<std::string, std::string>, std::less<>> m_today;    // (kind, series) on the day
};

}  // namespace brivanta::reminders
