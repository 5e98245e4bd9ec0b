#pragma once

// The installation's device id: a random version-4 UUID made on first need
// and kept in the catalog's app_state under "auth_device_id" as a JSON string.

#include <string>

#include "catalog_db/connection.hpp"

namespace brivanta::auth {

// Reads the id, or makes and stores one when the key is absent or blank, in
// one write transaction of its own (BEGIN IMMEDIATE), so that two connections
// asking at once get the same id. `connection` must have no transaction open.
Result<std::string> get_or_create_device_id(catalog_db::CatalogConnection& connection);

// The stored value_json as an id: white space, then double quotes trimmed
// from both ends; no JSON unescaping.
std::string device_id_from_stored(std::string_view value_json);

}  // namespace brivanta::auth
