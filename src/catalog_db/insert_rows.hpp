#pragma once

// Many new rows of one table in few statements: a one-row "INSERT ... VALUES
// (?1, ...)" is repeated as a list of rows with its parameters renumbered, so
// that the engine opens the table's cursors once per chunk and finds the last
// page of each index still at hand when the keys come in order, instead of
// starting every row afresh.
//
// A chunk stops at its first failing row; the rows from there on (or all of
// them, when the engine undid the chunk) are then written one by one by the
// caller's own single-row writer, so that an error names its row exactly as a
// single-row save would.

#include <cstddef>
#include <functional>
#include <string_view>

#include "catalog_db/connection.hpp"

namespace brivanta::catalog_db {

// Hands the values of one row, in the order of the one-row statement's
// parameters, to the chunk being bound.
using TakeRow = std::function<void(Params)>;

// Whether the last parameter of the one-row statement is expected to take
// one value in every row (a save's time stamp): a chunk then binds it once.
// A row whose value differs is written alone, with its own.
enum class LastParameter { per_row, shared };

// Inserts rows 0 to count - 1 with `insert`, a one-row INSERT whose VALUES
// list holds only its parameters and constants. `values(i, take)` calls take
// once with row i's values; texts are bound without a copy and must stay
// unchanged until insert_rows returns. `write_one(i)` writes row i alone.
Status insert_rows(CatalogConnection& connection, std::string_view insert, std::size_t count,
                   const std::function<void(std::size_t, const TakeRow&)>& values,
                   const std::function<Status(std::size_t)>& write_one, LastParameter last = LastParameter::per_row);

}  // namespace brivanta::catalog_db
