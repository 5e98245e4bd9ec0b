/*
 * Keeps one device id per catalog: the stored value is read and, if nothing usable is left after
 * trimming, replaced inside the same transaction.
 */
#include "auth/device_id.hpp"

#include "catalog_db/models/app_state.hpp"
#include "catalog_db/utils.hpp"
#include "common/text.hpp"
#include "common/uuid.hpp"

namespace brivanta::auth {

namespace {

constexpr std::string_view device_id_key = "auth_device_id";

}  // namespace

std::string device_id_from_stored(std::string_view value_json) {
    // White space goes first, since it would hide the outer quotes. A stored "" ends up empty,
    // which the caller treats like a missing key.
    std::string_view id = text::trim_unicode_space(value_json);
    while (!id.empty() && id.front() == '"') id.remove_prefix(1);
    while (!id.empty() && id.back() == '"') id.remove_suffix(1);
    return std::string(id);
}

Result<std::string> get_or_create_device_id(catalog_db::CatalogConnection& connection) {
    using namespace catalog_db;
    Transaction transaction =
        TRY_WITH(db_begin_immediate_transaction(connection), "cannot open transaction for device_id: ");
    std::optional<std::string> stored = TRY(load_app_state_value(connection, device_id_key));
    if (stored) {
        std::string id = device_id_from_stored(*stored);
        if (!id.empty()) {
            // The read path commits too, and a failed commit fails the call although the id is
            // already known.
            TRY_WITH(db_transaction_commit(std::move(transaction)), "cannot commit device_id read: ");
            return id;
        }
    }
    std::string id = random_uuid_v4();
    // Plain quotes make valid JSON here because a UUID holds only hex digits and hyphens.
    TRY(save_app_state_value(connection, device_id_key, "\"" + id + "\"", now_timestamp()));
    TRY_WITH(db_transaction_commit(std::move(transaction)), "cannot commit new device_id: ");
    return id;
}

}  // namespace brivanta::auth
