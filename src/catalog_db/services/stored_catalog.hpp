#pragma once

// The catalog rows as they stand before a save, read in one pass per table,
// so that a save can tell which rows the snapshot really changes and leave
// every other row (and its time stamps) alone.
//
// Values are kept as SQLite gave them: a cell is NULL, an integer, valid
// UTF-8 text, or "other" (a real, a blob, or text that is not UTF-8). An
// "other" cell never equals what a save would write, so its row is written.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "catalog_db/connection.hpp"

namespace brivanta::catalog_db {

struct Cell {
    enum class Kind { Null, Integer, Text, Other };
    Kind kind = Kind::Null;
    std::int64_t integer = 0;
    std::string text;

    bool is_null() const { return kind == Kind::Null; }
    bool is_text() const { return kind == Kind::Text; }
    bool is_integer() const { return kind == Kind::Integer; }
};

// Whether a stored cell holds exactly the value binding `param` would store.
bool cell_equals(const Cell& cell, const Param& param);

// Whether a stored row (its cells after the id) equals the values in order.
bool row_equals(const std::vector<Cell>& cells, Params values);

using StoredRows = std::unordered_map<std::string, std::vector<Cell>>;

struct StoredCatalog {
    // id -> title, image_src, is_system_root, deleted_at
    StoredRows playlists;
    // id -> media_type, title, image_src, img_url, source, platform, tags, removed, deleted_at
    StoredRows media;
    // id -> genders, current_cap, airing_days, eq_to_mon_l, next_cap, max_caps, last_view, lifecycle_state,
    //       finished, watching, pending, completed_local_day, prequels, sequels, unique_relation, deleted_at
    StoredRows anime;
    // id -> duration_minutes, release_year, saga, chronology_note, deleted_at
    StoredRows movies;
    // edge id -> parent_playlist_id, child_playlist_id, sort_order, deleted_at
    StoredRows hierarchy;
    // edge id -> playlist_id, media_item_id, sort_order, deleted_at
    StoredRows media_edges;
    // The series ids that have reminder rows.
    std::unordered_set<std::string> with_reminders;
    // The stored navigation path (value_json of "current_path"), when there is one.
    std::optional<Cell> current_path;
};

// Column positions of the stored rows above.
namespace stored {
inline constexpr std::size_t playlist_is_root = 2;
inline constexpr std::size_t media_type = 0;
inline constexpr std::size_t anime_current_cap = 1;
inline constexpr std::size_t anime_last_view = 6;
inline constexpr std::size_t anime_lifecycle_state = 7;
inline constexpr std::size_t anime_completed_local_day = 11;
inline constexpr std::size_t edge_parent = 0;
inline constexpr std::size_t edge_child = 1;
}  // namespace stored

Result<StoredCatalog> read_stored_catalog(CatalogConnection& connection);

}  // namespace brivanta::catalog_db
