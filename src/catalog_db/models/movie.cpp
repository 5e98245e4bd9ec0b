/*
 * Stores, deletes and reads movies, which are split over a media_item row and a movie_item row
 * with the same id. A save writes the shared row first, clears what a series of that id left
 * behind, then writes the movie's own row; a delete goes the other way round. Each step returns at
 * the first failure and no transaction is opened here, so only one around the call makes the steps
 * a single change.
 */
#include "catalog_db/models/movie.hpp"

#include "catalog_db/models/anime.hpp"
#include "catalog_db/utils.hpp"

namespace brivanta::catalog_db {

namespace {

// Ends an error prefix, closing colon included: m1 gives 'm1': and the cause follows.
std::string quoted(std::string_view id) { return "'" + std::string(id) + "': "; }

}  // namespace

Status upsert_movie(CatalogConnection& connection, std::string_view id, std::string_view title,
                    std::string_view image_src, const CardFormStateDto& card, std::string_view now) {
    TRY(write_media_row(connection, id, "movie", title, image_src, card, now));

    // An item that was a series until now keeps neither its series detail row
    // nor its reminders: both would hold the media row and make the movie
    // undeletable.
    TRY(delete_anime_notifications(connection, id));
    // Harmless for an item that was a movie before; it matters when the id changes from series to
    // movie.
    TRY(delete_anime_detail(connection, id));
    TRY(write_movie_detail_row(connection, id, card, now));
    return {};
}

// A macro, because only string literals can be joined at compile time: the upsert below appends
// its conflict clause to this same text, which keeps the columns of both statements alike.
#define MOVIE_ROW_INSERT                                                                                               \
    "INSERT INTO movie_item (id, duration_minutes, release_year, saga, chronology_note, created_at, updated_at, "      \
    "deleted_at)\n"                                                                                                    \
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6, NULL)"

// The extern declaration in the header gives this constant external linkage; a namespace-scope
// const would otherwise be private to its source file.
const std::string_view movie_row_insert = MOVIE_ROW_INSERT;

Status write_movie_detail_row(CatalogConnection& connection, std::string_view id, const CardFormStateDto& card,
                              std::string_view now, RowWrite write) {
    static constexpr std::string_view upsert =
        MOVIE_ROW_INSERT "\nON CONFLICT(id) DO UPDATE SET duration_minutes = excluded.duration_minutes, "
                         "release_year = excluded.release_year, saga = excluded.saga, "
                         "chronology_note = excluded.chronology_note, updated_at = excluded.updated_at, "
                         "deleted_at = NULL";
    // The plain insert fails when the id already has a movie_item row, so it fits only ids known
    // to be new. The upsert also brings a soft-deleted row back by clearing deleted_at, and leaves
    // created_at as it was.
    const std::string_view sql = write == RowWrite::insert ? movie_row_insert : upsert;
    // The statement runs inside the callback, while the value list that movie_row_values builds
    // still exists. Its six values match ?1 to ?6, the last one serving both time stamps.
    TRY_WITH(movie_row_values(id, card, now, [&](Params values) { return db_execute(connection, sql, values); }),
             "cannot upsert movie_item " + quoted(id));
    return {};
}

Result<std::vector<std::string>> select_movie_ids(CatalogConnection& connection) {
    // The media type is the only condition, so a movie without a movie_item row is listed too.
    return db_select_all(
        connection, "SELECT id FROM media_item WHERE media_type = 'movie'", {},
        {"cannot prepare active movie select: ", "cannot query active movie ids: ", "cannot read active movie id: "},
        [](const Row& row) { return db_row_get_text(row, 0); });
}

Status delete_movie(CatalogConnection& connection, std::string_view id) {
    // The detail row goes before the media row it shares its id with, so that it cannot hold that
    // row back or outlive it.
    TRY(delete_movie_detail(connection, id));
    TRY_WITH(db_execute(connection, "DELETE FROM media_item WHERE id = ?1", {id}),
             "cannot delete media_item " + quoted(id));
    return {};
}

Status delete_movie_detail(CatalogConnection& connection, std::string_view id) {
    TRY_WITH(db_execute(connection, "DELETE FROM movie_item WHERE id = ?1", {id}),
             "cannot delete movie_item " + quoted(id));
    return {};
}

Result<std::vector<MovieRow>> select_movie_rows(CatalogConnection& connection) {
    // The left join keeps a movie that has no movie_item row; its columns 8 to 11 are then NULL,
    // which is why they are read as optional.
    return db_select_all(connection,
                         "SELECT " + std::string(media_row_columns) +
                             ", mv.duration_minutes, mv.release_year, mv.saga, mv.chronology_note\n"
                             "FROM media_item m LEFT JOIN movie_item mv ON mv.id = m.id\n"
                             "WHERE m.media_type = 'movie'\n"
                             "ORDER BY m.id",
                         {}, {"cannot prepare movie select: ", "cannot query movie rows: ", "cannot read movie row: "},
                         [](const Row& row) -> Result<MovieRow> {
                             MovieRow movie;
                             movie.media = TRY(read_media_row(row));
                             // The movie's own columns follow the eight of media_row_columns, so
                             // adding a shared column shifts these four positions.
                             movie.duration_minutes = TRY(db_row_get_optional_integer(row, 8));
                             movie.release_year = TRY(db_row_get_optional_integer(row, 9));
                             movie.saga = TRY(db_row_get_optional_text(row, 10));
                             movie.chronology_note = TRY(db_row_get_optional_text(row, 11));
                             return movie;
                         });
}

}  // namespace brivanta::catalog_db
