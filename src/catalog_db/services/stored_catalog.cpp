/*
 * Loads the catalog tables into packed in-memory tables and keeps one such copy in the process
 * from one save to the next. Each row is a single record inside a larger heap block, found through
 * an open-addressing hash index whose slots point at the records. read_stored_catalog sends the
 * rows of each query through read_cell and put into that index. keep_saved_catalog then parks a
 * copy behind a mutex with the file state and commit count, and take_saved_catalog gives it back
 * if both still match. Records stay at their address until their table is shrunk or destroyed,
 * which is why StoredRow and Cell can be bare pointers and views.
 */
#include "catalog_db/services/stored_catalog.hpp"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <mutex>
#include <utility>

#include "common/text.hpp"

namespace brivanta::catalog_db {

namespace {

// A row in its table's block: this head, then a CellSlot per cell, then the
// id, then the cells' texts; the whole rounded up to 8 bytes.
struct RecordHead {
    // The rounded size of the whole record, kept so that replacing or erasing a row can move
    // exactly this much from live to dead bytes.
    std::uint32_t bytes;
    std::uint32_t id_size;
    std::uint32_t cells;
    std::uint32_t unused;
};

// An integer or NULL cell leaves the text fields unused. With a 16-byte head and 24-byte slots, a
// row of two cells has its id at offset 64.
struct CellSlot {
    std::int64_t integer;
    // Where the text starts, counted from the start of the record.
    std::uint32_t text_at;
    std::uint32_t text_size;
    Cell::Kind kind;
};

// Copies the value out with memcpy, so no typed pointer into the raw block is needed; T must be
// trivially copyable.
template <typename T>
T load(const std::byte* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

template <typename T>
void store(std::byte* at, const T& value) {
    std::memcpy(at, &value, sizeof value);
}

RecordHead head_of(const std::byte* record) { return load<RecordHead>(record); }

// For i equal to the cell count this gives the address just past the last slot, where the id
// starts; id_of relies on that.
std::byte* cell_at(std::byte* record, std::size_t i) { return record + sizeof(RecordHead) + i * sizeof(CellSlot); }
const std::byte* cell_at(const std::byte* record, std::size_t i) {
    return record + sizeof(RecordHead) + i * sizeof(CellSlot);
}

// The hash lives in memory alone, so it need not be the same in another run.
std::uint64_t hash_of(std::string_view id) { return std::hash<std::string_view>{}(id); }

// The sizes of a table's blocks: small for a small table, never larger
// than needed to keep the number of blocks low.
constexpr std::size_t first_block_bytes = 4 * 1024;
// A single row larger than this still fits, because room() then makes a block of that row's size.
constexpr std::size_t largest_block_bytes = 256 * 1024;

}  // namespace

std::size_t StoredRow::size() const { return m_record ? head_of(m_record).cells : 0; }

// Nothing is checked here: the row must not be empty and i must be below size(). The returned text
// points into the record.
Cell StoredRow::operator[](std::size_t i) const {
    const auto slot = load<CellSlot>(cell_at(m_record, i));
    return {slot.kind, slot.integer,
            std::string_view(reinterpret_cast<const char*>(m_record + slot.text_at), slot.text_size)};
}

// Compares through cell_equals, so a row with an Other cell does not match whatever the values
// are.
bool StoredRow::equals(Params values) const {
    if (!m_record || size() != values.size()) return false;
    std::size_t i = 0;
    for (const Param& value : values)
        if (!cell_equals((*this)[i++], value)) return false;
    return true;
}

// Overwrites the slot in place, so other StoredRows on the same record see the change. An old text
// stays in the record unreachable, and the record's size and the byte counts do not change.
void StoredRow::set_integer(std::size_t i, std::int64_t value) {
    store(cell_at(m_record, i), CellSlot{value, 0, 0, Cell::Kind::Integer});
}

void StoredRow::set_null(std::size_t i) { store(cell_at(m_record, i), CellSlot{0, 0, 0, Cell::Kind::Null}); }

// Two empty rows are equal, an empty and a held one are not. Unlike equals, two Other cells can
// match here, since Cell's own comparison is used.
bool StoredRow::operator==(const StoredRow& other) const {
    if (!m_record || !other.m_record) return m_record == other.m_record;
    if (size() != other.size()) return false;
    for (std::size_t i = 0; i < size(); ++i)
        if ((*this)[i] != other[i]) return false;
    return true;
}

namespace {
// Only its address matters: it is neither null nor inside any block, so a slot can say "erased"
// without ending the probe chains that run through it.
RecordHead erased_mark{};
}  // namespace

std::byte* const StoredRows::erased = reinterpret_cast<std::byte*>(&erased_mark);

StoredRows::StoredRows(StoredRows&& other) noexcept { *this = std::move(other); }

StoredRows& StoredRows::operator=(StoredRows&& other) noexcept {
    if (this == &other) return *this;
    // The blocks held so far must go first, or taking over the other's list would leak them. The
    // exchanges then leave the source an empty table that frees nothing.
    for (std::byte* block : m_blocks) delete[] block;
    m_slots = std::exchange(other.m_slots, {});
    m_size = std::exchange(other.m_size, 0);
    m_erased_slots = std::exchange(other.m_erased_slots, 0);
    m_blocks = std::exchange(other.m_blocks, {});
    m_block_left = std::exchange(other.m_block_left, 0);
    m_block_end = std::exchange(other.m_block_end, nullptr);
    m_live_bytes = std::exchange(other.m_live_bytes, 0);
    m_dead_bytes = std::exchange(other.m_dead_bytes, 0);
    return *this;
}

StoredRows::~StoredRows() {
    for (std::byte* block : m_blocks) delete[] block;
}

std::string_view StoredRows::id_of(const std::byte* record) {
    const RecordHead head = head_of(record);
    return {reinterpret_cast<const char*>(cell_at(record, head.cells)), head.id_size};
}

// Grows once more than three quarters of the slots would be taken. Erased slots count too, since
// probes must walk over them. With 16 slots, 12 rows fit, and a 13th gives 52 > 48 and grows. The
// maximum with m_size keeps a small request from making an index too small for the rows present.
void StoredRows::reserve(std::size_t rows) {
    rows = std::max(rows, m_size);
    if ((rows + m_erased_slots) * 4 > m_slots.size() * 3) grow_index(rows);
}

// The capacity stays a power of two so that hash & mask works. For 13 rows, 16 * 3 is below 56, so
// it becomes 32. It can also rebuild at the same size just to clear erased marks: 1 row among 12
// erased slots gets 16 again.
void StoredRows::grow_index(std::size_t rows) {
    std::size_t capacity = 16;
    while (capacity * 3 < rows * 4 + 4) capacity *= 2;
    std::vector<Slot> slots(capacity);
    const std::size_t mask = capacity - 1;
    for (const Slot& slot : m_slots) {
        if (!is_row(slot)) continue;
        // The hash kept in the slot saves reading the id again, and a null test is enough because
        // the new array holds no erased marks.
        std::size_t i = slot.hash & mask;
        while (slots[i].record) i = (i + 1) & mask;
        slots[i] = slot;
    }
    m_slots = std::move(slots);
    m_erased_slots = 0;
}

// Linear probing that ends at a slot never used; reserve leaves at least a quarter of them so, or
// a search for an absent id would not end. The hash is compared first, so ids are read only on a
// hash match.
const StoredRows::Slot* StoredRows::slot_of(std::string_view id, std::uint64_t hash) const {
    if (m_slots.empty()) return nullptr;
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot& slot = m_slots[i];
        if (!slot.record) return nullptr;
        if (slot.record != erased && slot.hash == hash && id_of(slot.record) == id) return &slot;
    }
}

StoredRow StoredRows::find(std::string_view id) const {
    const Slot* slot = slot_of(id, hash_of(id));
    return slot ? StoredRow(slot->record) : StoredRow();
}

// Points the id at a record already written. For an id already held only the slot's pointer
// changes; the old record stays in its block as dead bytes, so StoredRows taken earlier still read
// it.
void StoredRows::index(std::string_view id, std::uint64_t hash, std::byte* record) {
    if (const Slot* found = slot_of(id, hash)) {
        Slot& slot = const_cast<Slot&>(*found);
        const std::size_t bytes = head_of(slot.record).bytes;
        m_live_bytes -= bytes;
        m_dead_bytes += bytes;
        slot.record = record;
        return;
    }
    // Must come before the slot is chosen, since growing replaces the array and its mask.
    reserve(m_size + 1);
    const std::size_t mask = m_slots.size() - 1;
    std::size_t i = hash & mask;
    while (is_row(m_slots[i])) i = (i + 1) & mask;
    if (m_slots[i].record == erased) --m_erased_slots;
    m_slots[i] = Slot{hash, record};
    ++m_size;
}

// Hands out space from the front of the newest block. In a block of 4096 bytes, a first row of 72
// starts at offset 0 and the next at 72. When a row does not fit, the rest of that block is left
// unused and a new one begun.
std::byte* StoredRows::room(std::size_t bytes) {
    if (bytes > m_block_left) {
        // Each block as large as all rows so far, within bounds.
        const std::size_t block =
            std::max(bytes, std::clamp(m_live_bytes + m_dead_bytes, first_block_bytes, largest_block_bytes));
        // With 100,000 bytes of rows so far, the new block has 100,000 bytes; an empty table
        // starts with 4096.
        m_blocks.push_back(new std::byte[block]);
        m_block_end = m_blocks.back() + block;
        m_block_left = block;
    }
    std::byte* at = m_block_end - m_block_left;
    m_block_left -= bytes;
    return at;
}

// Calls cell_at_index twice per cell, once to measure and once to copy, so both calls must give
// the same cell. The cells may be views into this same table, as adding a block does not move the
// earlier ones.
template <typename CellAt>
void StoredRows::put_cells(std::string_view id, std::size_t count, const CellAt& cell_at_index) {
    std::size_t bytes = sizeof(RecordHead) + count * sizeof(CellSlot) + id.size();
    for (std::size_t i = 0; i < count; ++i) bytes += cell_at_index(i).text.size();
    // Keeps the next record on an 8-byte boundary. Id "ab" with the cells "xyz" and an integer
    // needs 16 + 48 + 2 + 3 = 69 bytes, which becomes 72.
    bytes = (bytes + 7) & ~std::size_t{7};
    std::byte* record = room(bytes);
    store(record, RecordHead{static_cast<std::uint32_t>(bytes), static_cast<std::uint32_t>(id.size()),
                             static_cast<std::uint32_t>(count), 0});
    std::size_t text_at = sizeof(RecordHead) + count * sizeof(CellSlot);
    // An empty view may have a null pointer, which memcpy must not be given even for zero bytes.
    if (!id.empty()) std::memcpy(record + text_at, id.data(), id.size());
    text_at += id.size();
    for (std::size_t i = 0; i < count; ++i) {
        const Cell cell = cell_at_index(i);
        store(cell_at(record, i), CellSlot{cell.integer, static_cast<std::uint32_t>(text_at),
                                           static_cast<std::uint32_t>(cell.text.size()), cell.kind});
        if (!cell.text.empty()) std::memcpy(record + text_at, cell.text.data(), cell.text.size());
        text_at += cell.text.size();
    }
    // Counted as live first; index then moves the replaced record, if any, to the dead bytes.
    m_live_bytes += bytes;
    index(id, hash_of(id), record);
}

void StoredRows::put(std::string_view id, Params values) {
    put_cells(id, values.size(), [&](std::size_t i) { return cell_of(values.begin()[i]); });
}

void StoredRows::put(std::string_view id, std::span<const Cell> cells) {
    put_cells(id, cells.size(), [&](std::size_t i) { return cells[i]; });
}

// The slot must hold a row. It gets the mark rather than null, as null would hide rows placed
// further along the same chain. The record's bytes stay readable.
void StoredRows::drop_slot(Slot& slot) {
    const std::size_t bytes = head_of(slot.record).bytes;
    m_live_bytes -= bytes;
    m_dead_bytes += bytes;
    slot.record = erased;
    --m_size;
    ++m_erased_slots;
}

bool StoredRows::erase(std::string_view id) {
    const Slot* slot = slot_of(id, hash_of(id));
    if (!slot) return false;
    drop_slot(const_cast<Slot&>(*slot));
    return true;
}

// Rebuilds only when the dead bytes exceed both 256 KiB and the live bytes: 300 KiB dead beside
// 200 KiB live is copied, beside 400 KiB live it is left alone.
void StoredRows::shrink_if_sparse() {
    constexpr std::size_t kept_unused = 256 * 1024;
    if (m_dead_bytes <= kept_unused || m_dead_bytes <= m_live_bytes) return;
    StoredRows shrunk;
    shrunk.reserve(m_size);
    std::vector<Cell> cells;
    // The cells are views into the old blocks; put copies their texts before the assignment below
    // frees those blocks.
    for (const auto& [id, row] : *this) {
        cells.clear();
        for (std::size_t i = 0; i < row.size(); ++i) cells.push_back(row[i]);
        shrunk.put(id, cells);
    }
    *this = std::move(shrunk);
}

StoredRows::iterator StoredRows::begin() const { return iterator(m_slots.data(), m_slots.data() + m_slots.size()); }

StoredRows::iterator StoredRows::end() const {
    return iterator(m_slots.data() + m_slots.size(), m_slots.data() + m_slots.size());
}

// Slot order and block layout play no part. Ids are unique in a table, so equal sizes and a match
// for each row here prove the other has no extra rows.
bool StoredRows::operator==(const StoredRows& other) const {
    if (m_size != other.m_size) return false;
    for (const auto& [id, row] : *this)
        if (!(row == other.find(id))) return false;
    return true;
}

namespace {

// The text is a view into SQLite's own buffer and must be copied before the next step. Reals and
// blobs keep no value, just the kind Other.
Cell read_cell(sqlite3_stmt* stmt, int index) {
    Cell cell;
    switch (sqlite3_column_type(stmt, index)) {
    case SQLITE_NULL: break;
    case SQLITE_INTEGER:
        cell.kind = Cell::Kind::Integer;
        cell.integer = sqlite3_column_int64(stmt, index);
        break;
    case SQLITE_TEXT: {
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt, index));
        // The byte count is asked for after the text call, so that it measures the UTF-8 form.
        std::string_view value(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, index)));
        cell.kind = text::is_valid_utf8(value) ? Cell::Kind::Text : Cell::Kind::Other;
        cell.text = value;
        break;
    }
    default: cell.kind = Cell::Kind::Other; break;
    }
    return cell;
}

