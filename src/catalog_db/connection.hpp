#pragma once

// A thin layer over SQLite for the catalog: one connection per command call,
// statements with positional parameters, row cursors with typed column reads,
// and transactions that roll back when released uncommitted.
//
// Every value from outside reaches SQL only as a bound parameter; SQL text
// holds nothing but the program's own table and column names.
//
// Statements prepared through a connection are kept by it, keyed by their
// text, until the connection closes (at the end of the command call). A
// statement is reset and its bindings cleared whenever it is handed out again,
// so reuse is invisible to callers; it only saves recompiling the same upsert
// for every item of a large save.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/large_text.hpp"
#include "common/result.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace brivanta::catalog_db {

// One positional parameter: NULL, a signed 64-bit integer (flags as 0 and 1)
// or UTF-8 text. Text is copied into the statement when bound.
class Param {
public:
    enum class Type { Null, Integer, Text };

    Param(std::nullptr_t) {}
    Param(int value) : m_type(Type::Integer), m_integer(value) {}
    Param(long value) : m_type(Type::Integer), m_integer(value) {}
    Param(long long value) : m_type(Type::Integer), m_integer(value) {}
    Param(bool flag) : m_type(Type::Integer), m_integer(flag ? 1 : 0) {}
    Param(std::string_view value) : m_type(Type::Text), m_text(value) {}
    Param(const std::string& value) : m_type(Type::Text), m_text(value) {}
    Param(const char* value) : m_type(Type::Text), m_text(value) {}
    Param(const std::optional<std::int64_t>& value) {
        if (value) m_type = Type::Integer, m_integer = *value;
    }
    Param(const std::optional<std::string>& value) {
        if (value) m_type = Type::Text, m_text = *value;
    }

    Type type() const { return m_type; }
    std::int64_t integer() const { return m_integer; }
    std::string_view text() const { return m_text; }

private:
    Type m_type = Type::Null;
    std::int64_t m_integer = 0;
    std::string_view m_text;
};

using Params = std::initializer_list<Param>;

// How a save writes one row: as an upsert, or as a plain insert when the
// caller knows the key is not stored yet. Both store the same row; the plain
// insert is cheaper, because an upsert on a table with checks, foreign keys
// or triggers makes the engine keep a statement journal of every page it
// touches, in case the update half fails midway.
enum class RowWrite { upsert, insert };

class CatalogConnection;

// A compiled statement. It belongs to the connection that prepared it and must
// not outlive it.
class Statement {
public:
    Statement() = default;
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    sqlite3_stmt* handle() const { return m_stmt; }

private:
    friend class CatalogConnection;
    Statement(sqlite3_stmt* stmt, bool* in_use) : m_stmt(stmt), m_in_use(in_use) {}
    void release();

    sqlite3_stmt* m_stmt = nullptr;
    // Set for a statement lent from the connection's cache: releasing it
    // resets it and hands it back instead of finalizing it.
    bool* m_in_use = nullptr;
};

// The current row of a cursor; valid until the cursor moves on.
class Row {
public:
    explicit Row(sqlite3_stmt* stmt) : m_stmt(stmt) {}
    sqlite3_stmt* handle() const { return m_stmt; }

private:
    sqlite3_stmt* m_stmt;
};

// Rows of a query, stepped one at a time.
class RowCursor {
public:
    explicit RowCursor(Statement& statement) : m_statement(&statement) {}
    Statement& statement() const { return *m_statement; }
    bool finished() const { return m_finished; }
    void finish() { m_finished = true; }

private:
    Statement* m_statement;
    bool m_finished = false;
};

// An open transaction. Released without a successful commit, it rolls back
// (unless the connection has already left the transaction); a failing
// ROLLBACK is ignored.
class Transaction {
public:
    Transaction(Transaction&& other) noexcept : m_db(std::exchange(other.m_db, nullptr)) {}
    Transaction& operator=(Transaction&&) = delete;
    Transaction(const Transaction&) = delete;
    ~Transaction();

private:
    friend Result<Transaction> db_begin_transaction(CatalogConnection& connection);
    friend Result<Transaction> db_begin_immediate_transaction(CatalogConnection& connection);
    friend Status db_transaction_commit(Transaction transaction);
    explicit Transaction(sqlite3* db) : m_db(db) {}

    sqlite3* m_db;
};

// One open connection to catalog.sqlite3, owned by one command call. Closing
// it (when released) finalizes its statements; a failing close is ignored.
class CatalogConnection {
public:
    // Takes `db` over; every commit made through it counts in
    // db_commit_count().
    explicit CatalogConnection(sqlite3* db);
    CatalogConnection(CatalogConnection&& other) noexcept;
    CatalogConnection& operator=(CatalogConnection&& other) noexcept;
    CatalogConnection(const CatalogConnection&) = delete;
    CatalogConnection& operator=(const CatalogConnection&) = delete;
    ~CatalogConnection();

    sqlite3* handle() const { return m_db; }

    // Set when the catalog could only be opened read-only: why it takes no
    // writes, in plain words ("the disk is full"). Every save refuses with it.
    const std::optional<std::string>& read_only_reason() const { return m_read_only_reason; }
    void set_read_only_reason(std::string reason) { m_read_only_reason = std::move(reason); }

    // Compiles `sql`, or lends the copy compiled earlier on this connection.
    Result<Statement> prepare(std::string_view sql);

private:
    struct CachedStatement {
        sqlite3_stmt* stmt = nullptr;
        bool in_use = false;
    };
    // Looks statements up by their text without copying it.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    void close();

