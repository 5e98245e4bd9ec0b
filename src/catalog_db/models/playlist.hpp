#pragma once

// The playlist table: the fixed root "home", one playlist written, deleted or
// read back. The root guards of the schema hold "home" in place.

#include <string>
#include <string_view>
#include <vector>

#include "catalog_db/connection.hpp"

namespace brivanta::catalog_db {

struct PlaylistRow {
    std::string id;
    std::string title;
    std::string image_src;

    bool operator==(const PlaylistRow&) const = default;
};

// Makes "home" the one live root, titled "home" without a picture.
Status ensure_system_root_playlist(CatalogConnection& connection, std::string_view now);

// Updates or inserts one playlist; the id "home" is always marked as root.
// With RowWrite::insert the caller knows the id is not stored, and the row
// is inserted without looking for one to update.
Status save_playlist(CatalogConnection& connection, std::string_view id, std::string_view title,
                     std::string_view image_src, bool is_system_root, std::string_view now,
                     RowWrite write = RowWrite::upsert);

// The one-row insert of a new playlist and the values it takes, for many
// rows at once (insert_rows.hpp); `root` as save_playlist marks it.
extern const std::string_view playlist_row_insert;

template <typename Take>
decltype(auto) playlist_row_values(std::string_view id, std::string_view title, std::string_view image_src, bool root,
                                   std::string_view now, Take&& take) {
    return take({id, title, image_src, root, now});
}

// Removes the row; its edges must be gone first.
Status delete_playlist(CatalogConnection& connection, std::string_view id);

// Every playlist, the root included, ascending by id.
Result<std::vector<PlaylistRow>> select_playlists(CatalogConnection& connection);

// The ids of every playlist that is not the root, in the database's order.
Result<std::vector<std::string>> select_active_playlist_ids(CatalogConnection& connection);

}  // namespace brivanta::catalog_db