// Reads every row of `sql` (the id first, then the compared columns) into
// `rows`, keyed by the id's bytes.
Status read_rows(CatalogConnection& connection, const char* sql, StoredRows& rows) {
    Statement statement = TRY(db_prepare(connection, sql));
    RowCursor cursor = TRY(db_query(statement, {}));
    sqlite3_stmt* stmt = statement.handle();
    const int columns = sqlite3_column_count(stmt);
    std::vector<Cell> cells;
    while (TRY(db_rows_next(cursor))) {
        // A NULL id becomes the empty key, and should an id come twice, the later row replaces the
        // earlier.
        const auto* id = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        const std::string_view key(id ? id : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, 0)));
        // The texts stay where they are until the next step: no column is
        // read twice in another type.
        cells.clear();
        for (int i = 1; i < columns; ++i) cells.push_back(read_cell(stmt, i));
        rows.put(key, cells);
    }
    return {};
}

}  // namespace

// Marks text that is not UTF-8 as Other just as read_cell does, so a row put from values compares
// like the same row read back.
Cell cell_of(const Param& param) {
    switch (param.type()) {
    case Param::Type::Null: break;
    case Param::Type::Integer: return {Cell::Kind::Integer, param.integer(), {}};
    case Param::Type::Text:
        return {text::is_valid_utf8(param.text()) ? Cell::Kind::Text : Cell::Kind::Other, 0, param.text()};
    }
    return {};
}

