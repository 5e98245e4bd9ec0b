/*
 * Writes and reads the rows of the playlist table over the caller's connection. Both writers try
 * an UPDATE first and an INSERT second: the row count of the UPDATE tells whether the id is
 * stored, and an existing row keeps its created_at while its deleted_at is cleared.
 * ensure_system_root_playlist settles which row is the root, and save_playlist keeps the root mark
 * on that same id. The first failing statement ends a function, with its error prefixed by the
 * step that failed.
 */
#include "catalog_db/models/playlist.hpp"

namespace brivanta::catalog_db {

namespace {

constexpr std::string_view root_id = "home";

std::string quoted(std::string_view id) { return "'" + std::string(id) + "': "; }

}  // namespace

Status ensure_system_root_playlist(CatalogConnection& connection, std::string_view now) {
    // Demote every other root first, so that the single-root guards let
    // "home" become the root below.
    TRY_WITH(db_execute(connection,
                        "UPDATE playlist SET is_system_root = 0, updated_at = ?1 WHERE is_system_root = 1 AND id <> ?2",
                        {now, root_id}),
             "cannot normalize system root playlists: ");
    std::int64_t refreshed =
        TRY_WITH(db_execute(connection,
                            "UPDATE playlist SET title = ?1, image_src = ?2, is_system_root = 1, deleted_at = NULL, "
                            "updated_at = ?3 WHERE id = ?4",
                            {root_id, "", now, root_id}),
                 "cannot update home playlist row: ");
    // A count above zero means that "home" was stored and is now refreshed. Only at zero does the
    // insert run, which gives the row its created_at.
    if (refreshed > 0) return {};
    TRY_WITH(db_execute(connection,
                        "INSERT INTO playlist (id, title, image_src, is_system_root, created_at, updated_at, "
                        "deleted_at) VALUES (?1, ?2, ?3, 1, ?4, ?4, NULL)",
                        {root_id, root_id, "", now}),
             "cannot insert home playlist row: ");
    return {};
}

// ?5 fills both created_at and updated_at, so a new row starts with the two equal. The
// placeholders follow the order of the values in playlist_row_values; change both together.
const std::string_view playlist_row_insert =
    "INSERT INTO playlist (id, title, image_src, is_system_root, created_at, updated_at, deleted_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?5, NULL)";

Status save_playlist(CatalogConnection& connection, std::string_view id, std::string_view title,
                     std::string_view image_src, bool is_system_root, std::string_view now, RowWrite write) {
    // For "home" a false argument still gives true, so a plain save cannot strip the root of its
    // mark. True for another id is written as given, and no other row is demoted here, unlike in
    // ensure_system_root_playlist.
    bool root = id == root_id || is_system_root;
    if (write == RowWrite::upsert) {
        std::int64_t updated =
            TRY_WITH(db_execute(connection,
                                "UPDATE playlist SET title = ?1, image_src = ?2, is_system_root = ?3, updated_at = ?4, "
                                "deleted_at = NULL WHERE id = ?5",
                                {title, image_src, root, now, id}),
                     "cannot update playlist " + quoted(id));
        if (updated > 0) return {};
    }
    // Reached at once with RowWrite::insert, otherwise only after an update that matched no row.
    TRY_WITH(playlist_row_values(id, title, image_src, root, now,
                                 [&](Params values) { return db_execute(connection, playlist_row_insert, values); }),
             "cannot insert playlist " + quoted(id));
    return {};
}

Status delete_playlist(CatalogConnection& connection, std::string_view id) {
    // An id that is not stored matches no row and still succeeds, because the count is dropped.
    TRY_WITH(db_execute(connection, "DELETE FROM playlist WHERE id = ?1", {id}),
             "cannot delete playlist " + quoted(id));
    return {};
}

Result<std::vector<PlaylistRow>> select_playlists(CatalogConnection& connection) {
    return db_select_all(connection, "SELECT id, title, image_src FROM playlist ORDER BY id", {},
                         {"cannot prepare playlist select: ", "cannot query playlists: ", "cannot read playlist row: "},
                         [](const Row& row) -> Result<PlaylistRow> {
                             // The column numbers follow the SELECT list above, so the two must
                             // change together.
                             return PlaylistRow{TRY(db_row_get_text(row, 0)), TRY(db_row_get_text(row, 1)),
                                                TRY(db_row_get_text(row, 2))};
                         });
}

Result<std::vector<std::string>> select_active_playlist_ids(CatalogConnection& connection) {
    return db_select_all(connection, "SELECT id FROM playlist WHERE is_system_root = 0", {},
                         {"cannot prepare active playlist select: ", "cannot query active playlists: ",
                          "cannot read active playlist id: "},
                         [](const Row& row) { return db_row_get_text(row, 0); });
}

}  // namespace brivanta::catalog_db
