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
    bool operator==(const Cell&) const = default;
};

// Whether a stored cell holds exactly the value binding `param` would store.
bool cell_equals(const Cell& cell, const Param& param);

// Whether a stored row (its cells after the id) equals the values in order.
bool row_equals(const std::vector<Cell>& cells, Params values);

// The cells that binding `values` stores (into columns whose type they
// already have).
std::vector<Cell> cells_of(Params values);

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

    // False once a save wrote something these rows do not show.
    bool in_step = true;

    bool operator==(const StoredCatalog&) const = default;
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

// The catalog rows as the last save of this process left them, so that the
// next save compares against memory instead of reading every table again.
// They are handed out only while nothing else has written that file since:
// no commit by any connection of this process (db_commit_count) and the
// file and its write-ahead log as the save left them (a write by another
// program). Saving and taking them must happen under the write lock.
struct CatalogFileState {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modified_ns = 0;
    // The write-ahead log; a missing or empty log holds no commits.
    std::int64_t log_size = 0;
    std::int64_t log_modified_ns = 0;
    bool operator==(const CatalogFileState&) const = default;
};

// The state of the connection's main file, or nothing for a file that
// cannot be looked at (an in-memory or temporary database).
std::optional<CatalogFileState> catalog_file_state(CatalogConnection& connection);

// Keeps `rows` for the next save, taken while `state` and `commits` held
// (right after the save committed and its log was copied into the file).
void keep_saved_catalog(const CatalogFileState& state, std::uint64_t commits, StoredCatalog rows);

// The kept rows when the file is still as it was left and nothing committed
// since; the copy is handed out once, whatever the answer.
std::optional<StoredCatalog> take_saved_catalog(const CatalogFileState& state, std::uint64_t commits);

}  // namespace brivanta::catalog_db
