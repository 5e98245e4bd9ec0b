/*
 * Turns the first eight columns of a select row into a MediaRow and returns the first read failure
 * instead of a partly filled one.
 */
#include "catalog_db/models/media_row.hpp"

namespace brivanta::catalog_db {

Result<MediaRow> read_media_row(const Row& row) {
    MediaRow media;
    // Positions 0 to 7 follow media_row_columns; a caller's own columns start at 8.
    media.id = TRY(db_row_get_text(row, 0));
    media.title = TRY(db_row_get_text(row, 1));
    media.image_src = TRY(db_row_get_text(row, 2));
    media.img_url = TRY(db_row_get_optional_text(row, 3));
    media.source = TRY(db_row_get_optional_text(row, 4));
    media.platform = TRY(db_row_get_optional_text(row, 5));
    media.tags = TRY(db_row_get_optional_text(row, 6));
    media.removed = TRY(db_row_get_integer(row, 7));
    return media;
}

}  // namespace brivanta::catalog_db
