#pragma once

// The edges "a playlist holds a playlist", with the id "ph:" + parent + ":" +
// child. A child under two parents has two rows; the schema's guards refuse
// cycles and the root as a child.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "catalog_db/connection.hpp"

namespace brivanta::catalog_db {

struct PlaylistHierarchyEdgeRow {
    std::string parent_playlist_id;
    std::string child_playlist_id;
    std::int64_t sort_order = 0;

    bool operator==(const PlaylistHierarchyEdgeRow&) const = default;
};

std::string playlist_hierarchy_edge_id(std::string_view parent_id, std::string_view child_id);

Status upsert_playlist_hierarchy_edge(CatalogConnection& connection, std::string_view parent_id,
                                      std::string_view child_id, std::int64_t sort_order, std::string_view now);

// The one-row insert of a new edge and the values it takes, as for an item's
// edge (models/playlist_media.hpp); `edge_id` is playlist_hierarchy_edge_id.
extern const std::string_view playlist_edge_insert;

template <typename Take>
decltype(auto) playlist_edge_values(std::string_view edge_id, std::string_view parent_id, std::string_view child_id,
                                    std::int64_t sort_order, std::string_view now, Take&& take) {
    return take({edge_id, parent_id, child_id, sort_order, now});
}

// The edges whose two playlists exist, by child, sort order, parent: all
// edges of one child come together, the smallest sort order first.
Result<std::vector<PlaylistHierarchyEdgeRow>> select_playlist_hierarchy_edges(CatalogConnection& connection);

// Removes the edges on both sides of the playlist.
Status delete_playlist_hierarchy_edges(CatalogConnection& connection, std::string_view playlist_id);

// Removes the child's edges under every parent not in `keep_parent_ids`.
Status delete_playlist_parent_edges_except(CatalogConnection& connection, std::string_view child_id,
                                           const std::vector<std::string>& keep_parent_ids);

}  // namespace brivanta::catalog_db
