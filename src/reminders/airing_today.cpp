#include "reminders/airing_today.hpp"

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
    auto date = parse_local_day(day);
    if (!date) return fail("invalid local day format for airing reminders: '" + std::string(day) + "'");
    const unsigned today = weekday_index(*date);

    for (const AnimeRow& series : TRY(select_anime_rows(db))) {
        if (!parse_airing_days(series.airing_days.value_or("")).contains(today)) continue;
        if (!airs_for_reminders(series, day)) continue;
        if (TRY(notification_attended_on_day(db, series.id, day))) continue;

        const std::string id = TRY(random_uuid_v4());
        const AiringNotification reminder{
            .new_id = id,
            .anime_id = series.id,
            .day = day,
            .title = series.title,
            .image_src = series.image_src,
            .source = series.source ? std::string_view(*series.source) : std::string_view(""),
        };
        if (!TRY(insert_airing_today_notification(db, reminder, now))) {
            TRY(refresh_airing_today_notification(db, reminder, now));
            continue;
        }
        if (auto next = advance_one_episode(series.current_cap, series.max_caps))
            TRY_WITH(set_series_current_cap(db, series.id, *next, now),
                     "cannot advance current_cap for anime '" + series.id + "': ");
    }
    return {};
}

}  // namespace brivanta::reminders
