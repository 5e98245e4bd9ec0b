#pragma once

// The tables of a movie: one media_item row of media type "movie" and one
// movie_item row with the same id.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog_db/connection.hpp"
#include "catalog_db/dto.hpp"
#include "catalog_db/models/media_row.hpp"
#include "catalog_db/utils.hpp"

namespace brivanta::catalog_db {

// Writes one movie from its card. A former series of the same id loses its
// series detail row and its reminders, so the item stays deletable as a movie.
Status upsert_movie(CatalogConnection& connection, std::string_view id, std::string_view title,
                    std::string_view image_src, const CardFormStateDto& card, std::string_view now);

// The movie_item row of a movie save on its own.
Status write_movie_detail_row(CatalogConnection& connection, std::string_view id, const CardFormStateDto& card,
                              std::string_view now, RowWrite write = RowWrite::upsert);

// The one-row insert of a new movie_item row and the values it takes, as
// for a series' rows (models/anime.hpp).
extern const std::string_view movie_row_insert;

template <typename Take>
decltype(auto) movie_row_values(std::string_view id, const CardFormStateDto& card, std::string_view now, Take&& take) {
    return take({id, parse_optional_integer(card.duration_minutes), parse_optional_integer(card.release_year),
                 card.saga, card.chronology_note, now});
}

// The ids of every movie media_item row, in the database's order.
Result<std::vector<std::string>> select_movie_ids(CatalogConnection& connection);

// Removes the movie_item row, then the media_item row.
Status delete_movie(CatalogConnection& connection, std::string_view id);

// Removes only the movie_item row (none to remove is no failure).
Status delete_movie_detail(CatalogConnection& connection, std::string_view id);

// One movie as snapshot loading reads it back. The four movie columns are
// absent for a movie media_item row that has no movie_item row.
struct MovieRow {
    MediaRow media;
    std::optional<std::int64_t> duration_minutes;
    std::optional<std::int64_t> release_year;
    std::optional<std::string> saga;
    std::optional<std::string> chronology_note;
};

// Every movie, ascending by id; removed and soft-deleted rows included.
Result<std::vector<MovieRow>> select_movie_rows(CatalogConnection& connection);

}  // namespace brivanta::catalog_db
