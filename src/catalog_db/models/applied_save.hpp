#pragma once

// The id of the last save the catalog applied, kept in app_state under
// "last_applied_save_id" (a JSON string) and written in the save's own
// transaction. The page names every save; a save it sends again because its
// answer never came (lost on its way, or refused after the commit) is known
// by its id and not applied twice, so a counter step it carries counts once.
// A catalog without the row, and a save without an id, work as before.

#include <string_view>

#include "catalog_db/connection.hpp"

namespace brivanta::catalog_db {

// At most this many characters, each a letter, a digit, '-' or '_'.
constexpr std::size_t save_id_max_size = 64;

// Whether `id` has the shape of a save id; otherwise says what is wrong.
Status check_save_id(std::string_view id);

// Whether the last save the catalog applied is `id`; inside the save's
// transaction.
Result<bool> is_applied_save(CatalogConnection& connection, std::string_view id);

// Records `id` as the last save applied; inside the save's transaction.
Status record_applied_save(CatalogConnection& connection, std::string_view id, std::string_view now);

}  // namespace brivanta::catalog_db