// The kinds must agree as well as the values: a stored text "5" does not equal the integer 5.
bool cell_equals(const Cell& cell, const Param& param) {
    switch (param.type()) {
    case Param::Type::Null: return cell.kind == Cell::Kind::Null;
    case Param::Type::Integer: return cell.kind == Cell::Kind::Integer && cell.integer == param.integer();
    case Param::Type::Text: return cell.kind == Cell::Kind::Text && cell.text == param.text();
    }
    return false;
}

// The column order in each query must match the comments in StoredCatalog and the positions in the
// stored namespace, both counted after the id. These are separate queries, so the tables agree
// with each other only if the caller holds a transaction.
Result<StoredCatalog> read_stored_catalog(CatalogConnection& connection) {
    StoredCatalog stored;
    const std::string prefix = "cannot read stored catalog rows: ";
    TRY_WITH(read_rows(connection, "SELECT id, title, image_src, is_system_root, deleted_at FROM playlist",
                       stored.playlists),
             prefix);
    TRY_WITH(read_rows(connection,
                       "SELECT id, media_type, title, image_src, img_url, source, platform, tags, removed, deleted_at "
                       "FROM media_item",
                       stored.media),
             prefix);
    TRY_WITH(read_rows(connection,
                       "SELECT id, genders, current_cap, airing_days, eq_to_mon_l, next_cap, max_caps, last_view, "
                       "lifecycle_state, finished, watching, pending, completed_local_day, prequels, sequels, "
                       "unique_relation, deleted_at FROM anime_item",
                       stored.anime),
             prefix);
    TRY_WITH(read_rows(connection,
                       "SELECT id, duration_minutes, release_year, saga, chronology_note, deleted_at FROM movie_item",
                       stored.movies),
             prefix);
    TRY_WITH(read_rows(connection,
                       "SELECT id, parent_playlist_id, child_playlist_id, sort_order, deleted_at "
                       "FROM playlist_hierarchy",
                       stored.hierarchy),
             prefix);
    TRY_WITH(read_rows(connection, "SELECT id, playlist_id, media_item_id, sort_order, deleted_at FROM playlist_media",
                       stored.media_edges),
             prefix);
    StoredRows reminders;
    // With the id as the single column, these rows have no cells; only their keys are used.
    TRY_WITH(read_rows(connection, "SELECT DISTINCT anime_id FROM notification_event", reminders), prefix);
    for (const auto& [id, cells] : reminders) stored.with_reminders.emplace(id);
    StoredRows state;
    TRY_WITH(read_rows(connection, "SELECT key, value_json FROM app_state WHERE key = 'current_path'", state), prefix);
    // The key column serves as the id, so cell 0 is value_json. Its text is copied because the
    // state table ends with this function.
    if (const StoredRow path = state.find("current_path")) {
        const Cell cell = path[0];
        stored.current_path = OwnedCell{cell.kind, cell.integer, std::string(cell.text)};
    }
    return stored;
}

