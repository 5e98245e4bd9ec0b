/*
 * Stores, reads and deletes series, each held as a media_item row and an anime_item row under one
 * id. A save through upsert_anime first reads the stored lifecycle and counters, merges them with
 * the card in derive_anime_detail, and only then writes, because the upserts overwrite the columns
 * that merge needs. The row writers and their insert texts can also be used on their own, and
 * write_media_row serves movies too. Reads go through one joined query whose column order
 * read_anime_row depends on. Removing a detail row first sets its counted airing day aside, and a
 * later save that creates the row anew takes it back.
 */
#include "catalog_db/models/anime.hpp"

#include "catalog_db/models/counted_airing_day.hpp"
#include "catalog_db/models/movie.hpp"
#include "catalog_db/single_row_queries.hpp"
#include "catalog_db/utils.hpp"
#include "common/text.hpp"

namespace brivanta::catalog_db {

namespace {

std::string quoted(std::string_view id) { return "'" + std::string(id) + "': "; }

// Checks the shape only: ten characters, dashes at indexes 4 and 7, ASCII digits elsewhere. Month
// and day ranges are not checked.
bool is_day_text(std::string_view day) {
    if (day.size() != 10) return false;
    for (std::size_t i = 0; i < day.size(); ++i) {
        bool dash = i == 4 || i == 7;
        if (dash ? day[i] != '-' : (day[i] < '0' || day[i] > '9')) return false;
    }
    return true;
}

// The order of the tests is the precedence. An explicit "finished" or "live" wins over the in_live
// flag, while the flag wins over "paused". The counters decide only when the state text is none of
// the three names and the flag is unset or false: with 12 of 12 reached that gives "finished",
// with 5 of 12 "paused".
std::string derive_lifecycle(const CardFormStateDto& card, bool reached) {
    std::string state = text::ascii_lower(text::trim_unicode_space(card.lifecycle_state));
    bool in_live = card.in_live.value_or(false);
    if (state == "finished") return "finished";
    if (state == "live") return "live";
    if (in_live) return "live";
    if (state == "paused") return "paused";
    return reached ? "finished" : "paused";
}

// The day a series was completed: kept once set, today when it leaves "live"
// completed or reached, otherwise none.
std::optional<std::string> derive_completion_day(const std::optional<AnimeLifecycle>& stored,
                                                 std::string_view lifecycle, bool reached, bool completed,
                                                 std::string_view today) {
    // None is not "leave as is": the upsert writes the result over the column, so a series that
    // goes back to live, or is no longer reached or completed, loses its stored day.
    if (lifecycle == "live") return std::nullopt;
    if (!reached && !completed) return std::nullopt;
    // A series without a stored state has no "live" to leave, so one that is first saved as
    // already complete gets no day.
    if (!stored) return std::nullopt;
    // A stored day is returned trimmed, and today does not replace it on later saves. Text that
    // lacks the day shape counts as no day and falls through to the test below.
    if (stored->completed_local_day) {
        std::string_view day = text::trim_unicode_space(*stored->completed_local_day);
        if (is_day_text(day)) return std::string(day);
    }
    // Only the step out of a stored "live" dates the completion. A series stored as paused without
    // a day and now saved as finished stays undated, since the day it ended is not known.
    if (stored->lifecycle_state && text::ascii_iequals(text::trim_unicode_space(*stored->lifecycle_state), "live"))
        return std::string(today);
    return std::nullopt;
}

// Reads by position: columns 8 to 23 must keep the order of the select list in select_series, and
// media_row_columns must fill exactly the eight before them. The detail columns are read as
// optional because the left join yields NULL for them when there is no anime_item row.
Result<AnimeRow> read_anime_row(const Row& row) {
    AnimeRow r;
    r.media = TRY(read_media_row(row));
    r.media_type = TRY(db_row_get_text(row, 8));
    r.genders = TRY(db_row_get_optional_text(row, 9));
    r.current_cap = TRY(db_row_get_optional_integer(row, 10));
    r.airing_days = TRY(db_row_get_optional_text(row, 11));
    r.eq_to_mon_l = TRY(db_row_get_optional_text(row, 12));
    r.next_cap = TRY(db_row_get_optional_integer(row, 13));
    r.max_caps = TRY(db_row_get_optional_integer(row, 14));
    r.last_view = TRY(db_row_get_optional_integer(row, 15));
    r.lifecycle_state = TRY(db_row_get_optional_text(row, 16));
    r.finished = TRY(db_row_get_optional_integer(row, 17));
    r.watching = TRY(db_row_get_optional_integer(row, 18));
    r.pending = TRY(db_row_get_optional_integer(row, 19));
    r.completed_local_day = TRY(db_row_get_optional_text(row, 20));
    r.prequels = TRY(db_row_get_optional_text(row, 21));
    r.sequels = TRY(db_row_get_optional_text(row, 22));
    r.unique_relation = TRY(db_row_get_optional_text(row, 23));
    return r;
}

}  // namespace

// The lifecycle text in the result points into `row`, so the row must outlive it and stay
// unmodified meanwhile; a temporary row would leave it dangling.
SeriesProgress series_progress(const AnimeRow& row) {
    return {row.current_cap, row.max_caps,
            row.last_view,   row.lifecycle_state ? std::optional<std::string_view>(*row.lifecycle_state) : std::nullopt,
            row.finished,    row.watching,
            row.pending};
}

// Exact, case-sensitive match. The same three kinds are spelled out in the SQL of this file, so a
// new kind has to be added in both.
bool is_series_kind(std::string_view kind) { return kind == "anime" || kind == "ova" || kind == "spinoff"; }

AnimeDetailValues derive_anime_detail(const CardFormStateDto& card, const std::optional<AnimeLifecycle>& stored,
                                      const std::optional<AnimeProgress>& progress, std::string_view today) {
    AnimeDetailValues v;
    v.current_cap = parse_optional_integer(card.current_cap);
    // Only current_cap and last_view fall back to the stored value when the card yields none.
    // next_cap and max_caps have no fallback, so leaving them blank clears them.
    if (!v.current_cap && progress) v.current_cap = progress->current_cap;
    v.last_view = parse_optional_integer(card.last_view);
    if (!v.last_view && progress) v.last_view = progress->last_view;
    v.next_cap = parse_optional_integer(card.next_cap);
    v.max_caps = parse_optional_integer(card.max_caps);

    // Both counters must be known: 12 of 12 is reached, 12 with no maximum is not. The merged
    // current_cap is used, so a blank card field still counts with its stored value.
    bool reached = v.max_caps && v.current_cap && *v.current_cap >= *v.max_caps;
    v.lifecycle = derive_lifecycle(card, reached);
    // Completed takes both the finished lifecycle and the card's own flag. A card flagged finished
    // whose lifecycle comes out as live is stored with finished = false.
    bool completed = v.lifecycle == "finished" && card.finished;
    v.finished = completed;
    // A completed series is neither watching nor pending; otherwise exactly one of the two is set,
    // following the card's watching flag.
    v.watching = completed ? false : card.watching;
    v.pending = completed ? false : !card.watching;
    v.completion_day = derive_completion_day(stored, v.lifecycle, reached, completed, today);
    return v;
}

// Begins no transaction of its own, so a failure part way leaves the earlier writes in place
// unless the caller's transaction undoes them.
Status upsert_anime(CatalogConnection& connection, std::string_view id, std::string_view media_type,
                    std::string_view title, std::string_view image_src, const CardFormStateDto& card,
                    std::string_view now, std::string_view today) {
    std::string lifecycle_error = "cannot read completion state for anime " + quoted(id);
    // The join accepts the stored state only while the media row is of a series kind, so a detail
    // row under an item that is currently a movie does not count as an earlier lifecycle.
    Statement lifecycle_query =
        TRY_WITH(db_prepare(connection, "SELECT a.lifecycle_state, a.completed_local_day\n"
                                        "FROM anime_item a JOIN media_item m ON m.id = a.id\n"
                                        "WHERE a.id = ?1 AND m.media_type IN ('anime', 'ova', 'spinoff')"),
                 lifecycle_error);
    std::optional<AnimeLifecycle> stored = TRY_WITH(db_query_anime_lifecycle(lifecycle_query, id), lifecycle_error);

    // Not limited by kind, unlike the query above: its result also tells whether an anime_item row
    // exists at all, which decides further down whether a counted airing day is taken back.
    std::string progress_error = "cannot read progress state for anime " + quoted(id);
    Statement progress_query =
        TRY_WITH(db_prepare(connection, "SELECT current_cap, last_view FROM anime_item WHERE id = ?1"), progress_error);
    std::optional<AnimeProgress> progress = TRY_WITH(db_query_anime_progress(progress_query, id), progress_error);

    AnimeDetailValues values = derive_anime_detail(card, stored, progress, today);

    // An item that was a movie until now keeps no movie detail row: it would
    // hold the media row and make the series undeletable.
    TRY(delete_movie_detail(connection, id));
    TRY(write_media_row(connection, id, media_type, title, image_src, card, now));
    TRY(write_anime_detail_row(connection, id, card, values, now));
    // A series row stored anew takes back the day its counter counted before
    // the row went.
    if (!progress) TRY(take_back_counted_airing_days(connection, {id}));
    return {};
}

// A macro, so that the upsert below can be joined to it as adjacent string literals at compile
// time. The placeholders follow the order of media_row_values; ?10 is the save time and fills both
// created_at and updated_at.
#define MEDIA_ROW_INSERT                                                                                               \
    "INSERT INTO media_item (id, media_type, title, image_src, img_url, source, platform, tags, removed, created_at, " \
    "updated_at, deleted_at)\n"                                                                                        \
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?10, NULL)"

