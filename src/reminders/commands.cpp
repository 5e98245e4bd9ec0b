#include "reminders/commands.hpp"

#include "catalog_db/models/notification_event.hpp"
#include "catalog_db/models/user_session_daily.hpp"
#include "catalog_db/open.hpp"
#include "catalog_db/utils.hpp"
#include "reminders/airing_today.hpp"
#include "reminders/catch_up.hpp"
#include "reminders/series_states.hpp"

namespace brivanta::reminders {

using namespace catalog_db;
using commands::CommandCall;
using commands::Reply;

namespace {

// What a command's frame says when its transaction cannot begin or commit,
// and whether it answers with the reminder list.
struct Frame {
    std::string_view begin;
    std::string_view commit;
    bool answers_list = true;
};

// One command call: a fresh migrated connection, one transaction holding the
// work and the list read, then the commit. The work reads rows to decide what
// it writes, so the transaction takes the write lock at once: a deferred one
// would fail with "database is locked" when another connection commits
// between its first read and its first write. Today and now are read once,
// right after the transaction began, and every step sees the same two.
// Leaving early drops the transaction (which rolls back) and then the
// connection. A list answer carries the stored progress of every series the
// command wrote and of every series a listed reminder refers to.
template <typename Work>
Reply run_in_transaction(App& app, const Frame& frame, Work&& work) {
    CatalogConnection db = TRY(open_migrated_catalog_db(app));
    // Every reminder command writes (even a load runs the catch-up); a
    // catalog opened read-only refuses them in plain words.
    TRY(db_require_writable(db, "cannot update reminders"));
    Transaction transaction = TRY_WITH(db_begin_immediate_transaction(db), frame.begin);
    const std::string today = frame.answers_list ? today_local_day() : std::string();
    const std::string now = now_timestamp();

    std::string reply = "null";
    {
        const SeriesWriteWatch watch(db);
        TRY(work(db, std::string_view(today), std::string_view(now)));
        if (frame.answers_list) {
            NotificationsTodayDto list = TRY(list_notifications_for_day(db, today, now));
            list.series = TRY(read_series_states(db, watch));
            reply = notifications_today_json(list);
        }
    }
    TRY_WITH(db_transaction_commit(std::move(transaction)), frame.commit);
    return reply;
}

Status load_today(CatalogConnection& db, std::string_view today, std::string_view now) {
    TRY(run_airing_catch_up(db, today, now));
    return generate_airing_today_notifications(db, today, now);
}

Reply notifications_load_today_command(CommandCall& call) {
    return run_in_transaction(
        call.app(), {"cannot start notifications read transaction: ", "cannot commit notifications read transaction: "},
        load_today);
}

Reply notifications_bootstrap_session_command(CommandCall& call) {
    return run_in_transaction(
        call.app(),
        {"cannot start notifications bootstrap transaction: ", "cannot commit notifications bootstrap transaction: "},
        [](CatalogConnection& db, std::string_view today, std::string_view now) -> Status {
            TRY(upsert_user_session_day(db, today, now));
            // The series are read once for the catch-up and today's
            // reminders, and only reminders that outlast the trims
            // below are written. With no missed days to walk, only the
            // series that air on some day can have a reminder today.
            std::vector<AnimeRow> series =
                TRY(catch_up_due(db, today)) ? TRY(select_anime_rows(db)) : TRY(select_anime_rows_with_airing_days(db));
            ReminderBudget budget = TRY(ReminderBudget::read(db, today, now, notification_trim_limit));
            TRY(run_airing_catch_up(db, today, now, series, &budget));
            TRY(generate_airing_today_notifications(db, today, now, series, &budget));
            // The trims count the rows this call has just made.
            TRY(trim_pending_notifications(db, notification_trim_limit));
            return trim_attended_notifications(db, notification_trim_limit);
        });
}

Reply notifications_mark_attended_command(CommandCall& call) {
    const std::string id = TRY(call.text("eventId"));
    return run_in_transaction(
        call.app(),
        {"cannot start notifications attend transaction: ", "cannot commit notifications attend transaction: "},
        [&](CatalogConnection& db, std::string_view, std::string_view now) {
            return mark_notification_attended(db, id, now);
        });
}

Reply notifications_mark_many_attended_command(CommandCall& call) {
    const std::vector<std::string> ids = TRY(call.text_list("eventIds"));
    return run_in_transaction(call.app(),
                              {"cannot start notifications bulk attend transaction: ",
                               "cannot commit notifications bulk attend transaction: "},
                              [&](CatalogConnection& db, std::string_view, std::string_view now) -> Status {
                                  for (const std::string& id : ids) TRY(mark_notification_attended(db, id, now));
                                  return {};
                              });
}

Reply notifications_delete_event_command(CommandCall& call) {
    const std::string id = TRY(call.text("eventId"));
    return run_in_transaction(
        call.app(),
        {"cannot start notifications delete transaction: ", "cannot commit notifications delete transaction: "},
        [&](CatalogConnection& db, std::string_view, std::string_view) { return delete_notification_event(db, id); });
}

Reply notifications_delete_many_command(CommandCall& call) {
    const std::vector<std::string> ids = TRY(call.text_list("eventIds"));
    return run_in_transaction(call.app(),
                              {"cannot start notifications delete-many transaction: ",
                               "cannot commit notifications delete-many transaction: "},
                              [&](CatalogConnection& db, std::string_view, std::string_view) -> Status {
                                  for (const std::string& id : ids) TRY(delete_notification_event(db, id));
                                  return {};
                              });
}

Reply notifications_delete_all_command(CommandCall& call) {
    return run_in_transaction(
        call.app(),
        {"cannot start notifications delete-all transaction: ", "cannot commit notifications delete-all transaction: "},
        [](CatalogConnection& db, std::string_view, std::string_view) { return delete_all_notifications(db); });
}

Reply notifications_record_delivery_command(CommandCall& call) {
    const std::vector<std::string> ids = TRY(call.text_list("eventIds"));
    return run_in_transaction(call.app(),
                              {"cannot start notifications delivery transaction: ",
                               "cannot commit notifications delivery transaction: ", false},
                              [&](CatalogConnection& db, std::string_view, std::string_view now) {
                                  return record_notification_deliveries(db, ids, now);
                              });
}

}  // namespace

void register_reminder_commands(commands::CommandTable& table) {
    using commands::Access;
    using commands::Rejection;
    table.add("notifications_load_today", notifications_load_today_command, Rejection::with_trace, Access::writes);
    table.add("notifications_bootstrap_session", notifications_bootstrap_session_command, Rejection::with_trace,
              Access::writes);
    table.add("notifications_mark_attended", notifications_mark_attended_command, Rejection::with_trace,
              Access::writes);
    table.add("notifications_mark_many_attended", notifications_mark_many_attended_command, Rejection::with_trace,
              Access::writes);
    table.add("notifications_delete_event", notifications_delete_event_command, Rejection::with_trace, Access::writes);
    table.add("notifications_delete_many", notifications_delete_many_command, Rejection::with_trace, Access::writes);
    table.add("notifications_delete_all", notifications_delete_all_command, Rejection::with_trace, Access::writes);
    table.add("notifications_record_delivery", notifications_record_delivery_command, Rejection::with_trace,
              Access::writes);
}

}  // namespace brivanta::reminders
