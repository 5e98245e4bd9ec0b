#include "catalog_db/insert_rows.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <optional>
#include <string>

namespace brivanta::catalog_db {

namespace {

// Rows per statement: enough to spread the cost of a statement's start over
// many rows, few enough to keep its text short to compile.
constexpr std::size_t chunk_rows = 32;

// The one-row statement split into the text before its row and the row,
// with the highest parameter number the row uses, and how many of them
// each row of a chunk has of its own (all, or all but the shared last one).
struct RowTemplate {
    std::string head;
    std::string_view row;
    std::size_t parameters = 0;
    std::size_t own = 0;
};

Result<RowTemplate> split_insert(std::string_view insert, LastParameter last) {
    constexpr std::string_view values = "VALUES";
    const std::size_t at = insert.rfind(values);
    if (at == std::string_view::npos) return fail("the insert has no VALUES list");
    constexpr std::string_view plain = "INSERT INTO ";
    if (!insert.starts_with(plain)) return fail("the insert does not start with INSERT INTO");
    // A failing row stops its chunk and leaves the rows before it in place:
    // the engine then keeps no copy of the pages a chunk changes in case it
    // has to undo it. (A foreign key or a trigger that aborts still undoes
    // the whole chunk.)
    RowTemplate split{"INSERT OR FAIL INTO " +
                          std::string(insert.substr(plain.size(), at + values.size() - plain.size())),
                      insert.substr(at + values.size())};
    split.row.remove_prefix(std::min(split.row.find_first_not_of(" \n"), split.row.size()));
    for (std::size_t i = 0; i < split.row.size(); ++i) {
        if (split.row[i] != '?') continue;
        std::size_t number = 0;
        while (i + 1 < split.row.size() && split.row[i + 1] >= '0' && split.row[i + 1] <= '9')
            number = number * 10 + static_cast<std::size_t>(split.row[++i] - '0');
        split.parameters = std::max(split.parameters, number);
    }
    if (split.parameters == 0) return fail("the insert takes no numbered parameters");
    split.own = last == LastParameter::shared ? split.parameters - 1 : split.parameters;
    return split;
}

// The statement for `rows` rows: the row repeated, row k's parameter ?n
// renumbered to ?(n + k * own), and a shared last parameter to the one
// after every row's own.
std::string chunk_statement(const RowTemplate& split, std::size_t rows) {
    std::string sql(split.head);
    sql.reserve(split.head.size() + rows * (split.row.size() + 16));
    for (std::size_t k = 0; k < rows; ++k) {
        sql += k == 0 ? " " : ", ";
        for (std::size_t i = 0; i < split.row.size(); ++i) {
            sql += split.row[i];
            if (split.row[i] != '?') continue;
            std::size_t number = 0;
            while (i + 1 < split.row.size() && split.row[i + 1] >= '0' && split.row[i + 1] <= '9')
                number = number * 10 + static_cast<std::size_t>(split.row[++i] - '0');
            const bool shared = split.own < split.parameters && number == split.parameters;
            sql += std::to_string(shared ? rows * split.own + 1 : number + k * split.own);
        }
    }
    return sql;
}

// Binds `count` values from `values` at `base` + 1, ... without copying
// their texts.
int bind_values(sqlite3_stmt* stmt, std::size_t base, const Param* values, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const int rc = db_bind_param(stmt, static_cast<int>(base + i + 1), values[i], true);
        if (rc != SQLITE_OK) return rc;
    }
    return SQLITE_OK;
}

bool same_value(const Param& a, const Param& b) {
    return a.type() == b.type() && a.integer() == b.integer() && a.text() == b.text();
}

}  // namespace

Status insert_rows(CatalogConnection& connection, std::string_view insert, std::size_t count,
                   const std::function<void(std::size_t, const TakeRow&)>& values,
                   const std::function<Status(std::size_t)>& write_one, LastParameter last) {
    const RowTemplate split = TRY(split_insert(insert, last));
    sqlite3* db = connection.handle();
    const auto variable_limit = static_cast<std::size_t>(sqlite3_limit(db, SQLITE_LIMIT_VARIABLE_NUMBER, -1));
    const std::size_t shared_count = split.parameters - split.own;
    const std::size_t per_chunk = split.own == 0 || variable_limit <= shared_count
                                      ? 0
                                      : std::min(chunk_rows, (variable_limit - shared_count) / split.own);
    if (per_chunk < 2) {
        for (std::size_t i = 0; i < count; ++i) TRY(write_one(i));
        return {};
    }

    const bool in_transaction = !sqlite3_get_autocommit(db);
    Statement full;
    for (std::size_t first = 0; first < count; first += per_chunk) {
        const std::size_t rows = std::min(per_chunk, count - first);
        Statement tail;
        if (rows == per_chunk && !full.handle()) full = TRY(db_prepare(connection, chunk_statement(split, rows)));
        if (rows != per_chunk) tail = TRY(db_prepare(connection, chunk_statement(split, rows)));
        sqlite3_stmt* stmt = rows == per_chunk ? full.handle() : tail.handle();

        int rc = SQLITE_OK;
        std::size_t k = 0;
        std::size_t taken = 0;
        std::optional<Param> shared;
        // One function for every row: a new one per row would be allocated
        // per row.
        const TakeRow take = [&](Params row) {
            ++taken;
            if (rc == SQLITE_OK && row.size() != split.parameters) rc = SQLITE_RANGE;
            if (rc == SQLITE_OK) rc = bind_values(stmt, k * split.own, row.begin(), split.own);
            if (rc != SQLITE_OK || split.own == split.parameters) return;
            const Param& value = row.begin()[split.own];
            if (!shared) {
                shared = value;
                rc = bind_values(stmt, rows * split.own, &value, 1);
            } else if (!same_value(*shared, value)) {
                // Stops the chunk: its rows go in one by one.
                rc = SQLITE_MISMATCH;
            }
        };
        for (k = 0; k < rows; ++k) {
            taken = 0;
            values(first + k, take);
            if (rc == SQLITE_OK && taken != 1) rc = SQLITE_MISUSE;
        }
        // The rows of a failed chunk that stand: those before the failing
        // one, or none when the engine undid the chunk.
        std::size_t standing = 0;
        if (rc == SQLITE_OK) {
            rc = sqlite3_step(stmt);
            if (rc != SQLITE_DONE) standing = std::min(rows, static_cast<std::size_t>(sqlite3_changes64(db)));
        }
        sqlite3_reset(stmt);
        // A next chunk of the same statement binds every parameter again;
        // the texts are only lent, so no statement keeps them after its last
        // chunk.
        const bool used_again = stmt == full.handle() && first + 2 * per_chunk <= count;
        if (rc == SQLITE_DONE && used_again) continue;
        sqlite3_clear_bindings(stmt);
        if (rc == SQLITE_DONE) continue;

        // The chunk stopped; the rows it did not leave go in one by one, so
        // that a failing row reports its own error. When the engine ended
        // the caller's whole transaction instead, nothing more may be
        // written.
        if (in_transaction && sqlite3_get_autocommit(db))
            return fail("cannot write new catalog rows: " + db_error_message(db));
        for (std::size_t row = standing; row < rows; ++row) TRY(write_one(first + row));
    }
    return {};
}

}  // namespace brivanta::catalog_db
