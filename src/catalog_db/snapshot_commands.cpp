// The commands of the catalog snapshot and the image store: load the whole
// catalog, save it back, and store one picture on its own.

#include "bridge/command.hpp"
#include "bridge/error_text.hpp"
#include "bridge/registry.hpp"
#include "catalog_db/image_index_cache.hpp"
#include "catalog_db/image_store.hpp"
#include "catalog_db/open.hpp"
#include "catalog_db/services/persist.hpp"
#include "catalog_db/services/snapshot.hpp"
#include "catalog_db/utils.hpp"

namespace brivanta::catalog_db {

namespace {

using bridge::CommandCall;
using bridge::Reply;

// Runs a body whose errors are messages of its own and turns them into the
// command's rejection text.
template <typename Body>
Reply with_error_text(std::string_view name, Body&& body) {
    Reply reply = body();
    if (!reply) return fail(bridge::command_error_text(name, reply.error()));
    return reply;
}

Reply load_snapshot(CommandCall& call) {
    return with_error_text("catalog_load_snapshot", [&]() -> Reply {
        CatalogConnection connection = TRY(open_migrated_catalog_db(call.app()));
        ImageStore store = TRY(image_store_for_app(call.app()));
        return serialize_catalog_snapshot(TRY(load_catalog_snapshot(connection, store)));
    });
}

Reply persist_snapshot_command(CommandCall& call) {
    CatalogSnapshotDto snapshot = TRY(call.record<CatalogSnapshotDto>("snapshot", deserialize_catalog_snapshot));
    return with_error_text("catalog_persist_snapshot", [&]() -> Reply {
        CatalogConnection connection = TRY(open_migrated_catalog_db(call.app()));
        ImageStore store = TRY(image_store_for_app(call.app()));
        return serialize_catalog_snapshot(TRY(save_catalog_snapshot(connection, store, std::move(snapshot))));
    });
}

Reply store_image_data_url(CommandCall& call) {
    std::string data_url = TRY(call.text("imageDataUrl"));
    return with_error_text("catalog_store_image_data_url", [&]() -> Reply {
        CatalogConnection connection = TRY(open_migrated_catalog_db(call.app()));
        ImageStore store = TRY(image_store_for_app(call.app()));
        Transaction transaction =
            TRY_WITH(db_begin_transaction(connection), "cannot start image store transaction: ");
        const std::string now = now_timestamp();
        std::optional<std::string> source =
            TRY(resolve_or_store_image_source(store, connection, data_url, now));
        if (!source) return fail("cannot resolve image source");
        if (!source->starts_with(image_reference_prefix)) return fail("stored image source is not fingerprint-based");
        std::optional<std::string> path = TRY(resolve_stored_image_path(store, connection, *source));
        if (!path) return fail("cannot resolve stored image path");
        TRY_WITH(db_transaction_commit(std::move(transaction)), "cannot commit image store transaction: ");
        return serialize_stored_image({std::move(*source), std::move(*path)});
    });
}

}  // namespace

}  // namespace brivanta::catalog_db

namespace brivanta::bridge {

void register_snapshot_commands(CommandTable& t) {
    t.add("catalog_load_snapshot", catalog_db::load_snapshot);
    t.add("catalog_persist_snapshot", catalog_db::persist_snapshot_command);
    t.add("catalog_store_image_data_url", catalog_db::store_image_data_url);
}

}  // namespace brivanta::bridge
