#pragma once

// A catalog on a real SQLite file in a temporary folder: APPDATA points into
// the folder, so the data root is <folder>/brivanta. A part of a test run in
// a child process (support/child_process.hpp) works in the test's folder,
// handed down in BRIVANTA_TEST_FOLDER.

#include <gtest/gtest.h>

#include <string>

#include "catalog_db/connection.hpp"
#include "catalog_db/open.hpp"
#include "support/fake_app.hpp"
#include "support/temp_dir.hpp"

namespace brivanta::testing {

class CatalogTest : public ::testing::Test {
protected:
    TempDir dir{TempDir::FromParent{"BRIVANTA_TEST_FOLDER"}};
    ScopedEnv appdata{"APPDATA", dir.path().string()};
    FakeApp app;

    std::filesystem::path root() const { return dir.path() / "brivanta"; }
    std::filesystem::path db_path() const { return root() / "catalog.sqlite3"; }

    catalog_db::CatalogConnection open_migrated() { return opened(catalog_db::open_migrated_catalog_db(app)); }

    catalog_db::CatalogConnection open_raw() { return opened(catalog_db::open_catalog_db(app)); }

private:
    // The connection, or a null one with the test failed on the error.
    static catalog_db::CatalogConnection opened(Result<catalog_db::CatalogConnection> connection) {
        if (!connection) {
            ADD_FAILURE() << connection.error();
            return catalog_db::CatalogConnection(nullptr);
        }
        return std::move(*connection);
    }
};

// Runs `sql` and fails the test on error.
inline void exec(catalog_db::CatalogConnection& connection, std::string_view sql) {
    auto done = catalog_db::db_execute_batch(connection, sql);
    ASSERT_TRUE(done) << done.error();
}

// The first column of the first row as text ("NULL" for NULL, "<none>" when
// there is no row); numbers as their decimal text.
inline std::string scalar(catalog_db::CatalogConnection& connection, std::string_view sql) {
    auto statement = catalog_db::db_prepare(connection, sql);
    if (!statement) return "<error: " + statement.error().message() + ">";
    auto value = catalog_db::db_query_one(*statement, {}, [](const catalog_db::Row& row) -> Result<std::string> {
        auto text = catalog_db::db_row_get_optional_text(row, 0);
        if (text) return text->value_or("NULL");
        auto number = catalog_db::db_row_get_integer(row, 0);
        if (number) return std::to_string(*number);
        return fail(number.error());
    });
    if (!value) return "<error: " + value.error().message() + ">";
    return value->value_or("<none>");
}

// Every row of `sql`, its columns joined by "|" (NULL as "NULL").
inline std::vector<std::string> rows(catalog_db::CatalogConnection& connection, std::string_view sql) {
    std::vector<std::string> out;
    auto statement = catalog_db::db_prepare(connection, sql);
    if (!statement) {
        ADD_FAILURE() << statement.error();
        return out;
    }
    auto cursor = catalog_db::db_query(*statement, {});
    if (!cursor) {
        ADD_FAILURE() << cursor.error();
        return out;
    }
    while (true) {
        auto row = catalog_db::db_rows_next(*cursor);
        if (!row) {
            ADD_FAILURE() << row.error();
            break;
        }
        if (!*row) break;
        std::string line;
        int count = 0;
        while (true) {
            auto text = catalog_db::db_row_get_optional_text(**row, count);
            if (!text && text.error().message().starts_with("invalid column index")) break;
            if (count) line += "|";
            if (text) {
                line += text->value_or("NULL");
            } else {
                auto number = catalog_db::db_row_get_integer(**row, count);
                line += number ? std::to_string(*number) : "<?>";
            }
            ++count;
        }
        out.push_back(line);
    }
    return out;
}

}  // namespace brivanta::testing
