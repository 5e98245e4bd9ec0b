/*
 * Keeps the reminders of series in notification_event and writes them out as JSON. A row enters as
 * pending, through the backlog upsert or the airing insert, and its status only ever moves on to
 * attended, never back. Listing first deletes orphans and attends reminders that the viewing has
 * overtaken, then reads what is left; attending a reminder by hand also moves the series' own
 * progress. Functions of several statements open no transaction themselves, so the caller's
 * transaction has to hold them together.
 */
#include "catalog_db/models/notification_event.hpp"

#include "catalog_db/single_row_queries.hpp"

namespace brivanta::catalog_db {

namespace {

// An absent value is written as null and not left out, so every event object has the same keys.
void optional_string(json::Writer& out, const std::optional<std::string>& value) {
    if (value)
        out.string(*value);
    else
        out.null();
}

}  // namespace

void write_notification_event(json::Writer& out, const NotificationEventDto& e) {
    // The comma operator evaluates from left to right, so each key is written before its value.
    out.begin_object();
    out.key("id"), out.string(e.id);
    out.key("kind"), out.string(e.kind);
    out.key("animeId"), out.string(e.anime_id);
    out.key("localDay"), out.string(e.local_day);
    out.key("status"), out.string(e.status);
    out.key("titleSnapshot"), out.string(e.title_snapshot);
    out.key("imageSrcSnapshot"), out.string(e.image_src_snapshot);
    out.key("sourceSnapshot"), out.string(e.source_snapshot);
    out.key("firstEligibleAt"), out.string(e.first_eligible_at);
    out.key("lastNotifiedAt"), optional_string(out, e.last_notified_at);
    out.key("notifiedCount"), out.integer(e.notified_count);
    out.key("currentCapSnapshot"), out.integer(e.current_cap_snapshot);
    out.key("lastViewSnapshot"), out.integer(e.last_view_snapshot);
    out.key("attendedAt"), optional_string(out, e.attended_at);
    out.key("createdAt"), out.string(e.created_at);
    out.key("updatedAt"), out.string(e.updated_at);
    out.end_object();
}

std::string notifications_today_json(const NotificationsTodayDto& today) {
    std::string text;
    // The writer appends to text, which is complete only after the last end_object.
    json::Writer out(text);
    out.begin_object();
    out.key("localDay"), out.string(today.local_day);
    out.key("items");
    out.begin_array();
    for (const NotificationEventDto& event : today.items) write_notification_event(out, event);
    out.end_array();
    // An optional member: a list that concerns no series is written as before.
    if (today.series.empty()) {
        out.end_object();
        return text;
    }
    out.key("series");
    out.begin_object();
    for (const auto& [id, card] : today.series) {
        out.key(id);
        out.begin_object();
        // Both counts go out as JSON strings here, unlike the integers currentCapSnapshot and
        // lastViewSnapshot of an event.
        out.key("currentCap"), out.string(card.current_cap);
        out.key("lastView"), out.string(card.last_view);
        out.key("lifecycleState"), out.string(card.lifecycle_state);
        out.key("finished"), out.boolean(card.finished);
        out.key("watching"), out.boolean(card.watching);
        out.key("pending"), out.boolean(card.pending);
        out.end_object();
    }
    out.end_object();
    out.end_object();
    return text;
}

}  // namespace brivanta::catalog_db