// Takes the 17 values of anime_row_values in order, the last one for both timestamps.
// airing_counted_local_day is named neither here nor in the conflict clause, so saving over an
// existing row leaves its value untouched.
#define ANIME_ROW_INSERT                                                                                               \
    "INSERT INTO anime_item (id, genders, current_cap, airing_days, eq_to_mon_l, next_cap, max_caps, last_view, "      \
    "lifecycle_state, finished, watching, pending, completed_local_day, prequels, sequels, unique_relation, "          \
    "created_at, updated_at, deleted_at)\n"                                                                            \
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?17, NULL)"

const std::string_view media_row_insert = MEDIA_ROW_INSERT;
const std::string_view anime_row_insert = ANIME_ROW_INSERT;

Status write_media_row(CatalogConnection& connection, std::string_view id, std::string_view media_type,
                       std::string_view title, std::string_view image_src, const CardFormStateDto& card,
                       std::string_view now, RowWrite write) {
    // created_at is left out of the update, so the first save's time survives. Setting deleted_at
    // to NULL brings a soft-deleted item back.
    static constexpr std::string_view upsert =
        MEDIA_ROW_INSERT "\nON CONFLICT(id) DO UPDATE SET media_type = excluded.media_type, title = excluded.title, "
                         "image_src = excluded.image_src, img_url = excluded.img_url, source = excluded.source, "
                         "platform = excluded.platform, tags = excluded.tags, removed = excluded.removed, "
                         "updated_at = excluded.updated_at, deleted_at = NULL";
    // The plain insert is for ids known to be new: on an existing id it fails instead of updating
    // the row.
    const std::string_view sql = write == RowWrite::insert ? media_row_insert : upsert;
    TRY_WITH(media_row_values(id, media_type, title, image_src, card, now,
                              [&](Params values) { return db_execute(connection, sql, values); }),
             std::string(media_type == "movie" ? "cannot upsert movie media_item " : "cannot upsert media_item ") +
                 quoted(id));
    return {};
}

