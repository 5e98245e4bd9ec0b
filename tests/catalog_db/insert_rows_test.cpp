// Many rows in few statements: every row lands with its own values, whether
// its chunk is full or the short last one, and whether or not it shares the
// time stamp of the rows around it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog_db/insert_rows.hpp"
#include "support/catalog_fixture.hpp"

using namespace brivanta::catalog_db;
using brivanta::testing::exec;
using brivanta::testing::scalar;

namespace {

class InsertRows : public brivanta::testing::CatalogTest {};

// Reduces the row count from db_execute to a plain success or failure, the form the single-row
// callback of insert_rows returns.
brivanta::Status insert_one(CatalogConnection& connection, std::string_view sql, Params values) {
    auto done = db_execute(connection, sql, values);
    if (!done) return brivanta::fail(done.error());
    return {};
}

// The values of one test row; stamp goes into both at and again, as ?3 appears twice in the SQL.
struct Row {
    std::string id;
    std::string stamp;
};

TEST_F(InsertRows, EveryRowKeepsItsOwnValuesAndAStampThatDiffersIsStillWritten) {
    for (const LastParameter last : {LastParameter::per_row, LastParameter::shared}) {
        // The temporary table lives and dies with its connection, so each pass starts with an
        // empty one.
        CatalogConnection connection = open_migrated();
        exec(connection,
             "DROP TABLE IF EXISTS t; CREATE TEMP TABLE t (id TEXT PRIMARY KEY, n INTEGER, at TEXT, again TEXT)");
        // Two full chunks and a short one; one row in the second chunk has
        // another time stamp.
        std::vector<Row> rows;
        for (int i = 0; i < 75; ++i) rows.push_back({"r" + std::to_string(i), i == 40 ? "later" : "now"});
        std::vector<std::size_t> alone;
        auto inserted = insert_rows(
            connection, "INSERT INTO t (id, n, at, again) VALUES (?1, ?2, ?3, ?3)", rows.size(),
            [&](std::size_t i, const TakeRow& take) {
                take({rows[i].id, static_cast<long long>(i), rows[i].stamp});
            },
            [&](std::size_t i) {
                // Records which rows were sent through the single-row path, so the test can tell a
                // chunk inserted whole from one that fell back.
                alone.push_back(i);
                return insert_one(connection, "INSERT INTO t (id, n, at, again) VALUES (?1, ?2, ?3, ?3)",
                                  {rows[i].id, static_cast<long long>(i), rows[i].stamp});
            },
            last);
        ASSERT_TRUE(inserted) << inserted.error();
        EXPECT_EQ(scalar(connection, "SELECT count(*) FROM t"), "75");
        // Row i has id "r" followed by i and n equal to i, so "r40" must carry 40. Values shifted
        // between rows of a chunk would lower this count.
        EXPECT_EQ(scalar(connection, "SELECT count(*) FROM t WHERE n = CAST(substr(id, 2) AS INTEGER)"), "75");
        // Row 40 alone has "later", in both stamp columns. A chunk that gave its rows one common
        // stamp would lose it, or spread it to its neighbours.
        EXPECT_EQ(scalar(connection, "SELECT group_concat(id) FROM t WHERE at <> 'now' OR again <> at"), "r40");
        // When each row brings its own last value, a differing stamp is no obstacle to a whole
        // chunk. When the last value is shared, the chunk with row 40 has to take the single-row
        // path.
        if (last == LastParameter::per_row)
            EXPECT_TRUE(alone.empty());
        else
            EXPECT_FALSE(alone.empty()) << "the chunk with another stamp went in whole";
    }
}

TEST_F(InsertRows, ARefusedRowReportsTheSingleRowError) {
    CatalogConnection connection = open_migrated();
    // The stored r50 collides with the primary key of the fifty-first row to be inserted; the
    // stamps are equal throughout, so they cause no fallback.
    exec(connection, "CREATE TABLE t (id TEXT PRIMARY KEY, at TEXT); INSERT INTO t VALUES ('r50', 'before')");
    std::vector<std::string> ids;
    for (int i = 0; i < 70; ++i) ids.push_back("r" + std::to_string(i));
    auto inserted = insert_rows(
        connection, "INSERT INTO t (id, at) VALUES (?1, ?2)", ids.size(),
        [&](std::size_t i, const TakeRow& take) {
            take({ids[i], "now"});
        },
        [&](std::size_t i) -> brivanta::Status {
            // Gives the refusal a text of its own, which proves that the reported error comes from
            // this callback and not from the statement for the whole chunk.
            if (ids[i] == "r50") return brivanta::fail("row r50 is taken");
            return insert_one(connection, "INSERT INTO t (id, at) VALUES (?1, ?2)", {ids[i], "now"});
        },
        LastParameter::shared);
    ASSERT_FALSE(inserted);
    EXPECT_EQ(inserted.error(), "row r50 is taken");
    // The rows before it stand, the stored one is untouched.
    EXPECT_EQ(scalar(connection, "SELECT count(*) FROM t"), "51");
    EXPECT_EQ(scalar(connection, "SELECT at FROM t WHERE id = 'r50'"), "before");
}

}  // namespace
