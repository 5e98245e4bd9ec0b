#include "catalog_db/insert_rows.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <string>

namespace brivanta::catalog_db {

namespace {

// Rows per statement: enough to spread the cost of a statement's start over
// many rows, few enough to keep its text short to compile.
constexpr std::size_t chunk_rows = 32;

// The one-row statement split into the text before its row and the row,
// with the highest parameter number the row uses.
struct RowTemplate {
    std::string head;
    std::string_view row;
    std::size_t parameters = 0;
};

Result<RowTemplate> split_insert(std::string_view insert) {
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
    return split;
}

// The statement for `rows` rows: the row repeated, row k's parameter ?n
// renumbered to ?(n + k * parameters).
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
            sql += std::to_string(number + k * split.parameters);
        }
    }
    return sql;
}

// Binds one row's values at `base` + 1, ... without copying their texts.
int bind_row(sqlite3_stmt* stmt, std::size_t base, Params values) {
    int index = static_cast<int>(base);
    for (const Param& value : values) {
        const int rc = db_bind_param(stmt, ++index, value, true);
        if (rc != SQLITE_OK) return rc;
    }
    return SQLITE_OK;
}

}  // namespace

Status insert_rows(CatalogConnection& connection, std::string_view insert, std::size_t count,
                   const std::function<void(std::size_t, const TakeRow&)>& values,
                   const std::function<Status(std::size_t)>& write_one) {
    const RowTemplate split = TRY(split_insert(insert));
    sqlite3* db = connection.handle();
    const auto variable_limit = static_cast<std::size_t>(sqlite3_limit(db, SQLITE_LIMIT_VARIABLE_NUMBER, -1));
    const std::size_t per_chunk = std::min(chunk_rows, variable_limit / split.parameters);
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
        for (std::size_t k = 0; k < rows; ++k) {
            std::size_t taken = 0;
            values(first + k, [&](Params row) {
                ++taken;
                if (rc == SQLITE_OK && row.size() != split.parameters) rc = SQLITE_RANGE;
                if (rc == SQLITE_OK) rc = bind_row(stmt, k * split.parameters, row);
            });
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
        for (std::size_t k = standing; k < rows; ++k) TRY(write_one(first + k));
    }
    return {};
}

}  // namespace brivanta::catalog_db
