/*
 * Decides in memory which reminders are worth writing, after a single read of the stored rows.
 * read() gathers the keys that exist and the number of places open to new rows; the take methods
 * say yes to a known key at no cost and otherwise spend a place through take_new. Each place is
 * spent at once, so the order of the calls decides which new reminders get one.
 */
#include "reminders/reminder_budget.hpp"

namespace brivanta::reminders {

using namespace catalog_db;

Result<ReminderBudget> ReminderBudget::read(CatalogConnection& db, std::string_view day, std::string_view now,
                                            std::int64_t keep) {
    ReminderBudget budget;
    const std::string prefix = "cannot read notification_event rows: ";
    struct Entry {
        std::string kind, anime_id, local_day, status, created_at;
    };
    auto rows = TRY_WITH(db_select_all(db,
                                       "SELECT kind, anime_id, local_day, status, created_at FROM notification_event"
                                       " WHERE status = 'pending' OR local_day = ?1",
                                       {day}, {"", "", ""},
                                       [](const Row& row) -> Result<Entry> {
                                           return Entry{TRY(db_row_get_text(row, 0)), TRY(db_row_get_text(row, 1)),
                                                        TRY(db_row_get_text(row, 2)), TRY(db_row_get_text(row, 3)),
                                                        TRY(db_row_get_text(row, 4))};
                                       }),
                         prefix);
    // A pending row made at `now` or later ties with or beats every new row
    // in the trim's order, so it keeps a place of its own.
    std::int64_t newer = 0;
    for (Entry& row : rows) {
        if (row.status == "pending") {
            budget.m_pending.emplace(row.kind, row.anime_id);
            // This compares texts, so it follows time only while both stamps share one sortable
            // format.
            if (row.created_at >= now) ++newer;
        }
        // The strings are moved out here, so this has to come after the pending branch, which
        // still copies them.
        if (row.local_day == day) budget.m_today.emplace(std::move(row.kind), std::move(row.anime_id));
    }
    // With keep at 200 and 3 such rows, 197 places remain. Older pending rows are not subtracted,
    // since new rows push them out. A negative result acts like zero in take_new.
    budget.m_places = keep - newer;
    return budget;
}

bool ReminderBudget::take_new(std::string_view kind, std::string_view anime_id) {
    if (m_places <= 0) return false;
    --m_places;
    m_pending.emplace(kind, anime_id);
    return true;
}

bool ReminderBudget::take_backlog(std::string_view kind, std::string_view anime_id, std::string_view) {
    std::pair<std::string, std::string> key{kind, anime_id};
    // A pending row of any day counts as existing here, and so does a row of the day that is no
    // longer pending.
    if (m_pending.contains(key) || m_today.contains(key)) return true;
    if (!take_new(kind, anime_id)) return false;
    m_today.insert(std::move(key));
    return true;
}

bool ReminderBudget::take_airing(std::string_view anime_id) {
    std::pair<std::string, std::string> key{"airing_today", anime_id};
    // Only the day's own rows count: a pending airing reminder left from an earlier day does not
    // spare this one its place.
    if (m_today.contains(key)) return true;
    if (!take_new("airing_today", anime_id)) return false;
    m_today.insert(std::move(key));
    return true;
}

}  // namespace brivanta::reminders
