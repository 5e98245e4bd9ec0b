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

#include <optional>
#include <span>
#include <utility>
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

// Whether no item, item edge, playlist edge or reminder row is stored: the
// tables a first save of a large catalog starts from.
Result<bool> no_items_stored(CatalogConnection& connection);

// A connection setting changed for a while: the object keeps the
// connection and how to set the setting back, and sets it back when it goes.
// Moving hands that duty to the new object; a moved-from object restores
// nothing.
class ScopedSetting {
public:
    using Restore = void (*)(CatalogConnection&);

    ScopedSetting(CatalogConnection& connection, Restore restore) : m_connection(&connection), m_restore(restore) {}
    ScopedSetting(ScopedSetting&& other) noexcept
        : m_connection(std::exchange(other.m_connection, nullptr)), m_restore(other.m_restore) {}
    ScopedSetting& operator=(ScopedSetting&&) = delete;
    ScopedSetting(const ScopedSetting&) = delete;
    ScopedSetting& operator=(const ScopedSetting&) = delete;
    ~ScopedSetting() {
        if (m_connection) m_restore(*m_connection);
    }

private:
    CatalogConnection* m_connection;
    Restore m_restore;
};

// The engine's foreign-key checks, off for a first save of a large catalog
// and on again when the object goes.
//
// Such a save writes each row only after the rows it refers to: the items'
// media rows before their detail rows, every playlist and item before the
// edges, which it makes only between a playlist and a playlist or item of
// the snapshot it has just written. It deletes a playlist only after its
// edges, and no item at all. The engine's lookup of every referenced row
// (and its copy of every page a statement changes, kept for undoing the
// statement should a reference fail at its end) then only repeats what the
// save already knows.
//
// That holds only for this program's own rules: the checks stay on when the
// file holds a trigger that this program does not define (it could write
// rows of its own) or a foreign key in a table that is not the catalog's
// (it could refuse a deletion).
//
// Going, it switches the checks on again; outside a transaction, so the
// caller's transaction must end first.
class ForeignKeysOff : public ScopedSetting {
public:
    // Switches the checks off when no_items_stored and the file holds
    // nothing of another tool's as above; nothing otherwise. The switch only
    // works outside a transaction: once the caller holds the write lock it
    // must ask no_items_stored again.
    static Result<std::optional<ForeignKeysOff>> begin(CatalogConnection& connection);

private:
    explicit ForeignKeysOff(CatalogConnection& connection);
};

// The triggers of the connection, off for rows that the caller has shown
// none of the playlist edge table's guards would refuse, and on again when
// the object goes. Only when that table has no trigger but the schema's own:
// another tool's would go unheard. The engine reads the setting when it
// compiles a statement, so it may change inside a transaction; the
// connection's statements are compiled again after each change.
class PlaylistEdgeGuardsOff : public ScopedSetting {
public:
    static Result<std::optional<PlaylistEdgeGuardsOff>> begin(CatalogConnection& connection);

private:
    explicit PlaylistEdgeGuardsOff(CatalogConnection& connection);
};

// A first save of a large catalog through a rollback journal instead of the
// write-ahead log, and the log again once the object goes.
//
// Through the log every page of such a save is written twice: into the log
// at the commit, then from there into the file by the checkpoint that
// follows. Nearly all its pages are new, past the file's old end, and a
// rollback journal keeps copies only of the few pages that held something
// before, so the file's pages are written once. The journal is synced before
// the file is written (synchronous FULL while it is in use): a crash or a
// power loss at any point leaves the catalog as it was before the save, as
// the log does, and the next connection rolls the journal back.
//
// Leaving the log needs the file to itself: while another connection has it
// open nothing changes, and the save goes through the log as always.
// Should going back to the log fail, the next connection to open the file
// goes back to it, as every connection asks for it when it opens.
//
// Going, it goes back to the log; outside a transaction, so the caller's
// transaction must end first.
class RollbackJournal : public ScopedSetting {
public:
    // Leaves the log when the connection uses it, is outside a transaction,
    // and nothing else has the file open; nothing otherwise.
    static std::optional<RollbackJournal> begin(CatalogConnection& connection);

private:
    explicit RollbackJournal(CatalogConnection& connection);
};

}  // namespace brivanta::catalog_db
