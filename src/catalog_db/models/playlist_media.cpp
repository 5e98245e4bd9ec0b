/*
 * Keeps the edges that place media items in playlists. The edge id comes from the item alone, so
 * an item has one row under that id, and an upsert for another playlist moves the item instead of
 * adding a second place. This differs from the playlist hierarchy, where the id holds both ends
 * and a child can have several parents. The deletes work from either side, by item or by playlist,
 * and leave the items and playlists themselves alone.
 */
#include "catalog_db/models/playlist_media.hpp"

namespace brivanta::catalog_db {

std::string playlist_media_edge_id(std::string_view media_item_id) { return "pm:" + std::string(media_item_id); }

// A literal macro, so that the plain insert and the upsert share one text and take the same five
// values in the same order.
#define MEDIA_EDGE_INSERT                                                                                              \
    "INSERT INTO playlist_media (id, playlist_id, media_item_id, sort_order, created_at, updated_at, deleted_at) "     \
    "VALUES (?1, ?2, ?3, ?4, ?5, ?5, NULL)"

const std::string_view media_edge_insert = MEDIA_EDGE_INSERT;

Status upsert_playlist_media_edge(CatalogConnection& connection, std::string_view playlist_id,
                                  std::string_view media_item_id, std::int64_t sort_order, std::string_view now,
                                  RowWrite write) {
    // playlist_id is among the updated columns because the id does not fix it. If "m1" sits in
    // "p1" and is written for "p2", the row "pm:m1" stays, with its created_at, and now points to
    // "p2".
    static constexpr std::string_view upsert =
        MEDIA_EDGE_INSERT "\nON CONFLICT(id) DO UPDATE SET playlist_id = excluded.playlist_id, "
                          "sort_order = excluded.sort_order, updated_at = excluded.updated_at, deleted_at = NULL";
    // The plain insert has no conflict clause: an edge id that is already stored makes it fail
    // rather than move the item. RowWrite::insert is therefore only for items known to have no
    // edge.
    const std::string_view sql = write == RowWrite::insert ? media_edge_insert : upsert;
    const std::string edge_id = playlist_media_edge_id(media_item_id);
    TRY_WITH(media_edge_values(edge_id, playlist_id, media_item_id, sort_order, now,
                               [&](Params values) { return db_execute(connection, sql, values); }),
             "cannot upsert playlist_media edge '" + std::string(playlist_id) + "->" + std::string(media_item_id) +
                 "': ");
    return {};
}

// An edge whose playlist or item row is missing is left out by the inner joins. The item id as
// last sort key keeps the order fixed when two items of a playlist share a sort order.
Result<std::vector<PlaylistMediaEdgeRow>> select_playlist_media_edges(CatalogConnection& connection) {
    return db_select_all(connection,
                         "SELECT pm.playlist_id, pm.media_item_id, pm.sort_order\n"
                         "FROM playlist_media pm\n"
                         "JOIN playlist p ON p.id = pm.playlist_id\n"
                         "JOIN media_item m ON m.id = pm.media_item_id\n"
                         "ORDER BY pm.playlist_id, pm.sort_order, pm.media_item_id",
                         {},
                         {"cannot prepare playlist_media select: ", "cannot query playlist_media rows: ",
                          "cannot read playlist_media row: "},
                         [](const Row& row) -> Result<PlaylistMediaEdgeRow> {
                             return PlaylistMediaEdgeRow{TRY(db_row_get_text(row, 0)), TRY(db_row_get_text(row, 1)),
                                                         TRY(db_row_get_integer(row, 2))};
                         });
}

// Needs no playlist id, and an item without an edge is no error.
Status delete_playlist_media_for_media(CatalogConnection& connection, std::string_view media_item_id) {
    TRY_WITH(db_execute(connection, "DELETE FROM playlist_media WHERE media_item_id = ?1", {media_item_id}),
             "cannot delete playlist_media for media '" + std::string(media_item_id) + "': ");
    return {};
}

Status delete_playlist_media_for_playlist(CatalogConnection& connection, std::string_view playlist_id) {
    TRY_WITH(db_execute(connection, "DELETE FROM playlist_media WHERE playlist_id = ?1", {playlist_id}),
             "cannot delete playlist_media edges for '" + std::string(playlist_id) + "': ");
    return {};
}

}  // namespace brivanta::catalog_db
