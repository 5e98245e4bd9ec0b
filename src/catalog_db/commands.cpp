// The commands of the catalog database: catalog_debug_info, search_query and
// sync_process_outbox.

#include "catalog_db/commands.hpp"

#include "catalog_db/debug_info.hpp"
#include "catalog_db/models/sync_outbox.hpp"
#include "catalog_db/open.hpp"
#include "catalog_db/search.hpp"

namespace brivanta::catalog_db {

namespace {

using commands::CommandCall;
using commands::Reply;

Reply catalog_debug_info_command(CommandCall& call) {
    return serialize_catalog_debug_info(TRY(catalog_debug_info(call.app())));
}

// The input record is read before search_query is called, so input that cannot be read rejects the
// command without starting a search.
Reply search_query_command(CommandCall& call) {
    SearchQueryInputDto input = TRY(call.record<SearchQueryInputDto>("input", read_search_query_input));
    return serialize_search_result(TRY(search_query(call.app(), input)));
}

// Works without a transaction: every mark commits by itself.
Result<OutboxProcessResultDto> sync_process_outbox(const App& app, std::optional<std::int64_t> max_items) {
    // The connection must outlive the whole run of process_outbox; it closes when this function
    // returns, whether the run succeeded or failed.
    CatalogConnection connection = TRY(open_migrated_catalog_db(app));
    return process_outbox(connection, max_items);
}

Reply sync_process_outbox_command(CommandCall& call) {
    // The limit stays optional all the way down: no default is filled in here, so process_outbox
    // receives nullopt as such and a 0 as 0.
    std::optional<std::int64_t> max_items = TRY(call.optional_integer("maxItems"));
    return serialize_outbox_result(TRY(sync_process_outbox(call.app(), max_items)));
}

}  // namespace

void register_catalog_commands(commands::CommandTable& table) {
    using commands::Access;
    using commands::Rejection;
    table.add("catalog_debug_info", catalog_debug_info_command, Rejection::with_trace, Access::reads);
    table.add("search_query", search_query_command, Rejection::with_trace, Access::reads);
    // Registered with Access::writes because processing commits marks to the outbox; the two
    // commands above are registered as reads.
    table.add("sync_process_outbox", sync_process_outbox_command, Rejection::with_trace, Access::writes);
}

}  // namespace brivanta::catalog_db