namespace {

// The mutex guards the other fields; an empty state means that nothing is kept.
struct KeptCatalog {
    std::mutex mutex;
    std::optional<CatalogFileState> state;
    std::uint64_t commits = 0;
    StoredCatalog rows;
};

KeptCatalog& kept_catalog() {
    static KeptCatalog kept;
    return kept;
}

std::int64_t modified_ns(const struct stat& info) {
    return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
}

}  // namespace

// SQLite gives an empty name for an in-memory or temporary database, so nothing can be kept for
// one.
std::optional<CatalogFileState> catalog_file_state(CatalogConnection& connection) {
    const char* name = sqlite3_db_filename(connection.handle(), "main");
    if (!name || !*name) return std::nullopt;
    struct stat file {};
    if (::stat(name, &file) != 0) return std::nullopt;
    CatalogFileState state{static_cast<std::uint64_t>(file.st_dev), static_cast<std::uint64_t>(file.st_ino),
                           static_cast<std::int64_t>(file.st_size), modified_ns(file)};
    struct stat log {};
    // A missing log and an empty one both leave the log fields at 0, so they compare alike.
    if (::stat((std::string(name) + "-wal").c_str(), &log) == 0 && log.st_size > 0) {
        state.log_size = static_cast<std::int64_t>(log.st_size);
        state.log_modified_ns = modified_ns(log);
    }
    return state;
}

