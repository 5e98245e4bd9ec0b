/*
 * Wraps SQLite handles in owning objects and turns its result codes into error texts. A connection
 * compiles SQL text and lends the statement out; the statement is bound, then run to its end or
 * stepped through a cursor, and goes back to the connection's cache when released. Cached
 * statements must be released before their connection closes, because closing finalizes them.
 * Error messages are copied before the next call on the same handle can replace them. All
 * connections feed one process-wide commit counter through a commit hook.
 */
#include "catalog_db/connection.hpp"

#include <atomic>

#include <sqlite3.h>

#include <filesystem>

#include "common/disk_fault.hpp"
#include "common/text.hpp"

namespace brivanta::catalog_db {

namespace {

// Yields for example "column 2 (title)". SQLite may return no name when memory runs out; then the
// index stands alone.
std::string column_description(sqlite3_stmt* stmt, int index) {
    std::string out = "column " + std::to_string(index);
    if (const char* name = sqlite3_column_name(stmt, index)) {
        out += " (";
        out += name;
        out += ")";
    }
    return out;
}

std::string_view storage_class_name(int type) {
    switch (type) {
    case SQLITE_INTEGER: return "integer";
    case SQLITE_FLOAT: return "real";
    case SQLITE_TEXT: return "text";
    case SQLITE_BLOB: return "blob";
    default: return "null";
    }
}

// Must run before the value is converted, since SQLite no longer reports a dependable type
// afterwards. A NULL in column 0, named id, read as text gives "invalid column type null in column
// 0 (id), expected text".
std::string wrong_type(sqlite3_stmt* stmt, int index, std::string_view expected) {
    return "invalid column type " + std::string(storage_class_name(sqlite3_column_type(stmt, index))) + " in " +
           column_description(stmt, index) + ", expected " + std::string(expected);
}

// SQLite leaves a column read outside the row undefined, so each typed getter checks the index
// first.
Status check_column_index(sqlite3_stmt* stmt, int index) {
    if (index < 0 || index >= sqlite3_column_count(stmt)) return fail("invalid column index " + std::to_string(index));
    return {};
}

}  // namespace

int db_bind_param(sqlite3_stmt* stmt, int index, const Param& param, bool lent) {
    switch (param.type()) {
    case Param::Type::Null: return sqlite3_bind_null(stmt, index);
    case Param::Type::Integer: return sqlite3_bind_int64(stmt, index, param.integer());
    case Param::Type::Text:
        // SQLite binds a null pointer as NULL; an empty view (which may have
        // no data pointer) must still be the empty text.
        return sqlite3_bind_text64(stmt, index, param.text().empty() ? "" : param.text().data(), param.text().size(),
                                   lent ? SQLITE_STATIC : SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    // Reached only by a type outside the enum; the caller then sees an ordinary bind failure.
    return SQLITE_MISUSE;
}

namespace {

// Resets the statement and binds `params` in order as ?1, ?2, ... Texts are
// copied into the statement unless `lent` says they outlive its run (the
// caller steps it to the end and clears the bindings before returning).
enum class TextBinding { copied, lent };

Status bind_all(sqlite3_stmt* stmt, Params params, TextBinding binding = TextBinding::copied) {
    // The reset has to come first: SQLite refuses to bind to a statement that is still in the
    // middle of a run.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    int expected = sqlite3_bind_parameter_count(stmt);
    // SQLite would treat a missing parameter as NULL without complaint, so a short list must fail
    // here. The expected number is the highest parameter index: "?1, ?2, ?1" takes two values, not
    // three.
    if (static_cast<int>(params.size()) != expected)
        return fail("wrong number of parameters: the statement takes " + std::to_string(expected) + ", " +
                    std::to_string(params.size()) + " given");
    int index = 1;
    for (const Param& param : params) {
        int rc = db_bind_param(stmt, index, param, binding == TextBinding::lent);
        if (rc != SQLITE_OK) return fail(db_error_message(sqlite3_db_handle(stmt)));
        ++index;
    }
    return {};
}

// Steps a statement that must not yield rows; the changed rows.
Result<std::int64_t> step_to_done(sqlite3_stmt* stmt) {
    int rc = sqlite3_step(stmt);
    sqlite3* db = sqlite3_db_handle(stmt);
    if (rc == SQLITE_DONE) {
        // Counts the rows of the latest INSERT, UPDATE or DELETE on the connection, without those
        // changed by triggers. After other kinds of statement the number is left over from an
        // earlier one.
        std::int64_t changed = sqlite3_changes64(db);
        sqlite3_reset(stmt);
        return changed;
    }
    if (rc == SQLITE_ROW) {
        sqlite3_reset(stmt);
        return fail("the statement returned rows where none were expected");
    }
    // Copied before the reset, which is another call on the same connection.
    std::string message = db_error_message(db);
    sqlite3_reset(stmt);
    return fail(std::move(message));
}

}  // namespace

// A null handle is what SQLite leaves when it cannot allocate a connection, hence the fixed text.
// The mask below keeps the primary code, so extended variants of SQLITE_READONLY get the
// explanation too.
std::string db_error_message(sqlite3* db) {
    const char* message = db ? sqlite3_errmsg(db) : nullptr;
    if (!message) return "out of memory";
    std::string text(message);
    // A write on a catalog opened read-only says why the disk takes none.
    if ((sqlite3_extended_errcode(db) & 0xff) == SQLITE_READONLY && sqlite3_db_readonly(db, "main") == 1) {
        std::filesystem::path file = sqlite3_db_filename(db, "main");
        // Without a fault the suffix is " (the catalog is open read-only)"; with one, the reason
        // follows a colon inside the parentheses.
        std::optional<std::string> fault = files::folder_write_fault(file.parent_path(), file);
        text += " (the catalog is open read-only";
        if (fault) text += ": " + *fault;
        text += ")";
    }
    return text;
}

// Statement

Statement::Statement(Statement&& other) noexcept
    : m_stmt(std::exchange(other.m_stmt, nullptr)), m_in_use(std::exchange(other.m_in_use, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        // The statement held so far must go back first, or its cache entry would stay marked as in
        // use.
        release();
        m_stmt = std::exchange(other.m_stmt, nullptr);
        m_in_use = std::exchange(other.m_in_use, nullptr);
    }
    return *this;
}

Statement::~Statement() { release(); }

// A null flag pointer means this object owns the statement alone and finalizes it. Otherwise the
// cache owns it, and lowering the flag is what makes it available again. Both pointers end up
// null, so a second release does nothing.
void Statement::release() {
    if (!m_stmt) return;
    if (m_in_use) {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
        *m_in_use = false;
    } else {
        sqlite3_finalize(m_stmt);
    }
    m_stmt = nullptr;
    m_in_use = nullptr;
}

// CatalogConnection

namespace {

std::atomic<std::uint64_t> commit_count{0};

// Runs as a commit is about to complete, while the write lock is still held,
// so that whoever takes the lock next sees the count already moved.
int count_commit(void*) {
    commit_count.fetch_add(1, std::memory_order_relaxed);
    // Zero lets the commit go on; any other value would make SQLite turn it into a rollback.
    return 0;
}

}  // namespace

std::uint64_t db_commit_count() { return commit_count.load(std::memory_order_relaxed); }

std::optional<std::string> db_journal_mode(CatalogConnection& connection, std::string_view mode) {
    const std::string pragma = mode.empty() ? "PRAGMA journal_mode" : "PRAGMA journal_mode = " + std::string(mode);
    sqlite3* db = connection.handle();
    sqlite3_commit_hook(db, nullptr, nullptr);
    auto answer =
        db_select_all(connection, pragma, {}, {"", "", ""}, [](const Row& row) { return db_row_get_text(row, 0); });
    sqlite3_commit_hook(db, count_commit, nullptr);
    if (!answer || answer->size() != 1) return std::nullopt;
    return std::move(answer->front());
}

CatalogConnection::CatalogConnection(sqlite3* db) : m_db(db) {
    if (m_db) sqlite3_commit_hook(m_db, count_commit, nullptr);
}

// The commit hook belongs to the SQLite handle and carries no pointer to this object, so it
// survives the move. Lent statements stay valid as well: their flags live in heap entries that do
// not move with the map.
CatalogConnection::CatalogConnection(CatalogConnection&& other) noexcept
    : m_db(std::exchange(other.m_db, nullptr)), m_statements(std::move(other.m_statements)),
      m_read_only_reason(std::exchange(other.m_read_only_reason, std::nullopt)) {}

CatalogConnection& CatalogConnection::operator=(CatalogConnection&& other) noexcept {
    if (this != &other) {
        close();
        m_db = std::exchange(other.m_db, nullptr);
        m_statements = std::move(other.m_statements);
        m_read_only_reason = std::exchange(other.m_read_only_reason, std::nullopt);
    }
    return *this;
}

CatalogConnection::~CatalogConnection() { close(); }

void CatalogConnection::close() {
    // Cached statements are finalized before the handle closes. A private statement still alive
    // does not make sqlite3_close_v2 fail; SQLite puts off freeing the connection until that one
    // is finalized.
    for (auto& [sql, cached] : m_statements) sqlite3_finalize(cached->stmt);
    m_statements.clear();
    if (m_db) sqlite3_close_v2(m_db);
    m_db = nullptr;
    m_read_only_reason.reset();
}

// Looks only at the reason recorded on the connection and does not probe the disk.
Status db_require_writable(const CatalogConnection& connection, std::string_view what) {
    if (!connection.read_only_reason()) return {};
    return fail(std::string(what) + ": " + *connection.read_only_reason() + " (the stored catalog stays as it was)");
}

// Three cases: an idle cached copy is lent again; a text seen for the first time is compiled and
// cached; a text whose copy is in use, such as the same select nested in its own loop, is compiled
// privately and finalized on release.
Result<Statement> CatalogConnection::prepare(std::string_view sql) {
    auto found = m_statements.find(sql);
    if (found != m_statements.end() && !found->second->in_use) {
        CachedStatement& cached = *found->second;
        cached.in_use = true;
        sqlite3_reset(cached.stmt);
        sqlite3_clear_bindings(cached.stmt);
        return Statement(cached.stmt, &cached.in_use);
    }

    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    bool keep = found == m_statements.end();
    // The length is passed along, so the view needs no terminating zero. The persistent flag tells
    // SQLite that the statement will be kept and reused.
    int rc = sqlite3_prepare_v3(m_db, sql.data(), static_cast<int>(sql.size()), keep ? SQLITE_PREPARE_PERSISTENT : 0,
                                &stmt, &tail);
    if (rc != SQLITE_OK) {
        std::string message = db_error_message(m_db);
        sqlite3_finalize(stmt);
        return fail(std::move(message));
    }
    // Empty text or a lone comment compiles without error but yields no statement.
    if (!stmt) return fail("the statement text holds no statement");
    if (!keep) return Statement(stmt, nullptr);  // The cached copy is busy: lend a private one.

    auto cached = std::make_unique<CachedStatement>();
    cached->stmt = stmt;
    cached->in_use = true;
    // The flag's address stays good after the entry moves into the map, because only the
    // unique_ptr moves, not the object it points to.
    Statement lent(stmt, &cached->in_use);
    m_statements.emplace(std::string(sql), std::move(cached));
    return lent;
}

// Operations

Status db_execute_batch(CatalogConnection& connection, std::string_view sql) {
    // sqlite3_exec reads up to a terminating zero, which a view does not promise.
    std::string text(sql);
    char* error = nullptr;
    int rc = sqlite3_exec(connection.handle(), text.c_str(), nullptr, nullptr, &error);
    if (rc == SQLITE_OK) return {};
    std::string message = error ? std::string(error) : db_error_message(connection.handle());
    sqlite3_free(error);
    return fail(std::move(message));
}

Result<std::int64_t> db_execute(CatalogConnection& connection, std::string_view sql, Params params) {
    Statement statement = TRY(connection.prepare(sql));
    return db_run(statement, params);
}

Result<Statement> db_prepare(CatalogConnection& connection, std::string_view sql) { return connection.prepare(sql); }

Result<std::int64_t> db_run(Statement& statement, Params params) {
    // The texts stay alive for the whole call: a write statement runs to the
    // end here, so binding them without a copy is safe once the bindings
    // are cleared before returning.
    Status bound = bind_all(statement.handle(), params, TextBinding::lent);
    Result<std::int64_t> changed = bound ? step_to_done(statement.handle()) : Result<std::int64_t>(fail(bound.error()));
    // Needed after a failed bind too: the parameters bound before the failure already point at the
    // caller's texts.
    sqlite3_clear_bindings(statement.handle());
    return changed;
}

// Texts are copied here because stepping happens after this call returns. The cursor keeps a
// pointer to `statement`, which must stay in place and alive while the cursor is used.
Result<RowCursor> db_query(Statement& statement, Params params) {
    TRY(bind_all(statement.handle(), params));
    return RowCursor(statement);
}

Result<std::optional<Row>> db_rows_next(RowCursor& cursor) {
    // Stepping a finished statement again would restart the query from its first row, so the
    // cursor remembers the end, and an error counts as an end.
    if (cursor.finished()) return std::optional<Row>{};
    sqlite3_stmt* stmt = cursor.statement().handle();
    int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) return std::optional<Row>{Row(stmt)};
    cursor.finish();
    if (rc == SQLITE_DONE) return std::optional<Row>{};
    return fail(db_error_message(sqlite3_db_handle(stmt)));
}

void db_reset(Statement& statement) {
    if (statement.handle()) sqlite3_reset(statement.handle());
}

Result<std::string> db_row_get_text(const Row& row, int index) {
    sqlite3_stmt* stmt = row.handle();
    TRY(check_column_index(stmt, index));
    if (sqlite3_column_type(stmt, index) != SQLITE_TEXT) return fail(wrong_type(stmt, index, "text"));
    // The text is fetched before its size, the order SQLite asks for, so that the size fits the
    // UTF-8 form. Using the size keeps zero bytes inside the text.
    const unsigned char* bytes = sqlite3_column_text(stmt, index);
    int size = sqlite3_column_bytes(stmt, index);
    std::string value(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size));
    if (!text::is_valid_utf8(value)) return fail("invalid UTF-8 text in " + column_description(stmt, index));
    return value;
}

// Only NULL becomes nullopt; an empty text comes back as a set, empty string.
Result<std::optional<std::string>> db_row_get_optional_text(const Row& row, int index) {
    TRY(check_column_index(row.handle(), index));
    if (sqlite3_column_type(row.handle(), index) == SQLITE_NULL) return std::optional<std::string>{};
    return std::optional<std::string>{TRY(db_row_get_text(row, index))};
}

// Nothing is converted: a stored text "12" is an error here, although SQLite itself would read it
// as 12.
Result<std::int64_t> db_row_get_integer(const Row& row, int index) {
    sqlite3_stmt* stmt = row.handle();
    TRY(check_column_index(stmt, index));
    if (sqlite3_column_type(stmt, index) != SQLITE_INTEGER) return fail(wrong_type(stmt, index, "integer"));
    return static_cast<std::int64_t>(sqlite3_column_int64(stmt, index));
}

Result<std::optional<std::int64_t>> db_row_get_optional_integer(const Row& row, int index) {
    TRY(check_column_index(row.handle(), index));
    if (sqlite3_column_type(row.handle(), index) == SQLITE_NULL) return std::optional<std::int64_t>{};
    return std::optional<std::int64_t>{TRY(db_row_get_integer(row, index))};
}

// The names are copied to get the terminating zero the C interface expects. Only the main database
// is searched.
bool db_has_column(CatalogConnection& connection, std::string_view table, std::string_view column) {
    std::string table_name(table), column_name(column);
    return sqlite3_table_column_metadata(connection.handle(), "main", table_name.c_str(), column_name.c_str(), nullptr,
                                         nullptr, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Transactions

Transaction::~Transaction() {
    // Null after a successful commit or a move, when this object has nothing left to roll back.
    if (!m_db) return;
    // Nothing to undo when the connection has already left the transaction
    // (a failed COMMIT that the engine rolled back itself, for one).
    if (sqlite3_get_autocommit(m_db)) return;
    sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

// Takes no lock yet; the first read or write does. SQLite refuses a BEGIN inside an open
// transaction, so these do not nest.
Result<Transaction> db_begin_transaction(CatalogConnection& connection) {
    TRY(db_execute_batch(connection, "BEGIN DEFERRED"));
    return Transaction(connection.handle());
}

Result<Transaction> db_begin_immediate_transaction(CatalogConnection& connection) {
    TRY(db_execute_batch(connection, "BEGIN IMMEDIATE"));
    return Transaction(connection.handle());
}

// Takes the transaction by value so that it ends here either way. Clearing the handle after
// success disarms the destructor; after a failure, such as a busy database, the destructor rolls
// back once the message is copied.
Status db_transaction_commit(Transaction transaction) {
    char* error = nullptr;
    int rc = sqlite3_exec(transaction.m_db, "COMMIT", nullptr, nullptr, &error);
    if (rc == SQLITE_OK) {
        transaction.m_db = nullptr;
        return {};
    }
    std::string message = error ? std::string(error) : db_error_message(transaction.m_db);
    sqlite3_free(error);
    return fail(std::move(message));
}

}  // namespace brivanta::catalog_db
