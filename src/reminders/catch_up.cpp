/*
 * Counts the episodes that aired between the last run and today, series by series, and leaves
 * backlog reminders about them. The stored day of the last run and each series' last counted day
 * decide which days are walked; the walk itself only yields a step, which catch_up_series then
 * writes to the database and afterwards copies into the row. The new last-run day is stored at the
 * very end, so an error on the way returns before it moves.
 */
#include "reminders/catch_up.hpp"

#include "catalog_db/models/anime.hpp"
#include "catalog_db/models/app_state.hpp"
#include "catalog_db/models/notification_event.hpp"
#include "common/json.hpp"
#include "common/uuid.hpp"
#include "reminders/airing_days.hpp"
#include "reminders/missed_days.hpp"
#include "reminders/series_counters.hpp"

namespace brivanta::reminders {

using namespace catalog_db;

namespace {

// The day of the last run; none when there is none or it cannot be read. A
// bare date without JSON quotes is accepted too.
std::optional<Date> read_last_run(const std::optional<std::string>& stored) {
    if (!stored) return std::nullopt;
    // A quoted day parses as a JSON string and is read from its content. A bare 2026-03-01 is not
    // valid JSON, so the raw text is tried as a day instead.
    auto value = json::parse(*stored);
    if (value && value->is_string()) return parse_local_day(value->as_string());
    return parse_local_day(*stored);
}

Status leave_backlog_reminder(CatalogConnection& db, std::string_view kind, const AnimeRow& series,
                              std::string_view day, std::string_view now, ReminderBudget* budget) {
    // A null budget sets no limit. A reminder the budget refuses counts as success, so the
    // catch-up goes on and the counter still moves.
    if (budget && !budget->take_backlog(kind, series.media.id, day)) return {};
    const std::string id = random_uuid_v4();
    return upsert_backlog_notification(db,
                                       {
                                           .kind = kind,
                                           .new_id = id,
                                           .anime_id = series.media.id,
                                           .day = day,
                                           .title = series.media.title,
                                           .image_src = series.media.image_src,
                                           .source = series.media.source ? std::string_view(*series.media.source) : "",
                                           .first_eligible_at = now,
                                       },
                                       now);
}

// `missed` holds the series' own missed days: none when its counter has
// counted every one of them already.
Status catch_up_series(CatalogConnection& db, AnimeRow& series, const std::optional<MissedDays>& missed,
                       std::string_view day, std::string_view now, ReminderBudget* budget) {
    // The walk is given the row's values as they were read; the row must stay unchanged until the
    // writes below have succeeded.
    CatchUpStep step = walk_missed_days(missed, parse_airing_days(series.airing_days.value_or("")),
                                        lifecycle_is_live(series.lifecycle_state), series.current_cap, series.max_caps);
    if (step.advanced > 0) {
        // The new counter is stored with the last day it covers, so a later walk can start after
        // that day. This relies on last_counted being set whenever advanced is above 0.
        TRY_WITH(count_aired_episode(db, series.media.id, step.current_cap, *step.last_counted, now),
                 "cannot persist catch-up current_cap for anime '" + series.media.id + "': ");
        // One reminder per series, dated today, however many episodes the step counted.
        TRY(leave_backlog_reminder(db, "inactivity_catchup", series, day, now, budget));
    }
    if (step.completed_on)
        TRY_WITH(finish_series(db, series.media.id, format_local_day(*step.completed_on), now),
                 "cannot persist auto completion state for anime '" + series.media.id + "': ");
    if (has_only_final_episode_left(step, series.max_caps, series.last_view))
        TRY(leave_backlog_reminder(db, "final_chapter_pending", series, day, now, budget));

    // The row as the writes above left it.
    if (step.advanced > 0) series.current_cap = step.current_cap;
    if (step.completed_on) {
        series.lifecycle_state = "finished";
        series.finished = 1;
        series.watching = 0;
        series.pending = 0;
        // A completion day already present is kept. The airing reminders compare this field with
        // today, so replacing it would change whether a finished series still gets one.
        if (!series.completed_local_day) series.completed_local_day = format_local_day(*step.completed_on);
    }
    return {};
}

}  // namespace

// False on a first run or when the stored day cannot be read. A last run on the 10th gives false
// on the 11th, as no day lies between, and true on the 12th.
Result<bool> catch_up_due(CatalogConnection& db, std::string_view day) {
    auto today = parse_local_day(day);
    if (!today) return fail("invalid local day format for catch-up: '" + std::string(day) + "'");
    auto last_run = read_last_run(TRY(load_app_state_value(db, last_catchup_key)));
    return last_run && MissedDays::between(*last_run, *today);
}

Status run_airing_catch_up(CatalogConnection& db, std::string_view day, std::string_view now) {
    std::vector<AnimeRow> series;
    // When nothing is due the list stays empty, which spares reading the series; the call below
    // still stores the day.
    if (TRY(catch_up_due(db, day))) series = TRY(select_anime_rows(db));
    return run_airing_catch_up(db, day, now, series, nullptr);
}

Status run_airing_catch_up(CatalogConnection& db, std::string_view day, std::string_view now,
                           std::vector<AnimeRow>& series, ReminderBudget* budget) {
    auto today = parse_local_day(day);
    if (!today) return fail("invalid local day format for catch-up: '" + std::string(day) + "'");

    auto last_run = read_last_run(TRY(load_app_state_value(db, last_catchup_key)));
    if (last_run)
        if (auto missed = MissedDays::between(*last_run, *today)) {
            // A series whose counter has counted some of these days (the
            // stored day went back, or the clock did) walks only the days
            // after: no day counts twice.
            const auto counted =
                TRY_WITH(read_counted_days(db, *last_run), "cannot read counted episode days for catch-up: ");
            for (AnimeRow& row : series) {
                // With a last run on the 1st and today the 6th, a series without an entry walks
                // the 2nd to the 5th, while one counted up to the 3rd walks only the 4th and 5th.
                auto found = counted.find(row.media.id);
                TRY(catch_up_series(db, row,
                                    found == counted.end() ? missed : MissedDays::between(found->second, *today), day,
                                    now, budget));
            }
        }

    // Reached on a first run too, which gives the next run a day to start from.
    return store_last_catchup_local_day(db, day, now);
}

Status store_last_catchup_local_day(CatalogConnection& db, std::string_view day, std::string_view now) {
    // Quoted so that read_last_run finds a JSON string. The day is not checked here;
    // run_airing_catch_up has parsed it before calling.
    return save_app_state_value(db, last_catchup_key, json::quote(day), now);
}

}  // namespace brivanta::reminders