namespace brivanta::catalog_db {

namespace {

std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// A reminder's series still exists when its item is a series and has its
// series row; reminders of anything else are orphans.
constexpr std::string_view series_exists =
    "SELECT 1 FROM media_item m JOIN anime_item a ON a.id = m.id"
    " WHERE m.id = notification_event.anime_id AND m.media_type IN ('anime', 'ova', 'spinoff')";

Result<NotificationEventDto> read_notification_event(const Row& row) {
    NotificationEventDto e;
    // Positions 0 to 15 follow the select list in select_notification_events; changing one without
    // the other puts values into the wrong members.
    e.id = TRY(db_row_get_text(row, 0));
    e.kind = TRY(db_row_get_text(row, 1));
    e.anime_id = TRY(db_row_get_text(row, 2));
    e.local_day = TRY(db_row_get_text(row, 3));
    e.status = TRY(db_row_get_text(row, 4));
    e.title_snapshot = TRY(db_row_get_text(row, 5));
    e.image_src_snapshot = TRY(db_row_get_text(row, 6));
    // Read as a required text although the column may be NULL, because the select turns NULL into
    // an empty text.
    e.source_snapshot = TRY(db_row_get_text(row, 7));
    e.first_eligible_at = TRY(db_row_get_text(row, 8));
    e.last_notified_at = TRY(db_row_get_optional_text(row, 9));
    e.notified_count = TRY(db_row_get_integer(row, 10));
    // This and the next value come from the series row as it is at reading time, not from the
    // reminder. Both are 0 when the series row is missing or holds NULL.
    e.current_cap_snapshot = TRY(db_row_get_integer(row, 11));
    e.last_view_snapshot = TRY(db_row_get_integer(row, 12));
    e.attended_at = TRY(db_row_get_optional_text(row, 13));
    e.created_at = TRY(db_row_get_text(row, 14));
    e.updated_at = TRY(db_row_get_text(row, 15));
    return e;
}

}  // namespace

Result<NotificationsTodayDto> list_notifications_for_day(CatalogConnection& db, std::string_view day,
                                                         std::string_view now) {
    // The subquery names notification_event.anime_id of the outer statement, so it works only in a
    // statement on that table without an alias. Built once, on the first call.
    static const std::string purge =
        "DELETE FROM notification_event WHERE NOT EXISTS (" + std::string(series_exists) + ")";
    // Has to come before the select, whose left join would still list a reminder without a series.
    // A series turned into a movie loses its reminders here as well.
    TRY_WITH(db_execute(db, purge, {}), "cannot purge orphan notification events: ");

    // The shared subquery ends inside its WHERE clause, so further conditions can be appended
    // before the bracket is closed. With max_caps 12, a last_view of 12 attends the reminder and
    // 11 leaves it pending; an unknown total never attends it.
    static const std::string auto_attend =
        "UPDATE notification_event SET status = 'attended', attended_at = COALESCE(attended_at, ?1), updated_at = ?1"
        " WHERE kind = 'final_chapter_pending' AND status = 'pending' AND EXISTS (" +
        std::string(series_exists) + " AND a.max_caps IS NOT NULL AND COALESCE(a.last_view, 0) >= a.max_caps)";
    TRY_WITH(db_execute(db, auto_attend, {now}), "cannot auto-attend final_chapter_pending notifications: ");

    // The day only labels the answer and filters nothing, so reminders of other days are listed
    // too. The series member is left for the caller to fill.
    return NotificationsTodayDto{std::string(day), TRY(select_notification_events(db))};
}

Result<std::vector<NotificationEventDto>> select_notification_events(CatalogConnection& db) {
    // Pending reminders come first whatever their day, so an old pending one stands above an
    // attended one of today. Within a status the newest day leads, then the latest delivery, or
    // the creation time for one never delivered, then the title without regard to ASCII case.
    return db_select_all(
        db,
        "SELECT n.id, n.kind, n.anime_id, n.local_day, n.status, n.title_snapshot, n.image_src_snapshot,"
        " COALESCE(n.source_snapshot, ''), n.first_eligible_at, n.last_notified_at, n.notified_count,"
        " COALESCE(a.current_cap, 0), COALESCE(a.last_view, 0), n.attended_at, n.created_at, n.updated_at"
        " FROM notification_event n LEFT JOIN anime_item a ON a.id = n.anime_id"
        " WHERE n.status IN ('pending', 'attended')"
        " ORDER BY CASE WHEN n.status = 'pending' THEN 0 ELSE 1 END, n.local_day DESC,"
        " COALESCE(n.last_notified_at, n.created_at) DESC, n.title_snapshot COLLATE NOCASE ASC",
        {},
        {"cannot prepare notification_event select: ", "cannot query notification_event rows: ",
         "cannot read notification_event row: "},
        read_notification_event);
}

Status delete_notification_event(CatalogConnection& db, std::string_view id) {
    // An id without a row deletes nothing and still succeeds.
    TRY_WITH(db_execute(db, "DELETE FROM notification_event WHERE id = ?1", {id}),
             "cannot delete notification " + quoted(id) + ": ");
    return {};
}

// Attends the reminder, then the other pending ones of its series, then moves the series on. With
// last_view 9, current_cap 12 and max_caps 12, seen is MIN(12, MAX(9, 12)) = 12, which reaches the
// total and finishes the series. With current_cap 10 it is 10 and the state stays as it is. With
// no released episode, seen is the old last_view. A completion day already set is kept.
Status mark_notification_attended(CatalogConnection& db, std::string_view id, std::string_view now) {
    std::int64_t attended = TRY_WITH(
        db_execute(db,
                   "UPDATE notification_event SET status = 'attended', attended_at = COALESCE(attended_at, ?1),"
                   " updated_at = ?1 WHERE id = ?2 AND status = 'pending'",
                   {now, id}),
        "cannot mark notification " + quoted(id) + " as attended: ");
    // No row changed means the id is unknown or was attended before. Stopping here keeps a
    // repeated call from moving the series' progress a second time, after more episodes may have
    // come out.
    if (attended == 0) return {};

    // Covers every kind and day of the series. The subquery still finds the series, because the
    // first update changed the reminder's status but kept its row.
    TRY_WITH(db_execute(db,
                        "UPDATE notification_event SET status = 'attended', attended_at = COALESCE(attended_at, ?1),"
                        " updated_at = ?1 WHERE status = 'pending'"
                        " AND anime_id = (SELECT anime_id FROM notification_event WHERE id = ?2)",
                        {now, id}),
             "cannot mark all pending notifications as attended for anime of " + quoted(id) + ": ");

    // The user has seen what the reminder announced: the last viewed episode
    // catches up with the latest released one, never beyond the total, and a
    // series watched to a positive total is finished on the reminder's day.
    TRY_WITH(db_execute(db,
                        "UPDATE anime_item SET last_view = p.seen,"
                        " lifecycle_state = CASE WHEN p.done THEN 'finished' ELSE lifecycle_state END,"
                        " finished = CASE WHEN p.done THEN 1 ELSE finished END,"
                        " watching = CASE WHEN p.done THEN 0 ELSE watching END,"
                        " pending = CASE WHEN p.done THEN 0 ELSE pending END,"
                        " completed_local_day = CASE WHEN p.done THEN COALESCE(completed_local_day, p.day)"
                        " ELSE completed_local_day END,"
                        " updated_at = ?1"
                        " FROM (SELECT q.id, q.seen, q.day,"
                        "   (q.max_caps IS NOT NULL AND q.max_caps > 0 AND q.seen >= q.max_caps) AS done"
                        "   FROM (SELECT a.id, a.max_caps, n.local_day AS day,"
                        "     CASE WHEN COALESCE(a.current_cap, 0) <= 0 THEN COALESCE(a.last_view, 0)"
                        "       WHEN a.max_caps IS NOT NULL AND a.max_caps >= 0 THEN"
                        "         MIN(a.max_caps, MAX(COALESCE(a.last_view, 0), COALESCE(a.current_cap, 0)))"
                        "       ELSE MAX(COALESCE(a.last_view, 0), COALESCE(a.current_cap, 0)) END AS seen"
                        "     FROM notification_event n JOIN anime_item a ON a.id = n.anime_id WHERE n.id = ?2) q) p"
                        " WHERE anime_item.id = p.id",
                        {now, id}),
             "cannot sync last_view from attended notification " + quoted(id) + ": ");
    return {};
}

Status upsert_backlog_notification(CatalogConnection& db, const BacklogNotification& r, std::string_view now) {
    const std::string anime = quoted(r.anime_id);
    // The day is not part of the search: a series has its pending reminder of a kind moved to the
    // new day instead of gaining a second one. Should there be several, the oldest is taken.
    Statement pending = TRY_WITH(db_prepare(db, "SELECT id FROM notification_event WHERE kind = ?1 AND anime_id = ?2"
                                                " AND status = 'pending' ORDER BY created_at ASC LIMIT 1"),
                                 "cannot query pending backlog notification for anime " + anime + ": ");
    std::optional<std::string> existing =
        TRY_WITH(db_query_pending_event_id(pending, r.kind, r.anime_id),
                 "cannot query pending backlog notification for anime " + anime + ": ");
    if (existing) {
        // The row keeps its id, creation time and delivery count, so r.new_id goes unused on this
        // path and ids already handed out stay valid.
        TRY_WITH(db_execute(db,
                            "UPDATE notification_event SET local_day = ?2, title_snapshot = ?3,"
                            " image_src_snapshot = ?4, source_snapshot = ?5, first_eligible_at = ?6, updated_at = ?7"
                            " WHERE id = ?1",
                            {*existing, r.day, r.title, r.image_src, r.source, r.first_eligible_at, now}),
                 "cannot refresh pending backlog notification for anime " + anime + ": ");
        return {};
    }
    // A row of this kind, series and day can only be an attended one here; it
    // stays attended and only takes the fresh snapshots.
    TRY_WITH(
        db_execute(db,
                   "INSERT INTO notification_event (id, kind, anime_id, local_day, status, title_snapshot,"
                   " image_src_snapshot, source_snapshot, first_eligible_at, last_notified_at, notified_count,"
                   " attended_at, created_at, updated_at)"
                   " VALUES (?1, ?2, ?3, ?4, 'pending', ?5, ?6, ?7, ?8, NULL, 0, NULL, ?9, ?9)"
                   " ON CONFLICT(kind, anime_id, local_day) DO UPDATE SET"
                   " title_snapshot = excluded.title_snapshot, image_src_snapshot = excluded.image_src_snapshot,"
                   " source_snapshot = excluded.source_snapshot, first_eligible_at = excluded.first_eligible_at,"
                   " updated_at = excluded.updated_at",
                   {r.new_id, r.kind, r.anime_id, r.day, r.title, r.image_src, r.source, r.first_eligible_at, now}),
        "cannot upsert backlog notification kind " + quoted(r.kind) + " for anime " + anime + ": ");
    return {};
}

Result<bool> notification_attended_on_day(CatalogConnection& db, std::string_view anime_id, std::string_view day) {
    const std::string context =
        "cannot check attended notification for anime " + quoted(anime_id) + " on day " + quoted(day) + ": ";
    // The kind is not asked for, so an attended reminder of either sort answers for the whole day.
    Statement query = TRY_WITH(db_prepare(db, "SELECT 1 FROM notification_event WHERE anime_id = ?1 AND local_day = ?2"
                                              " AND status = 'attended' LIMIT 1"),
                               context);
    std::optional<std::int64_t> found = TRY_WITH(db_query_attended_exists(query, anime_id, day), context);
    // The selected 1 carries no meaning; only whether a row came back counts.
    return found.has_value();
}

Result<bool> insert_airing_today_notification(CatalogConnection& db, const AiringNotification& r,
                                              std::string_view now) {
    // An existing row for this kind, series and day blocks the insert even when it is attended, so
    // a reminder already dealt with does not come back that day. ?7 gives the first eligible,
    // created and updated times the same value.
    std::int64_t written =
        TRY_WITH(db_execute(db,
                            "INSERT INTO notification_event (id, kind, anime_id, local_day, status, title_snapshot,"
                            " image_src_snapshot, source_snapshot, first_eligible_at, last_notified_at,"
                            " notified_count, attended_at, created_at, updated_at)"
                            " VALUES (?1, 'airing_today', ?2, ?3, 'pending', ?4, ?5, ?6, ?7, NULL, 0, NULL, ?7, ?7)"
                            " ON CONFLICT(kind, anime_id, local_day) DO NOTHING",
                            {r.new_id, r.anime_id, r.day, r.title, r.image_src, r.source, now}),
                 "cannot upsert notification event for anime " + quoted(r.anime_id) + ": ");
    // DO NOTHING changes no row, so false tells the caller that the reminder was already there and
    // its snapshots were left alone.
    return written > 0;
}

Status refresh_airing_today_notification(CatalogConnection& db, const AiringNotification& r, std::string_view now) {
    // Touches an attended reminder as well as a pending one but leaves its status alone, and
    // inserts nothing when the day has none. The first eligible time moves to now along with the
    // snapshots.
    TRY_WITH(db_execute(db,
                        "UPDATE notification_event SET title_snapshot = ?3, image_src_snapshot = ?4,"
                        " source_snapshot = ?5, first_eligible_at = ?6, updated_at = ?6"
                        " WHERE kind = 'airing_today' AND anime_id = ?1 AND local_day = ?2",
                        {r.anime_id, r.day, r.title, r.image_src, r.source, now}),
             "cannot refresh notification event snapshots for anime " + quoted(r.anime_id) + ": ");
    return {};
}

namespace {

// One trim: the rows of `status` beyond the newest `keep` by `order_key` go.
// The statement text is built from the program's own words only.
Status trim_notifications(CatalogConnection& db, std::string_view status, std::string_view order_key,
                          std::int64_t keep) {
    // The status and the sort expression are spliced in, since a bound parameter could not stand
    // for an expression to sort by; the number to keep is bound. With three rows and keep 2, the
    // inner select names the two newest and the oldest goes. A keep of 0 names none and deletes
    // every row of the status, while SQLite takes a negative limit as no limit, so nothing goes.
    const std::string sql = "DELETE FROM notification_event WHERE status = '" + std::string(status) +
                            "' AND id NOT IN (SELECT id FROM notification_event WHERE status = '" +
                            std::string(status) + "' ORDER BY " + std::string(order_key) + " DESC LIMIT ?1)";
    TRY_WITH(db_execute(db, sql, {keep}), "cannot trim " + std::string(status) + " notification_event rows: ");
    return {};
}

}  // namespace

Status trim_pending_notifications(CatalogConnection& db, std::int64_t keep) {
    // Counts pending rows alone, so attended ones never use up the places kept for them.
    return trim_notifications(db, "pending", "created_at", keep);
}

Status trim_attended_notifications(CatalogConnection& db, std::int64_t keep) {
    // An attended row without an attended_at is ranked by its creation time; a bare NULL would
    // sort last and be trimmed first.
    return trim_notifications(db, "attended", "COALESCE(attended_at, created_at)", keep);
}

Status delete_all_notifications(CatalogConnection& db) {
    // Takes both statuses and leaves the series' progress as it is.
    TRY_WITH(db_execute(db, "DELETE FROM notification_event", {}), "cannot delete all notifications: ");
    return {};
}

Status record_notification_deliveries(CatalogConnection& db, const std::vector<std::string>& ids,
                                      std::string_view now) {
    // Nothing was delivered, so no statement has to be prepared.
    if (ids.empty()) return {};
    // Prepared once and run for each id. A reminder attended in the meantime no longer matches, so
    // its count stays and the call still succeeds.
    Statement update = TRY_WITH(db_prepare(db, "UPDATE notification_event SET last_notified_at = ?1,"
                                               " notified_count = notified_count + 1, updated_at = ?1"
                                               " WHERE id = ?2 AND status = 'pending'"),
                                "cannot prepare notification_event delivery update: ");
    // An id that stands in the list twice is counted twice. The first failure ends the loop, with
    // the ids before it already updated.
    for (const std::string& id : ids)
        TRY_WITH(db_run(update, {now, id}), "cannot record delivery for notification " + quoted(id) + ": ");
    return {};
}

}  // namespace brivanta::catalog_db
