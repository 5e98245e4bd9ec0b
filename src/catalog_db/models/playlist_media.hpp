#pragma once

// The edges "a playlist holds a series or movie". One edge per item, with the
// id "pm:" + item id, so an item sits in at most one playlist and moving it
// moves the same row.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "catalog_db/connection.hpp"

namespace brivanta::catalog_db {

struct PlaylistMediaEdgeRow {
    std::string playlist_id;
    std::string media_item_id;
    std::int64_t sort_order = 0;

    bool operator==(const PlaylistMediaEdgeRow&) const = default;
};

std::string playlist_media_edge_id(std::string_view media_item_id);

Status upsert_playlist_media_edge(CatalogConnection& connection, std::string_view playlist_id,
                                  std::string_view media_item_id, std::int64_t sort_order, std::string_view now,
                                  RowWrite write = RowWrite::upsert);

// The one-row insert of a new edge and the values it takes, as for a series'
// rows (models/anime.hpp); `edge_id` is playlist_media_edge_id(media_item_id).
extern const std::string_view media_edge_insert;

template <typename Take>
decltype(auto) media_edge_values(std::string_view edge_id, std::string_view playlist_id, std::string_view media_item_id,
                                 std::int64_t sort_order, std::string_view now, Take&& take) {
    return take({edge_id, playlist_id, media_item_id, sort_order, now});
}

// The edges whose playlist and item both exist, by playlist, sort order, item.
Result<std::vector<PlaylistMediaEdgeRow>> select_playlist_media_edges(CatalogConnection& connection);

Status delete_playlist_media_for_media(CatalogConnection& connection, std::string_view media_item_id);
Status delete_playlist_media_for_playlist(CatalogConnection& connection, std::string_view playlist_id);

}  // namespace brivanta::catalog_db
