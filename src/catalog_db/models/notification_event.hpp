#pragma once

// The reminder rows of `notification_event` and the two records in which
// they travel to the page.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog_db/connection.hpp"
#include "catalog_db/dto.hpp"
#include "common/json.hpp"

namespace brivanta::catalog_db {

// One reminder as the page receives it. The two integer snapshots are not
// stored in the row: they are the series' counters at the moment of listing.
struct NotificationEventDto {
    std::string id;
    std::string kind;
    std::string anime_id;
    std::string local_day;
    std::string status;
    std::string title_snapshot;
    std::string image_src_snapshot;
    std::string source_snapshot;
    std::string first_eligible_at;
    std::optional<std::string> last_notified_at;
    std::int64_t notified_count = 0;
    std::int64_t current_cap_snapshot = 0;
    std::int64_t last_view_snapshot = 0;
    std::optional<std::string> attended_at;
    std::string created_at;
    std::string updated_at;
};

// The answer of every reminder list command. Despite its name it holds every
// stored reminder of every day; `local_day` is the day the command ran for.
// `series` holds the stored progress (the progress fields of a card) of the
// series the command wrote and of those the listed reminders refer to.
struct NotificationsTodayDto {
    std::string local_day;
    std::vector<NotificationEventDto> items;
    std::map<std::string, CardFormStateDto> series;
};

// The compact JSON of the records, every key written, in declared order.
void write_notification_event(json::Writer& out, const NotificationEventDto& event);
std::string notifications_today_json(const NotificationsTodayDto& today);

// The table functions below run inside the calling command's transaction on
// its connection; none opens, begins, commits or rolls back anything, and none
// reads the clock: the command hands in its one `day` and `now`.

// The list every reminder command answers with. First drops the reminders
// whose series is gone (or is no series any more), and attends the pending
// final-chapter reminders whose series has been watched to the end.
Result<NotificationsTodayDto> list_notifications_for_day(CatalogConnection& db, std::string_view day,
                                                         std::string_view now);

// Every reminder, pending first, then the newest day, then the latest
// delivery (else creation), then the title without regard to ASCII case.
Result<std::vector<NotificationEventDto>> select_notification_events(CatalogConnection& db);

// Deletes one reminder; an id that names none is no error.
Status delete_notification_event(CatalogConnection& db, std::string_view id);

// Attends a pending reminder and every other pending reminder of its series,
// then brings the series' last viewed episode (and, at its total, its
// completion) up to the latest released episode. An id that names no pending
// reminder changes nothing.
Status mark_notification_attended(CatalogConnection& db, std::string_view id, std::string_view now);

// A reminder the catch-up leaves behind ("inactivity_catchup" or
// "final_chapter_pending"), with the series' snapshots of the moment.
struct BacklogNotification {
    std::string_view kind;
    std::string_view new_id;  // used only when a row is inserted
    std::string_view anime_id;
    std::string_view day;
    std::string_view title;
    std::string_view image_src;
    std::string_view source;
    std::string_view first_eligible_at;
};

// Keeps one pending backlog reminder per kind and series: the oldest pending
// one moves to the given day with fresh snapshots, or a new one is inserted.
Status upsert_backlog_notification(CatalogConnection& db, const BacklogNotification& reminder, std::string_view now);

// Today's reminder of a series that airs today, with its snapshots.
struct AiringNotification {
    std::string_view new_id;
    std::string_view anime_id;
    std::string_view day;
    std::string_view title;
    std::string_view image_src;
    std::string_view source;
};

// Whether the user already attended any reminder of the series for the day.
Result<bool> notification_attended_on_day(CatalogConnection& db, std::string_view anime_id, std::string_view day);

// Inserts the day's pending "airing_today" reminder unless the series already
// has one; true when a row was written.
Result<bool> insert_airing_today_notification(CatalogConnection& db, const AiringNotification& reminder,
                                              std::string_view now);

// Refreshes the snapshots and eligibility of the day's existing
// "airing_today" reminder of the series.
Status refresh_airing_today_notification(CatalogConnection& db, const AiringNotification& reminder,
                                         std::string_view now);

// How many pending and, apart, how many attended reminders the start-up trim
// keeps.
inline constexpr std::int64_t notification_trim_limit = 40;

// Deletes the pending reminders beyond the newest `keep` by creation, and the
// attended ones beyond the newest `keep` by attendance (else creation).
Status trim_pending_notifications(CatalogConnection& db, std::int64_t keep);
Status trim_attended_notifications(CatalogConnection& db, std::int64_t keep);

// Deletes every reminder of every day, kind and status.
Status delete_all_notifications(CatalogConnection& db);

// Counts one delivery for each id that names a pending reminder, in order;
// other ids change nothing. The update is compiled once for the whole list.
Status record_notification_deliveries(CatalogConnection& db, const std::vector<std::string>& ids, std::string_view now);

}  // namespace brivanta::catalog_db
