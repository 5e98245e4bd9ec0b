/*
 * Works through the sync_outbox table: a scan picks the due rows, then each goes to 'sending' and,
 * since every operation fails here, on to 'error' with a later attempt time. process_outbox drives
 * this, and status with next_attempt_at decides what its next run sees. Times are compared as text
 * in SQL, so the scan time and the stored attempt times must share one format whose text order is
 * time order.
 */
#include "catalog_db/models/sync_outbox.hpp"

#include <algorithm>
#include <chrono>

#include "catalog_db/utils.hpp"
#include "common/json.hpp"

namespace brivanta::catalog_db {

namespace {

constexpr std::int64_t default_batch = 20;
constexpr std::int64_t max_batch = 200;
constexpr auto retry_delay = std::chrono::seconds(300);

// What sending a row gives: the program has no account endpoint that takes
// catalog changes, so every operation fails with its type's fixed text.
std::string send_outcome(std::string_view op_type) {
    if (op_type == "upsert") return "API_POST_NOT_IMPLEMENTED";
    if (op_type == "delete") return "API_DELETE_NOT_IMPLEMENTED";
    return "unsupported outbox operation type: " + std::string(op_type);
}

}  // namespace

std::string serialize_outbox_result(const OutboxProcessResultDto& result) {
    return json::write_compact(json::Object{
        {"processed", result.processed},
        {"succeeded", result.succeeded},
        {"failed", result.failed},
    });
}

Result<OutboxProcessResultDto> process_outbox(CatalogConnection& connection, std::optional<std::int64_t> max_items) {
    std::string scan_time = now_timestamp();
    // Absent gives 20, 0 and -5 both give 1, and 500 gives 200. LIMIT thus never gets a negative
    // value, which SQLite reads as no limit.
    std::int64_t limit = max_items ? std::clamp<std::int64_t>(*max_items, 1, max_batch) : default_batch;
    std::vector<OutboxRow> due = TRY(scan_due_outbox_rows(connection, scan_time, limit));

    OutboxProcessResultDto result;
    for (const OutboxRow& row : due) {
        // A failed update ends the run at once with its error; this loop opens no transaction that
        // would undo the rows already handled.
        TRY(mark_outbox_sending(connection, row.id, now_timestamp()));
        std::string failure = send_outcome(row.op_type);
        // A row that fails at 12:00:00 is due again at 12:05:00. Meanwhile newer rows get their
        // turn: of 30 due rows a default run takes the 20 oldest, and a run one minute later takes
        // the other 10.
        std::string next_attempt = format_utc_timestamp(clock::now() + retry_delay);
        TRY(mark_outbox_error(connection, row.id, failure, next_attempt, now_timestamp()));
        ++result.failed;
        ++result.processed;
    }
    return result;
}

Result<std::vector<OutboxRow>> scan_due_outbox_rows(CatalogConnection& connection, std::string_view now,
                                                    std::int64_t limit) {
    return db_select_all(
        connection,
        "SELECT id, entity_type, entity_id, op_type, payload_json\n"
        "FROM sync_outbox\n"
        "WHERE status IN ('pending', 'error')\n"
        "AND (next_attempt_at IS NULL OR next_attempt_at <= ?1)\n"
        "ORDER BY created_at ASC\n"
        "LIMIT ?2",
        {now, limit},
        {"cannot prepare outbox scan: ", "cannot query pending outbox rows: ", "cannot read outbox row: "},
        [](const Row& row) -> Result<OutboxRow> {
            // The positions follow the SELECT list and the member order of OutboxRow, so all three
            // must change together.
            return OutboxRow{TRY(db_row_get_text(row, 0)), TRY(db_row_get_text(row, 1)), TRY(db_row_get_text(row, 2)),
                             TRY(db_row_get_text(row, 3)), TRY(db_row_get_text(row, 4))};
        });
}

Status mark_outbox_sending(CatalogConnection& connection, std::string_view id, std::string_view now) {
    TRY_WITH(
        db_execute(connection, "UPDATE sync_outbox SET status = 'sending', updated_at = ?1 WHERE id = ?2", {now, id}),
        "cannot mark outbox row as sending: ");
    return {};
}

Status mark_outbox_error(CatalogConnection& connection, std::string_view id, std::string_view failure,
                         std::string_view next_attempt_at, std::string_view now) {
    TRY_WITH(db_execute(connection,
                        "UPDATE sync_outbox\n"
                        "SET status = 'error',\n"
                        "attempt_count = attempt_count + 1,\n"
                        "last_error = ?1,\n"
                        "next_attempt_at = ?2,\n"
                        "updated_at = ?3\n"
                        "WHERE id = ?4",
                        {failure, next_attempt_at, now, id}),
             "cannot mark outbox row as error: ");
    return {};
}

Status mark_outbox_done(CatalogConnection& connection, std::string_view id, std::string_view now) {
    // attempt_count is left as it is, so a finished row still tells how many attempts failed
    // before.
    TRY_WITH(db_execute(connection,
                        "UPDATE sync_outbox SET status = 'done', last_error = NULL, next_attempt_at = NULL, "
                        "updated_at = ?1 WHERE id = ?2",
                        {now, id}),
             "cannot mark outbox row as done: ");
    return {};
}

}  // namespace brivanta::catalog_db
