// The commands of the catalog database: catalog_debug_info, search_query and
// sync_process_outbox. Each opens its own connection and migrates it; a
// failure rejects with the command error text.

#include "bridge/command.hpp"
#include "bridge/error_text.hpp"
#include "bridge/registry.hpp"
#include "catalog_db/debug_info.hpp"
#include "catalog_db/models/sync_outbox.hpp"
#include "catalog_db/open.hpp"
#include "catalog_db/search.hpp"

namespace brivanta::catalog_db {

namespace {

using bridge::CommandCall;
using bridge::Reply;

template <typename T>
Reply reply_or_reject(std::string_view command, Result<T> result, std::string (*serialize)(const T&)) {
    if (!result) return fail(bridge::command_error_text(command, result.error()));
    return serialize(*result);
}

Reply catalog_debug_info_command(CommandCall& call) {
    return reply_or_reject(call.name(), catalog_debug_info(call.app()), serialize_catalog_debug_info);
}

Reply search_query_command(CommandCall& call) {
    SearchQueryInputDto input = TRY(call.record<SearchQueryInputDto>("input", read_search_query_input));
    return reply_or_reject(call.name(), search_query(call.app(), input), serialize_search_result);
}

// Works without a transaction: every mark commits by itself.
Result<OutboxProcessResultDto> sync_process_outbox(const App& app, std::optional<std::int64_t> max_items) {
    CatalogConnection connection = TRY(open_migrated_catalog_db(app));
    return process_outbox(connection, max_items);
}

Reply sync_process_outbox_command(CommandCall& call) {
    std::optional<std::int64_t> max_items = TRY(call.optional_integer("maxItems"));
    return reply_or_reject(call.name(), sync_process_outbox(call.app(), max_items), serialize_outbox_result);
}

}  // namespace

}  // namespace brivanta::catalog_db

namespace brivanta::bridge {

void register_catalog_db_commands(CommandTable& table) {
    table.add("catalog_debug_info", catalog_db::catalog_debug_info_command);
    table.add("search_query", catalog_db::search_query_command);
    table.add("sync_process_outbox", catalog_db::sync_process_outbox_command);
}

}  // namespace brivanta::bridge