    sqlite3* m_db;
    std::unordered_map<std::string, std::unique_ptr<CachedStatement>, TextHash, std::equal_to<>> m_statements;
    std::optional<std::string> m_read_only_reason;
};

// Fails with "{what}: {reason} (the stored catalog stays as it was)" when the
// connection could only be opened read-only.
Status db_require_writable(const CatalogConnection& connection, std::string_view what);

// Runs one or more statements separated by ";"; rows they return are ignored.
// The first failing statement stops the batch; earlier ones keep their effect.
Status db_execute_batch(CatalogConnection& connection, std::string_view sql);

// Runs one statement with its parameters; the number of rows it changed.
Result<std::int64_t> db_execute(CatalogConnection& connection, std::string_view sql, Params params);

Result<Statement> db_prepare(CatalogConnection& connection, std::string_view sql);

// Runs a prepared statement once with new parameters; the changed rows.
Result<std::int64_t> db_run(Statement& statement, Params params);

// Binds the parameters and opens a cursor over the statement's rows.
Result<RowCursor> db_query(Statement& statement, Params params);

// The next row, nullopt at the end, or the database error.
Result<std::optional<Row>> db_rows_next(RowCursor& cursor);

// Typed column reads by zero-based index. A value of another storage class,
// or text that is not valid UTF-8, is a read error.
Result<std::string> db_row_get_text(const Row& row, int index);
Result<std::optional<std::string>> db_row_get_optional_text(const Row& row, int index);
Result<std::int64_t> db_row_get_integer(const Row& row, int index);
Result<std::optional<std::int64_t>> db_row_get_optional_integer(const Row& row, int index);

// Ends the statement's current run; its bindings stay.
void db_reset(Statement& statement);

// Query one row: binds, steps once and reads the first row with `read`
// (a callable Row -> Result<T>). nullopt is the distinct "no row" outcome;
// further rows are not stepped.
template <typename Read>
auto db_query_one(Statement& statement, Params params, Read&& read)
    -> Result<std::optional<typename std::invoke_result_t<Read, const Row&>::value_type>> {
    using T = typename std::invoke_result_t<Read, const Row&>::value_type;
    RowCursor cursor = TRY(db_query(statement, params));
    std::optional<Row> row = TRY(db_rows_next(cursor));
    if (!row) return std::optional<T>{};
    auto value = read(*row);
    // Leaving the statement mid-way would keep its read open until the next
    // use; reset it now that the one row is read.
    db_reset(statement);
    if (!value) return std::unexpected(std::move(value).error());
    return std::optional<T>{std::move(*value)};
}

// The three error prefixes of a select: compiling, starting, reading a row.
struct SelectTexts {
    std::string_view prepare;
    std::string_view query;
    std::string_view read;
};

// Runs a select and reads every row with `read`; the whole list or the first
// error, each behind its prefix from `texts`. `expected_rows`, when the
// caller knows about how many rows come, makes room for them at once (a
// list of many megabytes would otherwise grow through copies, each into
// fresh pages).
template <typename Read>
auto db_select_all(CatalogConnection& connection, std::string_view sql, Params params, const SelectTexts& texts,
                   Read&& read, std::size_t expected_rows = 0)
    -> Result<std::vector<typename std::invoke_result_t<Read, const Row&>::value_type>> {
    using T = typename std::invoke_result_t<Read, const Row&>::value_type;
    Statement statement = TRY_WITH(db_prepare(connection, sql), texts.prepare);
    RowCursor cursor = TRY_WITH(db_query(statement, params), texts.query);
    std::vector<T> rows;
    if (expected_rows > 0) {
        rows.reserve(expected_rows);
        advise_huge_pages(rows.data(), rows.capacity() * sizeof(T));
    }
    while (true) {
        std::optional<Row> row = TRY_WITH(db_rows_next(cursor), texts.read);
        if (!row) break;
        rows.push_back(TRY_WITH(read(*row), texts.read));
    }
    return rows;
}

// Whether the table has the column, answered from the connection's loaded
// schema without running a query (names compare without ASCII case). A
// missing table, or a schema that cannot be read, answers no.
bool db_has_column(CatalogConnection& connection, std::string_view table, std::string_view column);

// "BEGIN DEFERRED".
Result<Transaction> db_begin_transaction(CatalogConnection& connection);

// How many transactions the connections of this process have committed so
// far, on any file. A value that has not moved means that nothing in this
// process has written a catalog in between.
std::uint64_t db_commit_count();

// Sets the journal mode ("wal", "delete") when `mode` is given, and answers
// the mode the connection has then, or nothing when the engine refused or
// failed. A change rewrites a mark in the file's header and no row, so it
// does not count in db_commit_count().
std::optional<std::string> db_journal_mode(CatalogConnection& connection, std::string_view mode = {});

// "BEGIN IMMEDIATE": takes the write lock at once (waiting up to the busy
// time-out), for a read that decides a write.
Result<Transaction> db_begin_immediate_transaction(CatalogConnection& connection);

// "COMMIT". When it fails the transaction is released here and rolls back.
Status db_transaction_commit(Transaction transaction);

// The database's current error message for the connection.
std::string db_error_message(sqlite3* db);

// Binds one value as parameter `index` of `stmt`; a text is copied unless
// `lent` says it outlives the statement's run. SQLite's result code.
int db_bind_param(sqlite3_stmt* stmt, int index, const Param& param, bool lent);

}  // namespace brivanta::catalog_db
