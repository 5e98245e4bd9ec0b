#include "reminders/airing_today.hpp"

#include <set>

#include "catalog_db/models/anime.hpp"
#include "catalog_db/models/notification_event.hpp"
#include "common/text.hpp"
#include "common/uuid.hpp"
#include "reminders/airing_days.hpp"
#include "reminders/episode_counter.hpp"
#include "reminders/series_counters.hpp"

namespace brivanta::reminders {

using namespace catalog_db;

namespace {

// A series airs for reminders while it is live, and on the day it was
// completed (its final episode aired that day).
bool airs_for_reminders(const AnimeRow& series, std::string_view day) {
    if (lifecycle_is_live(series.lifecycle_state)) return true;
    return series.completed_local_day && text::trim_unicode_space(*series.completed_local_day) == day;
}

}  // namespace

Status generate_airing_today_notifications(CatalogConnection& db, std::string_view day, std::string_view now) {
    if (!parse_local_day(day)) return fail("invalid local day format for airing reminders: '" + std::string(day) + "'");
    return generate_airing_today_notifications(db, day, now, TRY(select_anime_rows(db)), nullptr);
}

Status generate_airing_today_notifications(CatalogConnection& db, std::string_view day, std::string_view now,
                                           const std::vector<AnimeRow>& all_series, ReminderBudget* budget) {
    auto date = parse_local_day(day);
    if (!date) return fail("invalid local day format for airing reminders: '" + std::string(day) + "'");
    const unsigned today = weekday_index(*date);

    // The series with a reminder the user attended today, read once.
    auto attended = TRY_WITH(db_select_all(db,
                                           "SELECT DISTINCT anime_id FROM notification_event"
                                           " WHERE local_day = ?1 AND status = 'attended'",
                                           {day}, {"", "", ""}, [](const Row& row) { return db_row_get_text(row, 0); }),
                             "cannot check attended notifications on day '" + std::string(day) + "': ");
    const std::set<std::string, std::less<>> attended_today(attended.begin(), attended.end());

    // The series whose episode of the day is counted already.
    const auto counted =
        TRY_WITH(read_counted_days(db, *date), "cannot read counted episode days on day '" + std::string(day) + "': ");

    for (const AnimeRow& series : all_series) {
        if (!parse_airing_days(series.airing_days.value_or("")).contains(today)) continue;
        if (!airs_for_reminders(series, day)) continue;
        if (attended_today.contains(series.media.id)) continue;

        AiringNotification reminder{
            .anime_id = series.media.id,
            .day = day,
            .title = series.media.title,
            .image_src = series.media.image_src,
            .source = series.media.source ? std::string_view(*series.media.source) : std::string_view(""),
        };
        // The day's episode is counted: the day's reminder is refreshed
        // while it is there; one the user deleted, or the start-up's trim
        // removed, stays away.
        if (counted.contains(series.media.id)) {
            TRY(refresh_airing_today_notification(db, reminder, now));
            continue;
        }
        const std::string id = random_uuid_v4();
        reminder.new_id = id;
        // A reminder the trim would delete at once is left unwritten; the
        // day's episode counts as if it had been.
        const bool write = !budget || budget->take_airing(series.media.id);
        std::optional<std::int64_t> next;
        if (write && !TRY(insert_airing_today_notification(db, reminder, now))) {
            // The day's reminder was made before the row kept its counted
            // day (by an earlier version): the episode is counted already.
            TRY(refresh_airing_today_notification(db, reminder, now));
        } else {
            next = advance_one_episode(series.current_cap, series.max_caps);
        }
        TRY_WITH(count_aired_episode(db, series.media.id, next, *date, now),
                 (next ? "cannot advance current_cap for anime '" : "cannot record the counted day for anime '") +
                     series.media.id + "': ");
    }
    return {};
}

}  // namespace brivanta::reminders
