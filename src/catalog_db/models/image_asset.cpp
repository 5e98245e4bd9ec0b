/*
 * Writes, deletes and lists image_asset rows, with the fingerprint deciding which row is meant.
 * Only the table changes here; the file under relative_path is neither created nor removed, so the
 * caller keeps the two in step.
 */
#include "catalog_db/models/image_asset.hpp"

namespace brivanta::catalog_db {

Status upsert_image_asset(CatalogConnection& connection, std::string_view fingerprint, std::string_view mime_type,
                          std::string_view file_extension, std::string_view relative_path, std::int64_t byte_size,
                          std::string_view now) {
    // On a first insert ?6 fills both time stamps. On a conflict created_at is left out of the
    // update and keeps the time of the first insert, while updated_at moves on.
    TRY_WITH(db_execute(connection,
                        "INSERT INTO image_asset (fingerprint, mime_type, file_extension, relative_path, byte_size, "
                        "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6)\n"
                        "ON CONFLICT(fingerprint) DO UPDATE SET mime_type = excluded.mime_type, "
                        "file_extension = excluded.file_extension, relative_path = excluded.relative_path, "
                        "byte_size = excluded.byte_size, updated_at = excluded.updated_at",
                        {fingerprint, mime_type, file_extension, relative_path, byte_size, now}),
             "cannot upsert image_asset '" + std::string(fingerprint) + "': ");
    return {};
}

Status delete_image_asset(CatalogConnection& connection, std::string_view fingerprint) {
    // The number of deleted rows is not looked at, so an unknown fingerprint is no failure.
    TRY_WITH(db_execute(connection, "DELETE FROM image_asset WHERE fingerprint = ?1", {fingerprint}),
             "cannot delete image_asset '" + std::string(fingerprint) + "': ");
    return {};
}

Result<std::vector<ImageAssetRow>> list_image_assets(CatalogConnection& connection) {
    return db_select_all(
        connection,
        "SELECT fingerprint, mime_type, file_extension, relative_path, byte_size FROM image_asset ORDER BY fingerprint",
        {}, {"cannot prepare image_asset select: ", "cannot query image_asset rows: ", "cannot read image_asset row: "},
        [](const Row& row) -> Result<ImageAssetRow> {
            // Positions follow the select list and the member order of ImageAssetRow, so a new
            // column has to be added in all three places.
            return ImageAssetRow{TRY(db_row_get_text(row, 0)), TRY(db_row_get_text(row, 1)),
                                 TRY(db_row_get_text(row, 2)), TRY(db_row_get_text(row, 3)),
                                 TRY(db_row_get_integer(row, 4))};
        });
}

}  // namespace brivanta::catalog_db
