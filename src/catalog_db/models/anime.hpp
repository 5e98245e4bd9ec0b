#pragma once

// The tables of a series (kinds "anime", "ova", "spinoff"): one media_item row
// and one anime_item row with the same id.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog_db/connection.hpp"
#include "catalog_db/dto.hpp"
#include "catalog_db/models/media_row.hpp"
#include "catalog_db/series_progress.hpp"
#include "catalog_db/single_row_queries.hpp"

namespace brivanta::catalog_db {

// One series as read back. The detail fields are absent for a series
// media_item row that has no anime_item row.
struct AnimeRow {
    MediaRow media;
    std::string media_type;
    std::optional<std::string> genders;
    std::optional<std::int64_t> current_cap;
    std::optional<std::string> airing_days;
    std::optional<std::string> eq_to_mon_l;
    std::optional<std::int64_t> next_cap;
    std::optional<std::int64_t> max_caps;
    std::optional<std::int64_t> last_view;
    std::optional<std::string> lifecycle_state;
    std::optional<std::int64_t> finished;
    std::optional<std::int64_t> watching;
    std::optional<std::int64_t> pending;
    std::optional<std::string> completed_local_day;
    std::optional<std::string> prequels;
    std::optional<std::string> sequels;
    std::optional<std::string> unique_relation;
};

// The progress columns of a series row, as views into the row.
SeriesProgress series_progress(const AnimeRow& row);

// Whether a node kind is one of the three series kinds.
bool is_series_kind(std::string_view kind);

// The detail columns a series save derives from its card and from what is
// stored: empty counters keep the stored ones, the lifecycle and completion
// flags follow the card, and the completion day is kept once set.
struct AnimeDetailValues {
    std::optional<std::int64_t> current_cap;
    std::optional<std::int64_t> next_cap;
    std::optional<std::int64_t> max_caps;
    std::optional<std::int64_t> last_view;
    std::string lifecycle;
    bool finished = false;
    bool watching = false;
    bool pending = false;
    std::optional<std::string> completion_day;
};

AnimeDetailValues derive_anime_detail(const CardFormStateDto& card, const std::optional<AnimeLifecycle>& stored,
                                      const std::optional<AnimeProgress>& progress, std::string_view today);

// The two rows of a series save, each on its own: the media_item row (also
// the one of a movie, with media type "movie") and the anime_item row.
Status write_media_row(CatalogConnection& connection, std::string_view id, std::string_view media_type,
                       std::string_view title, std::string_view image_src, const CardFormStateDto& card,
                       std::string_view now, RowWrite write = RowWrite::upsert);
Status write_anime_detail_row(CatalogConnection& connection, std::string_view id, const CardFormStateDto& card,
                              const AnimeDetailValues& values, std::string_view now, RowWrite write = RowWrite::upsert);

// The one-row inserts of a new series' rows, and the values each takes in
// the order of its parameters (`take` receives them as Params): the
// single-row writers above and a first save's chunked inserts share them.
extern const std::string_view media_row_insert;
extern const std::string_view anime_row_insert;

template <typename Take>
decltype(auto) media_row_values(std::string_view id, std::string_view media_type, std::string_view title,
                                std::string_view image_src, const CardFormStateDto& card, std::string_view now,
                                Take&& take) {
    return take(
        {id, media_type, title, image_src, card.img_url, card.source, card.platform, card.tags, card.removed, now});
}

template <typename Take>
decltype(auto) anime_row_values(std::string_view id, const CardFormStateDto& card, const AnimeDetailValues& v,
                                std::string_view now, Take&& take) {
    return take({id, card.genders, v.current_cap, card.airing_days, card.eq_to_mon_l, v.next_cap, v.max_caps,
                 v.last_view, v.lifecycle, v.finished, v.watching, v.pending, v.completion_day, card.prequels,
                 card.sequels, card.unique_relation, now});
}

// Writes one series from its card, deriving the stored lifecycle, completion
// flags and completion day. A former movie of the same id loses its movie
// detail row, so the item stays deletable as a series. A series row written
// anew takes back a counted airing day kept for its id.
Status upsert_anime(CatalogConnection& connection, std::string_view id, std::string_view media_type,
                    std::string_view title, std::string_view image_src, const CardFormStateDto& card,
                    std::string_view now, std::string_view today);

// Every series, ascending by id; removed and soft-deleted rows included.
Result<std::vector<AnimeRow>> select_anime_rows(CatalogConnection& connection);

// The same, only the series whose airing days are not empty text: the only
// ones that can air on a given day.
Result<std::vector<AnimeRow>> select_anime_rows_with_airing_days(CatalogConnection& connection);

// The ids of every series media_item row, in the database's order.
Result<std::vector<std::string>> select_anime_ids(CatalogConnection& connection);

// Removes the anime_item row, then the media_item row.
Status delete_anime(CatalogConnection& connection, std::string_view id);

// Removes only the anime_item row (none to remove is no failure), keeping
// its counted airing day for a series row stored again under the id
// (counted_airing_day.hpp).
Status delete_anime_detail(CatalogConnection& connection, std::string_view id);

// Removes every reminder row of the series.
Status delete_anime_notifications(CatalogConnection& connection, std::string_view id);

}  // namespace brivanta::catalog_db
