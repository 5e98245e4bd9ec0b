#pragma once

// A first save of a large catalog, inside the caller's transaction: some
// plain indexes of the item tables are set aside while the new rows go in
// and built again from the finished tables, and the tables' CHECK rules are
// not evaluated row by row.
//
// Keeping an index current costs a b-tree descent per row and index when its
// keys come in no order; building it afterwards is one sorted pass. Only
// indexes that enforce nothing qualify (schema::item_plain_indexes), and only
// in the form this program creates them: an index whose stored definition
// differs (another tool's) stays in place. The CHECK rules hold by construction for
// every row a save writes (flags are written as 0 or 1, and the lifecycle
// is always one of its three values), yet the engine builds a temporary
// table for every series row to test the lifecycle rule. Keys, NOT NULL,
// unique indexes, foreign keys and triggers are enforced as always.

#include <span>
#include <vector>

#include "catalog_db/connection.hpp"
#include "catalog_db/schema.hpp"

namespace brivanta::catalog_db {

class BulkLoad {
public:
    BulkLoad() = default;
    BulkLoad(BulkLoad&& other) noexcept;
    BulkLoad& operator=(BulkLoad&& other) noexcept;
    BulkLoad(const BulkLoad&) = delete;
    BulkLoad& operator=(const BulkLoad&) = delete;
    // Finishes whatever was not finished, errors ignored, so that a caller
    // who commits after a failure still keeps every index and rule.
    ~BulkLoad();

    // Drops those of `indexes` that the file holds exactly as defined and
    // stops evaluating CHECK rules.
    static Result<BulkLoad> begin(CatalogConnection& connection, std::span<const schema::PlainIndex> indexes);

    // Evaluates CHECK rules again and builds the dropped indexes.
    Status finish();

private:
    CatalogConnection* m_connection = nullptr;
    bool m_checks_off = false;
    std::vector<const schema::PlainIndex*> m_dropped;
};

}  // namespace brivanta::catalog_db
