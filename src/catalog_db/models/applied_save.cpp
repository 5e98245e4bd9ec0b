/*
 * Remembers a single save id in app_state, so recording one forgets the one before it and only the
 * latest save can be recognised. Writer and reader both pass the id through json::quote and so
 * compare the same text.
 */
#include "catalog_db/models/applied_save.hpp"

#include <algorithm>
#include <string>

#include "catalog_db/models/app_state.hpp"
#include "common/json.hpp"

namespace brivanta::catalog_db {

namespace {

constexpr std::string_view applied_save_key = "last_applied_save_id";

bool is_id_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

}  // namespace

Status check_save_id(std::string_view id) {
    // The empty id needs its own test, since all_of holds for an empty range.
    if (id.empty() || id.size() > save_id_max_size || !std::ranges::all_of(id, is_id_character))
        return fail("expected a save id of 1 to " + std::to_string(save_id_max_size) + " letters, digits, '-' or '_'");
    return {};
}

Result<bool> is_applied_save(CatalogConnection& connection, std::string_view id) {
    const std::optional<std::string> stored = TRY(load_app_state_value(connection, applied_save_key));
    // Compared as JSON text without parsing: the id a1 matches the stored "a1", quotes included.
    // An absent or unreadable value means not applied.
    return stored && *stored == json::quote(id);
}

Status record_applied_save(CatalogConnection& connection, std::string_view id, std::string_view now) {
    return save_app_state_value(connection, applied_save_key, json::quote(id), now);
}

}  // namespace brivanta::catalog_db