// Shrinking happens before the lock is taken, so the copying does not hold up another thread.
// Views into these rows from before may go stale here.
void keep_saved_catalog(const CatalogFileState& state, std::uint64_t commits, StoredCatalog rows) {
    // A session of many small saves leaves many replaced rows behind.
    for (StoredRows* table :
         {&rows.playlists, &rows.media, &rows.anime, &rows.movies, &rows.hierarchy, &rows.media_edges})
        table->shrink_if_sparse();
    KeptCatalog& kept = kept_catalog();
    std::lock_guard lock(kept.mutex);
    kept.state = state;
    kept.commits = commits;
    kept.rows = std::move(rows);
}

std::optional<StoredCatalog> take_saved_catalog(const CatalogFileState& state, std::uint64_t commits) {
    KeptCatalog& kept = kept_catalog();
    std::lock_guard lock(kept.mutex);
    if (!kept.state) return std::nullopt;
    // Clearing the state before any comparison uses the copy up even on a mismatch; the next save
    // finds nothing unless new rows are kept.
    const CatalogFileState was = *std::exchange(kept.state, std::nullopt);
    StoredCatalog rows = std::exchange(kept.rows, {});
    // The log the save left was copied into the file already; a log that is
    // gone or empty since holds nothing newer.
    const bool same_file = was.device == state.device && was.inode == state.inode && was.size == state.size &&
                           was.modified_ns == state.modified_ns;
    // After a log of 4096 bytes, an empty log now is accepted, while one of 8192 bytes means a
    // later write and rejects the rows.
    const bool same_log =
        state.log_size == 0 || (was.log_size == state.log_size && was.log_modified_ns == state.log_modified_ns);
    if (kept.commits != commits || !same_file || !same_log) return std::nullopt;
    return rows;
}

}  // namespace brivanta::catalog_db