Status write_anime_detail_row(CatalogConnection& connection, std::string_view id, const CardFormStateDto& card,
                              const AnimeDetailValues& v, std::string_view now, RowWrite write) {
    // Every listed column is replaced, also by NULL. Whatever should survive from the stored row
    // must therefore already be merged into `v` by derive_anime_detail.
    static constexpr std::string_view upsert =
        ANIME_ROW_INSERT "\nON CONFLICT(id) DO UPDATE SET genders = excluded.genders, "
                         "current_cap = excluded.current_cap, airing_days = excluded.airing_days, "
                         "eq_to_mon_l = excluded.eq_to_mon_l, next_cap = excluded.next_cap, "
                         "max_caps = excluded.max_caps, last_view = excluded.last_view, "
                         "lifecycle_state = excluded.lifecycle_state, finished = excluded.finished, "
                         "watching = excluded.watching, pending = excluded.pending, "
                         "completed_local_day = excluded.completed_local_day, prequels = excluded.prequels, "
                         "sequels = excluded.sequels, unique_relation = excluded.unique_relation, "
                         "updated_at = excluded.updated_at, deleted_at = NULL";
    const std::string_view sql = write == RowWrite::insert ? anime_row_insert : upsert;
    TRY_WITH(anime_row_values(id, card, v, now, [&](Params values) { return db_execute(connection, sql, values); }),
             "cannot upsert anime_item " + quoted(id));
    return {};
}

