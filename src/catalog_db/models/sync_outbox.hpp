#pragma once

// The queue of operations meant for a remote copy of the catalog. Sending is
// not implemented: every due row is marked failed and retried no earlier than
// 300 seconds later.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog_db/connection.hpp"

namespace brivanta::catalog_db {

struct OutboxRow {
    std::string id;
    std::string entity_type;
    std::string entity_id;
    std::string op_type;
    std::string payload_json;
};

struct OutboxProcessResultDto {
    std::int64_t processed = 0;
    std::int64_t succeeded = 0;
    std::int64_t failed = 0;

    bool operator==(const OutboxProcessResultDto&) const = default;
};

// {"processed":…,"succeeded":…,"failed":…}
std::string serialize_outbox_result(const OutboxProcessResultDto& result);

// Takes up to `max_items` due rows (20 when absent, else clamped to 1..200)
// and marks each by the outcome of its operation.
Result<OutboxProcessResultDto> process_outbox(CatalogConnection& connection, std::optional<std::int64_t> max_items);

// The rows pending or failed whose next attempt is not after `now`, oldest
// first, at most `limit`.
Result<std::vector<OutboxRow>> scan_due_outbox_rows(CatalogConnection& connection, std::string_view now,
                                                    std::int64_t limit);

Status mark_outbox_sending(CatalogConnection& connection, std::string_view id, std::string_view now);
Status mark_outbox_error(CatalogConnection& connection, std::string_view id, std::string_view failure,
                         std::string_view next_attempt_at, std::string_view now);
Status mark_outbox_done(CatalogConnection& connection, std::string_view id, std::string_view now);

}  // namespace brivanta::catalog_db
