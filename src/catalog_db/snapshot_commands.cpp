// The commands of the catalog snapshot and the image store: load the whole
// catalog, save it back, and store one picture on its own.

#include <variant>

#include "catalog_db/commands.hpp"
#include "catalog_db/image_index_cache.hpp"
#include "catalog_db/image_store.hpp"
#include "catalog_db/models/applied_save.hpp"
#include "catalog_db/open.hpp"
#include "catalog_db/services/persist.hpp"
#include "catalog_db/services/snapshot.hpp"
#include "catalog_db/utils.hpp"
#include "common/images/whole_picture.hpp"

namespace brivanta::catalog_db {

namespace {

using commands::CommandCall;
using commands::Reply;

// A save that failed on a disk that takes no writes says why in plain words
// first. A connection opened read-only has refused it in those words already.
Error explain_write_failure(const App& app, const CatalogConnection& connection, Error error, std::string_view what) {
    if (connection.read_only_reason()) return error;
    std::optional<std::string> fault = catalog_write_fault(app);
    if (!fault) return error;
    return std::move(error).prefixed(std::string(what) + ": " + *fault + " (the stored catalog stays as it was): ");
}

Reply catalog_load_snapshot_command(CommandCall& call) {
    CatalogConnection connection = TRY(open_migrated_catalog_db(call.app()));
    ImageStore store = TRY(image_store_for_app(call.app()));
    Result<CatalogSnapshotDto> loaded = load_catalog_snapshot(connection, store);
    // The page takes no edits on a catalog that takes no writes, and says why.
    std::optional<std::string> read_only_reason = connection.read_only_reason();
    // A load also writes (it makes sure of the root playlist); on a disk that
    // takes no writes the catalog is read as it is stored instead.
    if (!loaded && !connection.read_only_reason()) {
        if (std::optional<std::string> fault = catalog_write_fault(call.app())) {
            // The failed connection closes before the read-only one opens.
            { CatalogConnection closing = std::move(connection); }
            CatalogConnection read_only = TRY(open_read_only_catalog_db(call.app(), *fault));
            loaded = load_catalog_snapshot(read_only, store);
            read_only_reason = read_only.read_only_reason();
        }
    }
    CatalogSnapshotDto snapshot = TRY(std::move(loaded));
    snapshot.read_only_reason = std::move(read_only_reason);
    return serialize_catalog_snapshot(snapshot);
}

Reply catalog_persist_snapshot_command(CommandCall& call) {
    // The whole catalog arrives with every save: it is read straight from the
    // text, and only text that does not read that way is parsed and read the
    // exact way, which names what is wrong.
    // progressEdits name the progress fields the page edited and the counter
    // steps it took since it last saw each series, in order
    // (series_progress.hpp); the page sends them with every save. A save
    // without them writes every card as sent, progress included, over what the
    // reminders stored: only a caller that writes a whole catalog of its own
    // saves that way (the seeds of the tests).
    // saveId names the save (models/applied_save.hpp): one sent again is
    // applied once. A save without it is applied every time it comes.
    std::optional<ProgressEditNames> edit_names;
    std::optional<std::string> save_id;
    std::optional<CatalogSnapshotDto> read =
        read_catalog_snapshot_member(call.args_json(), "snapshot", "progressEdits", &edit_names, "saveId", &save_id);
    CatalogSnapshotDto snapshot;
    if (read) {
        snapshot = std::move(*read);
    } else {
        snapshot = TRY(call.record<CatalogSnapshotDto>("snapshot", deserialize_catalog_snapshot));
        edit_names.reset();
        if (call.args().find("progressEdits"))
            edit_names = TRY(call.record<ProgressEditNames>("progressEdits", read_progress_edit_names));
        save_id.reset();
        if (call.args().find("saveId")) save_id = TRY(call.text("saveId"));
    }
    if (save_id)
        if (Status shape = check_save_id(*save_id); !shape)
            return fail(call.invalid_args("saveId", shape.error().message()));
    std::optional<ProgressEdits> edits;
    if (edit_names) {
        Result<ProgressEdits> known = read_progress_edits(*edit_names);
        if (!known) return fail(call.invalid_args("progressEdits", known.error().message()));
        edits = std::move(*known);
    }
    CatalogConnection connection = TRY(open_migrated_catalog_db(call.app()));
    ImageStore store = TRY(image_store_for_app(call.app()));
    Result<CatalogSnapshotDto> saved =
        save_catalog_snapshot(connection, store, std::move(snapshot), edits ? &*edits : nullptr, save_id.value_or(""));
    if (!saved)
        return fail(explain_write_failure(call.app(), connection, std::move(saved).error(), "cannot save catalog"));
    return serialize_catalog_snapshot(*saved);
}

// The picture of catalog_store_image_data_url: its bytes, or the text a page
// wrote for it.
using PictureArgument = std::variant<ByteView, std::string>;

Result<StoredImageResult> store_image(CatalogConnection& connection, const ImageStore& store,
                                      const PictureArgument& picture) {
    TRY(db_require_writable(connection, "cannot store image"));
    Transaction transaction = TRY_WITH(db_begin_transaction(connection), "cannot start image store transaction: ");
    const std::string now = now_timestamp();
    std::optional<std::string> source;
    if (const ByteView* bytes = std::get_if<ByteView>(&picture)) {
        // The page's own type for a Blob says nothing of its content.
        source = TRY(store_image_bytes(store, connection, *bytes, "", now));
    } else {
        const std::string& text = std::get<std::string>(picture);
        source = TRY(resolve_or_store_image_source(store, connection, text, now));
        if (!source) return fail("cannot resolve image source");
        // A data URL the store keeps as text holds no picture it takes.
        if (!source->starts_with(image_reference_prefix) && source->starts_with("data:"))
            return fail(std::string(images::picture_refusal::not_a_picture));
        if (!source->starts_with(image_reference_prefix)) return fail("stored image source is not fingerprint-based");
    }
    std::optional<std::string> path = TRY(resolve_stored_image_path(store, connection, *source));
    if (!path) return fail("cannot resolve stored image path");
    TRY_WITH(db_transaction_commit(std::move(transaction)), "cannot commit image store transaction: ");
    TRY(keep_until_referenced(store, source->substr(image_reference_prefix.size())));
    return StoredImageResult{std::move(*source), std::move(*path)};
}

Reply catalog_store_image_data_url_command(CommandCall& call) {
    // A picture posted as its bytes is stored from them; one written as a
    // data URL is read from its text.
    PictureArgument picture;
    if (auto bytes = call.attached_picture("imageDataUrl"))
        picture = TRY(std::move(*bytes));
    else
        picture = TRY(call.text("imageDataUrl"));
    CatalogConnection connection = TRY(open_migrated_catalog_db(call.app()));
    ImageStore store = TRY(image_store_for_app(call.app()));
    Result<StoredImageResult> stored = store_image(connection, store, picture);
    if (!stored)
        return fail(explain_write_failure(call.app(), connection, std::move(stored).error(), "cannot store image"));
    return serialize_stored_image(*stored);
}

}  // namespace

void register_snapshot_commands(commands::CommandTable& table) {
    using commands::Access;
    using commands::Rejection;
    table.add("catalog_load_snapshot", catalog_load_snapshot_command, Rejection::with_trace, Access::reads);
    table.add("catalog_persist_snapshot", catalog_persist_snapshot_command, Rejection::with_trace, Access::writes);
    table.add("catalog_store_image_data_url", catalog_store_image_data_url_command, Rejection::with_trace,
              Access::writes);
}

}  // namespace brivanta::catalog_db