namespace {

// Series are most of a catalog: walking the rows in id order spares sorting
// them all, which the type index would need.
constexpr std::string_view series_from = "FROM media_item m LEFT JOIN anime_item a ON a.id = m.id\n"
                                         "WHERE +m.media_type IN ('anime', 'ova', 'spinoff')";

// `filter` is appended directly to the WHERE clause of series_from, so it must be empty or start
// with " AND ". The unary plus in that clause is what keeps SQLite from using an index on
// media_type.
Result<std::vector<AnimeRow>> select_series(CatalogConnection& connection, std::string_view filter) {
    const std::string from = std::string(series_from) + std::string(filter);
    // Counted first: tens of thousands of rows of this size are megabytes,
    // made room for in one piece.
    Statement counting = TRY_WITH(db_prepare(connection, "SELECT count(*) " + from), "cannot prepare anime count: ");
    const std::int64_t count = TRY_WITH(db_query_count(counting), "cannot count anime rows: ");
    return db_select_all(
        connection,
        "SELECT " + std::string(media_row_columns) +
            ", m.media_type, a.genders, a.current_cap, a.airing_days, a.eq_to_mon_l, a.next_cap, a.max_caps, "
            "a.last_view, a.lifecycle_state, a.finished, a.watching, a.pending, a.completed_local_day, "
            "a.prequels, a.sequels, a.unique_relation\n" +
            from + "\nORDER BY m.id",
        {}, {"cannot prepare anime select: ", "cannot query anime rows: ", "cannot read anime row: "}, read_anime_row,
        static_cast<std::size_t>(count));
}

}  // namespace

Result<std::vector<AnimeRow>> select_anime_rows(CatalogConnection& connection) { return select_series(connection, ""); }

Result<std::vector<AnimeRow>> select_anime_rows_with_airing_days(CatalogConnection& connection) {
    // Comparing NULL with '' gives NULL, so this also drops series with no airing days stored or
    // with no anime_item row.
    return select_series(connection, " AND a.airing_days <> ''");
}

Result<std::vector<std::string>> select_anime_ids(CatalogConnection& connection) {
    return db_select_all(
        connection, "SELECT id FROM media_item WHERE media_type IN ('anime', 'ova', 'spinoff')", {},
        {"cannot prepare active anime select: ", "cannot query active anime ids: ", "cannot read active anime id: "},
        [](const Row& row) { return db_row_get_text(row, 0); });
}

// The detail row goes first, through delete_anime_detail, so that its counted airing day is kept.
// Reminder rows are not touched here; delete_anime_notifications removes those.
Status delete_anime(CatalogConnection& connection, std::string_view id) {
    TRY(delete_anime_detail(connection, id));
    TRY_WITH(db_execute(connection, "DELETE FROM media_item WHERE id = ?1", {id}),
             "cannot delete media_item " + quoted(id));
    return {};
}

Status delete_anime_detail(CatalogConnection& connection, std::string_view id) {
    // Must run before the delete, which takes the counted day away with the row. upsert_anime
    // restores it when the id gets a new row.
    TRY(keep_counted_airing_day(connection, id));
    TRY_WITH(db_execute(connection, "DELETE FROM anime_item WHERE id = ?1", {id}),
             "cannot delete anime_item " + quoted(id));
    return {};
}

Status delete_anime_notifications(CatalogConnection& connection, std::string_view id) {
    TRY_WITH(db_execute(connection, "DELETE FROM notification_event WHERE anime_id = ?1", {id}),
             "cannot delete notifications for anime " + quoted(id));
    return {};
}

}  // namespace brivanta::catalog_db
