#pragma once

// One row per local day on which the page started its reminder session,
// counting the starts of that day.

#include <string_view>

#include "catalog_db/connection.hpp"

namespace brivanta::catalog_db {

Status upsert_user_session_day(CatalogConnection& connection, std::string_view local_day, std::string_view now);

}  // namespace brivanta::catalog_db
