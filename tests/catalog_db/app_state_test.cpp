/*
 * Checks two small tables of the catalog: app_state, which keeps one text per key, and
 * user_session_daily, which keeps one row per local day. The current path is an app_state value
 * with its own load and save functions, so its tests cover the general ones too. Most tests write
 * through the model functions and compare the rows with plain SQL. Values that those functions
 * would not write are put in by raw SQL.
 */
#include <gtest/gtest.h>

#include "catalog_db/models/app_state.hpp"
#include "catalog_db/models/user_session_daily.hpp"
#include "support/catalog_fixture.hpp"

namespace brivanta::catalog_db {
namespace {

using testing::CatalogTest;
using testing::rows;

TEST_F(CatalogTest, AppStateKeepsOneValuePerExactKey) {
    CatalogConnection connection = open_migrated();
    // Success with no value: a key that was never saved is not an error.
    EXPECT_EQ(*load_app_state_value(connection, "current_path"), std::nullopt);

    ASSERT_TRUE(save_current_path(connection, R"(["home"])", "2026-01-01T00:00:00Z"));
    ASSERT_TRUE(save_current_path(connection, R"(["home","a"])", "2026-01-02T00:00:00Z"));
    // The key differs only in case and the text is no JSON, yet it is stored beside current_path.
    // Neither is checked or normalized on save.
    ASSERT_TRUE(save_app_state_value(connection, "CURRENT_PATH", "not json at all", "2026-01-03T00:00:00Z"));

    EXPECT_EQ(*load_current_path(connection), R"(["home","a"])");
    EXPECT_EQ(*load_app_state_value(connection, "CURRENT_PATH"), "not json at all");
    EXPECT_EQ(rows(connection, "SELECT key, updated_at FROM app_state ORDER BY key"),
              (std::vector<std::string>{"CURRENT_PATH|2026-01-03T00:00:00Z", "current_path|2026-01-02T00:00:00Z"}));
}

TEST_F(CatalogTest, AppStateSaveRolledBackKeepsThePreviousValue) {
    CatalogConnection connection = open_migrated();
    ASSERT_TRUE(save_app_state_value(connection, "k", "1", "t1"));
    {
        // Never committed, so leaving the block destroys it and rolls the save back. The value
        // read afterwards is again "1".
        Transaction transaction = *db_begin_transaction(connection);
        ASSERT_TRUE(save_app_state_value(connection, "k", "2", "t2"));
    }
    EXPECT_EQ(*load_app_state_value(connection, "k"), "1");
}

TEST_F(CatalogTest, AppStateErrorsNameTheKey) {
    // Without the migrations the table is missing, a simple way to make both the query and the
    // write fail.
    CatalogConnection connection = open_raw();  // no schema yet
    // The message is built in layers: the path function adds its own words in front of the general
    // one, which names the key, and SQLite's cause comes last.
    EXPECT_EQ(load_current_path(connection).error(),
              "cannot query current_path state: cannot query app_state key 'current_path': no such table: app_state");
    EXPECT_EQ(save_current_path(connection, "[]", "t").error(),
              "cannot persist current_path state: cannot persist app_state key 'current_path': no such table: "
              "app_state");
}

// A damaged value reads as absent, for its writer to replace, rather than
// failing each command that reads it.
TEST_F(CatalogTest, AppStateValuesThatCannotBeReadAreAbsent) {
    CatalogConnection connection = open_migrated();
    const std::string largest(max_app_state_value_bytes, 'x');
    // Each SQL literal is paired with what should be read. A blob and invalid UTF-8 are absent,
    // while empty text is a value. The last case swaps one x for é, which takes two bytes: the
    // character count equals the limit, but the size is one byte over it.
    const std::pair<std::string, std::optional<std::string>> values[] = {
        {"'[\"home\"]'", R"(["home"])"},
        {"''", ""},
        {"X'5B22686F6D65225D'", std::nullopt},
        {"CAST(X'5B22FF225D' AS TEXT)", std::nullopt},
        {"'été'", "été"},
        {"'" + largest + "'", largest},
        // Counted in bytes, not in characters.
        {"'" + largest.substr(1) + "é'", std::nullopt},
    };
    for (const auto& [sql, read] : values) {
        testing::exec(connection, "INSERT OR REPLACE INTO app_state VALUES ('current_path', " + sql + ", 't')");
        auto loaded = load_current_path(connection);
        // Damage must come back as success with no value, so an error here fails the test before
        // the value is compared.
        ASSERT_TRUE(loaded) << loaded.error();
        // Cut to 40 bytes because some of the literals are as long as the size limit.
        EXPECT_EQ(*loaded, read) << sql.substr(0, 40);
    }
}

// The first start of a day inserts its row and later starts update it. After starts at 08:00 and
// 20:00, the first time stays 08:00, the last time and the update time become 20:00, and the count
// is 2. The next day begins again at 1.
TEST_F(CatalogTest, SessionDaysCountTheStartsOfEachDay) {
    CatalogConnection connection = open_migrated();
    ASSERT_TRUE(upsert_user_session_day(connection, "2026-05-01", "2026-05-01T08:00:00Z"));
    EXPECT_EQ(
        rows(connection, "SELECT * FROM user_session_daily"),
        (std::vector<std::string>{"2026-05-01|2026-05-01T08:00:00Z|2026-05-01T08:00:00Z|1|2026-05-01T08:00:00Z"}));
    ASSERT_TRUE(upsert_user_session_day(connection, "2026-05-01", "2026-05-01T20:00:00Z"));
    ASSERT_TRUE(upsert_user_session_day(connection, "2026-05-02", "2026-05-02T07:00:00Z"));
    EXPECT_EQ(
        rows(connection, "SELECT * FROM user_session_daily ORDER BY local_day"),
        (std::vector<std::string>{"2026-05-01|2026-05-01T08:00:00Z|2026-05-01T20:00:00Z|2|2026-05-01T20:00:00Z",
                                  "2026-05-02|2026-05-02T07:00:00Z|2026-05-02T07:00:00Z|1|2026-05-02T07:00:00Z"}));
}

}  // namespace
}  // namespace brivanta::catalog_db
