#pragma once

// Writing a snapshot the page sends back into the tables: every playlist,
// series and movie upserted, every edge of the child lists upserted at its
// position, whatever vanished deleted with its edges and reminders, and the
// navigation path stored.

#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "catalog_db/connection.hpp"
#include "catalog_db/dto_json.hpp"
#include "catalog_db/image_store.hpp"
#include "catalog_db/series_progress.hpp"
#include "catalog_db/services/stored_catalog.hpp"

namespace brivanta::catalog_db {

// Every node of the snapshot has a kind that a save writes (playlist, anime,
// ova, spinoff or movie); otherwise "snapshot node '{id}' has an unknown kind
// '{kind}' (...)". A save refuses such a snapshot rather than drop the node.
Status check_node_kinds(const CatalogSnapshotDto& snapshot);

// What a save stores of a node, whichever way it writes: a series or movie
// under its card's name unless that is blank; a playlist under its title,
// the root under "home" when its title is blank.
const std::string& item_title(const CatalogNodeDto& node, const CardFormStateDto& card);
std::string playlist_title(const CatalogNodeDto& node);

using IdSet = std::set<std::string>;
using KeptParents = std::map<std::string, std::vector<std::string>, std::less<>>;

// The parents each playlist keeps: for every playlist listed in the child
// list of a playlist, the parents whose lists hold it, in list order. Stale
// parent edges go before any edge is written, so that the schema's cycle
// guard does not see an edge the snapshot no longer has (moving A under B
// after B was under A).
KeptParents kept_parents(const CatalogSnapshotDto& snapshot, const IdSet& playlists);

// The table writes of a save, inside the caller's transaction; `now` stamps
// every row. Reads nodesById, childrenByPlaylistId, detailsById and
// currentPath; parentById is implied by the child lists. The rows the tables
// already hold are read once and only the rows that differ from the snapshot
// are written, inserted or deleted. A row left as it is keeps its time
// stamps; a written row gets `now`.
Status persist_snapshot_changes(CatalogConnection& connection, const CatalogSnapshotDto& snapshot,
                                std::string_view now);

// The same on rows already read: `stored` holds the rows as they stand and
// is left holding them as the save leaves them (unless it comes back with
// in_step false).
Status persist_snapshot_changes(CatalogConnection& connection, const CatalogSnapshotDto& snapshot, std::string_view now,
                                StoredCatalog& stored);

// From this many nodes on, a first save into an empty catalog goes through a
// rollback journal instead of the log (bulk_load.hpp). Leaving the log and
// coming back to it are two more commits, each synced; a smaller save
// spends more on them than on writing its pages twice.
constexpr std::size_t rollback_journal_save_nodes = 4000;

// The whole save of catalog_persist_snapshot on an open, migrated
// connection: pictures stored, tables written, pictures nobody refers to any
// more dropped, committed. Answers the snapshot as stored, with the fresh
// image index and every series' progress as stored. With `edits`, a stored
// series keeps its stored value in every progress field the edits do not
// name for it (series_progress.hpp); without, the cards are written as sent. Files of dropped pictures are removed only
// after the commit. The rows a save leaves are kept in memory for the next save of this process, which compares against
// them unless anything else has written the catalog since.
// With `save_id` (the page's name for this save, models/applied_save.hpp),
// the id is recorded in the save's transaction, and a save whose id is the
// last one applied writes nothing and answers the catalog as stored.
Result<CatalogSnapshotDto> save_catalog_snapshot(CatalogConnection& connection, const ImageStore& store,
                                                 CatalogSnapshotDto snapshot, const ProgressEdits* edits = nullptr,
                                                 std::string_view save_id = {});

}  // namespace brivanta::catalog_db
