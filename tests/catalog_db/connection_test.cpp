/*
 * Runs the connection layer against SQLite database files: where the file lives, what opening one
 * sets, how statements bind and read values, and how transactions end. The path tests work on a
 * FakeApp and the APPDATA variable; the others use CatalogTest, whose open_raw gives a connection
 * with no migrations run. Results hold a value or an error, so a test dereferences where it
 * expects success and compares error() where it expects failure. A read goes from prepared
 * statement to cursor to row, and scopes decide when connections and transactions are released.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "catalog_db/connection.hpp"
#include "catalog_db/open.hpp"
#include "catalog_db/single_row_queries.hpp"
#include "support/catalog_fixture.hpp"

namespace brivanta::catalog_db {
namespace {

using testing::CatalogTest;
using testing::FakeApp;
using testing::ScopedEnv;
using testing::TempDir;

TEST(DataRoot, FollowsAppDataThenTheParentOfTheConfigFolder) {
    FakeApp app;
    app.config_dir = "/home/u/.config/com.quendorval.brivanta";
    app.data_dir = "/home/u/.local/share/com.quendorval.brivanta";
    {
        // APPDATA wins although both app folders are set, and "brivanta" is appended to it:
        // "/roaming" gives "/roaming/brivanta".
        ScopedEnv appdata("APPDATA", "/roaming");
        EXPECT_EQ(*resolve_app_data_root(app), std::filesystem::path("/roaming/brivanta"));
        EXPECT_EQ(*catalog_db_path(app), std::filesystem::path("/roaming/brivanta/catalog.sqlite3"));
    }
    {
        // Set but empty still counts: the root is relative to the working folder.
        ScopedEnv appdata("APPDATA", "");
        EXPECT_EQ(*resolve_app_data_root(app), std::filesystem::path("brivanta"));
    }
    // With the variable absent, the last part of the config folder is swapped for "brivanta", so
    // the result sits beside the app's own folder under /home/u/.config.
    ScopedEnv appdata("APPDATA", std::nullopt);
    EXPECT_EQ(*resolve_app_data_root(app), std::filesystem::path("/home/u/.config/brivanta"));
    // An empty config folder counts as not given, and the parent of the data folder is used by the
    // same rule.
    app.config_dir.clear();
    EXPECT_EQ(*resolve_app_data_root(app), std::filesystem::path("/home/u/.local/share/brivanta"));
    app.data_dir.clear();
    // With no source left the result is an error, not a relative path as for an empty APPDATA.
    EXPECT_EQ(resolve_app_data_root(app).error(), "cannot resolve writable app data directory");
}

TEST_F(CatalogTest, FirstOpenCreatesTheRootAndAFileInWriteAheadLogging) {
    // The fixture must hand out a root that does not exist yet, or the open would prove nothing
    // about creating it.
    ASSERT_FALSE(std::filesystem::exists(root()));
    CatalogConnection connection = open_raw();
    EXPECT_TRUE(std::filesystem::is_regular_file(db_path()));
    EXPECT_EQ(testing::scalar(connection, "PRAGMA journal_mode"), "wal");
    // Unlike the journal mode, which is stored in the file, this setting and the next belong to
    // the connection, so they have to be read through the one that was just opened.
    EXPECT_EQ(testing::scalar(connection, "PRAGMA foreign_keys"), "1");
    EXPECT_EQ(testing::scalar(connection, "PRAGMA synchronous"), "1");  // NORMAL
}

TEST_F(CatalogTest, AFileInRollbackJournalModeIsSwitchedToWriteAheadLogging) {
    {
        // The inner scope closes this connection before the second open, which then meets a file
        // that is already in rollback mode.
        CatalogConnection connection = open_raw();
        // A table of the catalog's own: one the program does not know would
        // mark the file as a newer version's, never written.
        testing::exec(connection, "PRAGMA journal_mode = DELETE; CREATE TABLE app_state(key TEXT);");
        EXPECT_EQ(testing::scalar(connection, "PRAGMA journal_mode"), "delete");
    }
    CatalogConnection connection = open_raw();
    EXPECT_EQ(testing::scalar(connection, "PRAGMA journal_mode"), "wal");
}

TEST_F(CatalogTest, OpenFailuresNameTheStepAndTheCause) {
    // A root that is a file cannot hold the database folder.
    std::ofstream(root()) << "not a folder";
    auto blocked = open_catalog_db(app);
    ASSERT_FALSE(blocked);
    // The rest of the message comes from the operating system and differs between platforms, so
    // just the start is compared.
    EXPECT_TRUE(blocked.error().message().starts_with("cannot create catalog db directory: ")) << blocked.error();

    // A database path that is a folder cannot be opened.
    std::filesystem::remove(root());
    // A folder at the database file's own path lets the step that creates the parent folder
    // succeed, so the failure moves on to opening the file.
    std::filesystem::create_directories(db_path());
    auto unopenable = open_catalog_db(app);
    ASSERT_FALSE(unopenable);
    EXPECT_EQ(unopenable.error(),
              "cannot open catalog db at '" + db_path().string() + "': unable to open database file");
}

TEST_F(CatalogTest, StatementsCheckTheirParameterCountAndRows) {
    CatalogConnection connection = open_raw();
    testing::exec(connection, "CREATE TABLE t(id TEXT PRIMARY KEY, n INTEGER)");

    // SQLite treats an unbound parameter as NULL, so without the count check this would store
    // ('a', NULL) and report success. The count of 0 below shows that the refusal comes before the
    // statement runs.
    auto wrong = db_execute(connection, "INSERT INTO t VALUES (?1, ?2)", {"a"});
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error(), "wrong number of parameters: the statement takes 2, 1 given");
    EXPECT_EQ(testing::scalar(connection, "SELECT COUNT(*) FROM t"), "0");

    // The value returned is the number of rows changed.
    EXPECT_EQ(*db_execute(connection, "INSERT INTO t VALUES (?1, ?2)", {"a", 1}), 1);
    // An empty optional is bound as NULL, which the nullable column n accepts.
    EXPECT_EQ(*db_execute(connection, "INSERT INTO t VALUES (?1, ?2)", {"b", std::optional<std::int64_t>{}}), 1);
    // A statement that matches no row succeeds with 0; callers that need a match have to test the
    // number themselves.
    EXPECT_EQ(*db_execute(connection, "UPDATE t SET n = 5 WHERE id = ?1", {"zzz"}), 0);

    auto returns_rows = db_execute(connection, "SELECT id FROM t", {});
    ASSERT_FALSE(returns_rows);
    EXPECT_EQ(returns_rows.error(), "the statement returned rows where none were expected");

    // Values from outside stay values: a quote in a parameter is just text.
    EXPECT_EQ(*db_execute(connection, "INSERT INTO t VALUES (?1, ?2)", {"x'); DROP TABLE t; --", 2}), 1);
    // The three rows are 'a', 'b' and the one whose id is the quoted text; the table is still
    // there to be counted.
    EXPECT_EQ(testing::scalar(connection, "SELECT COUNT(*) FROM t"), "3");
}

TEST_F(CatalogTest, AnEmptyTextIsBoundAsTextNeverAsNull) {
    CatalogConnection connection = open_raw();
    testing::exec(connection, "CREATE TABLE t(id TEXT NOT NULL, label TEXT NOT NULL)");
    // A default string_view has a null data pointer, and SQLite binds a null text pointer as NULL.
    // The NOT NULL columns would then refuse the row, so the binding has to supply a real pointer
    // with length 0.
    ASSERT_TRUE(db_execute(connection, "INSERT INTO t VALUES (?1, ?2)", {std::string_view(), std::string()}));
    EXPECT_EQ(testing::scalar(connection, "SELECT typeof(id) || '/' || typeof(label) FROM t"), "text/text");
}

TEST_F(CatalogTest, SingleRowQueriesGiveNoneForNoRowAndReadTheFirstOfMany) {
    CatalogConnection connection = open_raw();
    testing::exec(connection, "CREATE TABLE t(id TEXT, n INTEGER); INSERT INTO t VALUES ('b', 2), ('a', 1);");
    // One statement serves two queries in a row, so the second must start afresh with its own
    // parameter and not continue from the first.
    Statement by_id = *db_prepare(connection, "SELECT n FROM t WHERE id = ?1 ORDER BY n");
    auto read = [](const Row& row) { return db_row_get_integer(row, 0); };
    // The star unwraps the result and the optional inside it tells whether there was a row:
    // finding none is not an error.
    EXPECT_EQ(*db_query_one(by_id, {"none"}, read), std::nullopt);
    EXPECT_EQ(*db_query_one(by_id, {"a"}, read), 1);

    Statement all = *db_prepare(connection, "SELECT n FROM t ORDER BY n DESC");
    // The rows come as 2, then 1; the first is returned and the second is ignored without an
    // error.
    EXPECT_EQ(*db_query_one(all, {}, read), 2);
    Statement count = *db_prepare(connection, "SELECT COUNT(*) FROM t");
    EXPECT_EQ(*db_query_count(count), 2);
}

TEST_F(CatalogTest, TypedReadsRefuseOtherStorageClassesAndBadText) {
    CatalogConnection connection = open_raw();
    // Columns declared without a type convert nothing, so each value keeps the storage class it
    // was inserted with. The cast keeps the two bytes unchanged as text: C3 announces a two-byte
    // character, but 28 cannot be its second byte.
    testing::exec(connection, "CREATE TABLE t(a, b, c); INSERT INTO t VALUES (NULL, 'x', CAST(X'C328' AS TEXT));");
    Statement statement = *db_prepare(connection, "SELECT a, b, c FROM t");
    RowCursor cursor = *db_query(statement, {});
    std::optional<Row> row = *db_rows_next(cursor);
    ASSERT_TRUE(row);
    // A plain read refuses NULL and names the column by index and name; the optional reads below
    // turn the same NULL into an empty value.
    EXPECT_EQ(db_row_get_text(*row, 0).error(), "invalid column type null in column 0 (a), expected text");
    EXPECT_EQ(*db_row_get_optional_text(*row, 0), std::nullopt);
    EXPECT_EQ(*db_row_get_optional_integer(*row, 0), std::nullopt);
    EXPECT_EQ(db_row_get_integer(*row, 1).error(), "invalid column type text in column 1 (b), expected integer");
    EXPECT_EQ(db_row_get_text(*row, 2).error(), "invalid UTF-8 text in column 2 (c)");
    // The end of the rows is an empty optional inside a successful result, distinct from a failed
    // step.
    EXPECT_EQ(*db_rows_next(cursor), std::nullopt);
}

TEST_F(CatalogTest, ATransactionReleasedUncommittedLeavesNoTrace) {
    CatalogConnection connection = open_raw();
    testing::exec(connection, "CREATE TABLE t(id TEXT PRIMARY KEY)");
    {
        Transaction transaction = *db_begin_transaction(connection);
        ASSERT_TRUE(db_execute(connection, "INSERT INTO t VALUES ('kept?')", {}));
        // The repeated primary key makes just this statement fail. The transaction stays open with
        // the first insert pending, and leaving the scope without a commit is what removes it.
        EXPECT_FALSE(db_execute(connection, "INSERT INTO t VALUES ('kept?')", {}));  // the failed statement
    }
    EXPECT_EQ(testing::scalar(connection, "SELECT COUNT(*) FROM t"), "0");

    // SQLite refuses to begin a transaction inside another, so this also shows that the one
    // released above has ended.
    Transaction transaction = *db_begin_transaction(connection);
    ASSERT_TRUE(db_execute(connection, "INSERT INTO t VALUES ('a')", {}));
    ASSERT_TRUE(db_transaction_commit(std::move(transaction)));
    EXPECT_EQ(testing::scalar(connection, "SELECT COUNT(*) FROM t"), "1");
}

TEST_F(CatalogTest, AFailedCommitRollsBackWhenReleased) {
    CatalogConnection connection = open_raw();
    testing::exec(connection, "CREATE TABLE p(id TEXT PRIMARY KEY);"
                              "CREATE TABLE c(id TEXT, p TEXT REFERENCES p(id) DEFERRABLE INITIALLY DEFERRED);");
    Transaction transaction = *db_begin_transaction(connection);
    // The reference is deferred, so a missing parent is accepted here and checked at commit.
    ASSERT_TRUE(db_execute(connection, "INSERT INTO c VALUES ('x', 'missing')", {}));
    auto committed = db_transaction_commit(std::move(transaction));
    ASSERT_FALSE(committed);
    EXPECT_EQ(committed.error(), "FOREIGN KEY constraint failed");
    // SQLite keeps the transaction open when a deferred check fails at commit, so releasing it has
    // to roll back. The local variable is still in scope here, which means that ownership passed
    // to the commit call and the rollback has already happened.
    EXPECT_EQ(testing::scalar(connection, "SELECT COUNT(*) FROM c"), "0");
    // The connection is usable again, outside any transaction.
    EXPECT_TRUE(db_begin_transaction(connection));
}

TEST_F(CatalogTest, EveryConnectionEnforcesForeignKeys) {
    CatalogConnection first = open_raw();
    // Enforcement is a setting of one connection, so switching it off here must not reach the
    // second, which is opened while this one is still alive.
    testing::exec(first, "PRAGMA foreign_keys = OFF");
    CatalogConnection second = open_raw();
    EXPECT_EQ(testing::scalar(second, "PRAGMA foreign_keys"), "1");
}

TEST_F(CatalogTest, ReusedStatementsAreFreshForEveryCaller) {
    CatalogConnection connection = open_raw();
    testing::exec(connection, "CREATE TABLE t(n INTEGER); INSERT INTO t VALUES (1), (2), (3);");
    // A cursor still open on a statement while the same text is asked for
    // again: the second caller gets its own statement.
    Statement outer = *db_prepare(connection, "SELECT n FROM t ORDER BY n");
    RowCursor outer_rows = *db_query(outer, {});
    // The outer star unwraps the result and the inner one the optional row, so both must hold a
    // value.
    ASSERT_EQ(db_row_get_integer(**db_rows_next(outer_rows), 0), 1);
    Statement inner = *db_prepare(connection, "SELECT n FROM t ORDER BY n");
    RowCursor inner_rows = *db_query(inner, {});
    EXPECT_EQ(db_row_get_integer(**db_rows_next(inner_rows), 0), 1);
    // The outer cursor goes on to 2 after the inner one has read 1. On a shared statement the
    // second query would have moved the outer position.
    EXPECT_EQ(db_row_get_integer(**db_rows_next(outer_rows), 0), 2);
}

}  // namespace
}  // namespace brivanta::catalog_db
