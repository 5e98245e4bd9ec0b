/*
 * Keeps the parent-child edges between playlists, one row for each pair. The id of a row is built
 * from both ends, so writing the same pair again lands on the same row and only changes its
 * position and times. To move a child, a caller writes the edges it wants with
 * upsert_playlist_hierarchy_edge and removes the others with delete_playlist_parent_edges_except;
 * neither function does the other's part. Reads skip edges that lack a playlist at either end.
 */
#include "catalog_db/models/playlist_hierarchy.hpp"

#include <algorithm>

namespace brivanta::catalog_db {

// Parent "home" and child "p1" give "ph:home:p1". The order matters: swapping the two names a
// different edge.
std::string playlist_hierarchy_edge_id(std::string_view parent_id, std::string_view child_id) {
    return "ph:" + std::string(parent_id) + ":" + std::string(child_id);
}

// A macro rather than a constant, because the upsert below joins its ON CONFLICT clause to this
// text as adjacent string literals, which a string_view cannot do.
#define PLAYLIST_EDGE_INSERT                                                                                           \
    "INSERT INTO playlist_hierarchy (id, parent_playlist_id, child_playlist_id, sort_order, created_at, updated_at, "  \
    "deleted_at) VALUES (?1, ?2, ?3, ?4, ?5, ?5, NULL)"

const std::string_view playlist_edge_insert = PLAYLIST_EDGE_INSERT;

Status upsert_playlist_hierarchy_edge(CatalogConnection& connection, std::string_view parent_id,
                                      std::string_view child_id, std::int64_t sort_order, std::string_view now) {
    const std::string edge_id = playlist_hierarchy_edge_id(parent_id, child_id);
    // On a conflict the parent and child columns need no update, since the id that matched already
    // fixes both. created_at keeps its first value, and clearing deleted_at makes a marked row
    // live again.
    TRY_WITH(playlist_edge_values(edge_id, parent_id, child_id, sort_order, now,
                                  [&](Params values) {
                                      return db_execute(connection,
                                                        PLAYLIST_EDGE_INSERT
                                                        "\nON CONFLICT(id) DO UPDATE SET sort_order = "
                                                        "excluded.sort_order, updated_at = excluded.updated_at, "
                                                        "deleted_at = NULL",
                                                        values);
                                  }),
             "cannot upsert playlist_hierarchy edge '" + std::string(parent_id) + "->" + std::string(child_id) + "': ");
    return {};
}

// The inner joins drop an edge when either playlist row is missing. A child under "a" with sort
// order 2 and under "b" with 1 comes out with "b" first; at equal sort orders the parent id
// decides.
Result<std::vector<PlaylistHierarchyEdgeRow>> select_playlist_hierarchy_edges(CatalogConnection& connection) {
    return db_select_all(connection,
                         "SELECT ph.parent_playlist_id, ph.child_playlist_id, ph.sort_order\n"
                         "FROM playlist_hierarchy ph\n"
                         "JOIN playlist parent ON parent.id = ph.parent_playlist_id\n"
                         "JOIN playlist child ON child.id = ph.child_playlist_id\n"
                         "ORDER BY ph.child_playlist_id, ph.sort_order, ph.parent_playlist_id",
                         {},
                         {"cannot prepare playlist_hierarchy select: ", "cannot query playlist hierarchy rows: ",
                          "cannot read playlist hierarchy row: "},
                         [](const Row& row) -> Result<PlaylistHierarchyEdgeRow> {
                             return PlaylistHierarchyEdgeRow{TRY(db_row_get_text(row, 0)), TRY(db_row_get_text(row, 1)),
                                                             TRY(db_row_get_integer(row, 2))};
                         });
}

// One bound id serves both sides of the OR, so the playlist loses its place under its parents and
// its hold on its children. The child playlists themselves stay.
Status delete_playlist_hierarchy_edges(CatalogConnection& connection, std::string_view playlist_id) {
    TRY_WITH(db_execute(connection,
                        "DELETE FROM playlist_hierarchy WHERE parent_playlist_id = ?1 OR child_playlist_id = ?1",
                        {playlist_id}),
             "cannot delete playlist_hierarchy edges for '" + std::string(playlist_id) + "': ");
    return {};
}

Status delete_playlist_parent_edges_except(CatalogConnection& connection, std::string_view child_id,
                                           const std::vector<std::string>& keep_parent_ids) {
    // Both the read and the deletes report under this prefix, which is why the select below gets
    // empty prefixes of its own.
    std::string prefix = "cannot delete stale parent edges of playlist '" + std::string(child_id) + "': ";
    // The kept parents vary in number, so the child's parents are read and
    // each one not kept is deleted by its own bound statement.
    auto parents = TRY_WITH(
        db_select_all(connection, "SELECT parent_playlist_id FROM playlist_hierarchy WHERE child_playlist_id = ?1",
                      {child_id}, {"", "", ""}, [](const Row& row) { return db_row_get_text(row, 0); }),
        prefix);
    // With parents "a", "b" and "c" stored and only "b" kept, "a" and "c" are deleted. An empty
    // keep list removes every parent edge of the child, and a kept id without a stored edge adds
    // none.
    for (const std::string& parent : parents) {
        if (std::find(keep_parent_ids.begin(), keep_parent_ids.end(), parent) != keep_parent_ids.end()) continue;
        // Both ends are bound, so the child's other parents and the parent's other children are
        // untouched. A failure returns at once, after the deletes of earlier rounds have already
        // run.
        TRY_WITH(db_execute(connection,
                            "DELETE FROM playlist_hierarchy WHERE child_playlist_id = ?1 AND parent_playlist_id = ?2",
                            {child_id, parent}),
                 prefix);
    }
    return {};
}

}  // namespace brivanta::catalog_db
