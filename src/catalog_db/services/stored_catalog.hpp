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
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "catalog_db/connection.hpp"

namespace brivanta::catalog_db {

// One stored value, as a view into the rows that hold it.
struct Cell {
    enum class Kind : std::uint8_t { Null, Integer, Text, Other };
    Kind kind = Kind::Null;
    std::int64_t integer = 0;
    std::string_view text;

    bool is_null() const { return kind == Kind::Null; }
    bool is_text() const { return kind == Kind::Text; }
    bool is_integer() const { return kind == Kind::Integer; }
    bool operator==(const Cell&) const = default;
};

// A cell that holds its own text.
struct OwnedCell {
    Cell::Kind kind = Cell::Kind::Null;
    std::int64_t integer = 0;
    std::string text;

    Cell view() const { return {kind, integer, text}; }
    bool operator==(const OwnedCell&) const = default;
};

// Whether a stored cell holds exactly the value binding `param` would store.
bool cell_equals(const Cell& cell, const Param& param);

// The cell that binding `param` stores, as a view of its text.
Cell cell_of(const Param& param);

// The cells of one stored row (after its id), as a view into its table.
// Empty (false) for a row the table does not hold.
class StoredRow {
public:
    StoredRow() = default;

    explicit operator bool() const { return m_record != nullptr; }
    std::size_t size() const;
    Cell operator[](std::size_t i) const;
    // Whether the row holds exactly the values in order, as binding them
    // would store them.
    bool equals(Params values) const;
    // An integer or NULL in place of cell i, whatever it held.
    void set_integer(std::size_t i, std::int64_t value);
    void set_null(std::size_t i);

    bool operator==(const StoredRow& other) const;

private:
    friend class StoredRows;
    explicit StoredRow(std::byte* record) : m_record(record) {}
    std::byte* m_record = nullptr;
};

// The rows of one table by id. A table holds hundreds of thousands of cells
// for a large catalog, and is built, kept and let go with every save: its
// rows lie one after another in large blocks and its index is one array, so
// that building it costs no allocation per row or text, and freeing it only
// a few. A row written again is appended, and the space of the row it
// replaces stays unused until shrink_if_sparse.
//
// A StoredRow or Cell stays valid, whatever is written or erased in between,
// until the table that holds its row is destroyed or shrunk (moving a table
// hands its rows on as they are).
class StoredRows {
public:
    StoredRows() = default;
    StoredRows(StoredRows&& other) noexcept;
    StoredRows& operator=(StoredRows&& other) noexcept;
    StoredRows(const StoredRows&) = delete;
    StoredRows& operator=(const StoredRows&) = delete;
    ~StoredRows();

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    // Room for `rows` rows without growing the index.
    void reserve(std::size_t rows);

    StoredRow find(std::string_view id) const;
    bool contains(std::string_view id) const { return static_cast<bool>(find(id)); }
    // Stores the row of `id` anew: the cells binding `values` stores, or
    // copies of `cells`.
    void put(std::string_view id, Params values);
    void put(std::string_view id, std::span<const Cell> cells);
    bool erase(std::string_view id);
    // Erases every row for which `drop(id, row)` is true.
    template <typename Drop>
    void erase_if(Drop drop) {
        for (Slot& slot : m_slots)
            if (is_row(slot) && drop(id_of(slot.record), StoredRow(slot.record))) drop_slot(slot);
    }
    // Copies the rows into blocks of their own when most of the space lies
    // unused; every StoredRow and Cell taken before goes stale.
    void shrink_if_sparse();

    class iterator;
    iterator begin() const;
    iterator end() const;

    bool operator==(const StoredRows& other) const;

private:
    struct Slot {
        std::uint64_t hash = 0;
        std::byte* record = nullptr;
    };
    static std::byte* const erased;
    static bool is_row(const Slot& slot) { return slot.record != nullptr && slot.record != erased; }
    static std::string_view id_of(const std::byte* record);
    const Slot* slot_of(std::string_view id, std::uint64_t hash) const;
    void drop_slot(Slot& slot);
    std::byte* room(std::size_t bytes);
    void index(std::string_view id, std::uint64_t hash, std::byte* record);
    void grow_index(std::size_t rows);
    template <typename CellAt>
    void put_cells(std::string_view id, std::size_t count, const CellAt& cell_at);

    std::vector<Slot> m_slots;
    std::size_t m_size = 0;
    std::size_t m_erased_slots = 0;
    std::vector<std::byte*> m_blocks;
    std::size_t m_block_left = 0;
    std::byte* m_block_end = nullptr;
    std::size_t m_live_bytes = 0;
    std::size_t m_dead_bytes = 0;

public:
    class iterator {
    public:
        using value_type = std::pair<std::string_view, StoredRow>;
        value_type operator*() const { return {id_of(m_slot->record), StoredRow(m_slot->record)}; }
        iterator& operator++() {
            ++m_slot;
            skip();
            return *this;
        }
        bool operator==(const iterator&) const = default;

    private:
        friend class StoredRows;
        iterator(const Slot* slot, const Slot* end) : m_slot(slot), m_end(end) { skip(); }
        void skip() {
            while (m_slot != m_end && !is_row(*m_slot)) ++m_slot;
        }
        const Slot* m_slot;
        const Slot* m_end;
    };
};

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
    std::optional<OwnedCell> current_path;

    // False once a save wrote something these rows do not show.
    bool in_step = true;

    bool operator==(const StoredCatalog&) const = default;
};

// Column positions of the stored rows above.
namespace stored {
inline constexpr std::size_t playlist_is_root = 2;
inline constexpr std::size_t media_type = 0;
inline constexpr std::size_t anime_current_cap = 1;
inline constexpr std::size_t anime_max_caps = 5;
inline constexpr std::size_t anime_last_view = 6;
inline constexpr std::size_t anime_lifecycle_state = 7;
inline constexpr std::size_t anime_finished = 8;
inline constexpr std::size_t anime_watching = 9;
inline constexpr std::size_t anime_pending = 10;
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
