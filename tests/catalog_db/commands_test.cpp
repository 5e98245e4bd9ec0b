/*
 * Runs the catalog commands the way a caller reaches them: by name, with JSON arguments, through
 * the dispatcher. The fixture's call turns each reply into a success flag and a text, which the
 * tests compare literally, so key order and number format are part of what is checked. Rows are
 * prepared on a separate connection to the same database file. Failures come from arguments that
 * do not parse or from a database file that cannot be opened.
 */
#include <gtest/gtest.h>

#include "catalog_db/commands.hpp"
#include "catalog_db/models/anime.hpp"
#include "commands/dispatcher.hpp"
#include "support/catalog_fixture.hpp"
#include "support/command_table.hpp"

namespace brivanta::catalog_db {
namespace {

using testing::CatalogTest;

class CatalogCommandTest : public CatalogTest {
protected:
    // Holds only the catalog commands, so a name registered elsewhere would answer "<not found>"
    // here.
    commands::CommandTable commands = testing::command_table({register_catalog_commands});

    // The reply as text: the JSON of a success, or the rejection text.
    std::pair<bool, std::string> call(std::string_view name, std::string_view args) {
        auto answer = commands::dispatch_command(commands, name, args, app);
        if (!answer) return {false, "<not found>"};
        if (answer->ok) return {true, answer->json};
        // A rejection is itself a JSON string, so it is parsed to get the plain text without
        // quotes and escapes.
        return {false, json::parse(answer->json)->as_string()};
    }

    // A rejection's message, without the stack trace that follows it.
    static std::string message_of(const std::string& rejection) {
        // If the marker is missing, find gives npos and substr returns the whole text, so a
        // rejection without a trace also works.
        return rejection.substr(0, rejection.find("\n\nStack backtrace:\n"));
    }

    // Makes the data root unwritable for the catalog: the database file's
    // place is taken by a folder.
    void block_database_file() { std::filesystem::create_directories(db_path()); }
};

TEST_F(CatalogCommandTest, DebugInfoCreatesTheCatalogAndCountsItsRows) {
    // No test code has opened the catalog yet, so the zero counts show that the command creates
    // the file and its tables itself.
    auto [ok, reply] = call("catalog_debug_info", "{}");
    ASSERT_TRUE(ok) << reply;
    EXPECT_EQ(reply, "{\"dbPath\":" + json::quote(db_path().string()) +
                         ",\"playlistCount\":0,\"mediaItemCount\":0,\"animeItemCount\":0,\"playlistMediaCount\":0,"
                         "\"playlistHierarchyCount\":0}");
    EXPECT_TRUE(std::filesystem::is_regular_file(db_path()));

    {
        // The block closes this connection before the next command opens its own.
        CatalogConnection connection = open_migrated();
        ASSERT_TRUE(upsert_anime(connection, "s", "anime", "S", "", CardFormStateDto{}, "t", "2026-01-01"));
    }
    EXPECT_EQ(call("catalog_debug_info", "{}").second.find("\"mediaItemCount\":1,\"animeItemCount\":1") !=
                  std::string::npos,
              true);
}

TEST_F(CatalogCommandTest, FailuresRejectWithTheCommandErrorText) {
    // SQLite cannot open a folder as a database file, so each command fails at the same first step
    // and the cause is the same text for the three.
    block_database_file();
    std::string cause = "cannot open catalog db at '" + db_path().string() + "': unable to open database file";
    for (auto [name, args] :
         {std::pair{"catalog_debug_info", "{}"}, std::pair{"search_query", R"({"input":{"query":"x"}})"},
          std::pair{"sync_process_outbox", "{}"}}) {
        auto [ok, reply] = call(name, args);
        EXPECT_FALSE(ok);
        // The trace is cut off for the exact comparison, and the next check makes sure it was
        // there.
        EXPECT_EQ(message_of(reply), std::string(name) + " failed: " + cause) << name;
        EXPECT_TRUE(reply.find("\n\nStack backtrace:\n") != std::string::npos);
    }
}

TEST_F(CatalogCommandTest, SearchAnswersRankedHits) {
    {
        CatalogConnection connection = open_migrated();
        ASSERT_TRUE(upsert_anime(connection, "s", "anime", "Alpha", "", CardFormStateDto{}, "t", "2026-01-01"));
    }
    // A null limit is accepted like a missing one. The kind in the hit is the stored media type.
    EXPECT_EQ(call("search_query", R"({"input":{"query":"alpha","limit":null}})"),
              std::pair(true, std::string(R"({"items":[{"id":"s","kind":"anime","score":85.5}]})")));
    // The input may also be an array, with its fields by position: a query of blanks, then a limit
    // of 3. A blank query succeeds with no hits.
    EXPECT_EQ(call("search_query", R"({"input":["   ", 3]})"), std::pair(true, std::string(R"({"items":[]})")));
}

// Each message names the argument and the command. The arguments are parsed before the command's
// work starts, so even the data folder is not created, which the last check relies on: nothing in
// this test may open the catalog earlier.
TEST_F(CatalogCommandTest, MalformedArgumentsAreRejectedBeforeTheBodyRuns) {
    EXPECT_EQ(call("search_query", "{}").second,
              "invalid args `input` for command `search_query`: command search_query missing required key input");
    // A number inside a string is not converted, and neither is a fraction such as 2.5 below.
    EXPECT_EQ(call("search_query", R"({"input":{"query":"a","limit":"9"}})").second,
              "invalid args `input` for command `search_query`: invalid type: string \"9\", expected i64");
    EXPECT_EQ(call("sync_process_outbox", R"({"maxItems":2.5})").second,
              "invalid args `maxItems` for command `sync_process_outbox`: invalid type: floating point `2.5`, "
              "expected i64");
    EXPECT_FALSE(std::filesystem::exists(root()));
}

TEST_F(CatalogCommandTest, OutboxProcessingAnswersItsCounts) {
    // An empty outbox is a success with zeros, and this call also creates the catalog.
    EXPECT_EQ(call("sync_process_outbox", "{}"),
              std::pair(true, std::string(R"({"processed":0,"succeeded":0,"failed":0})")));
    {
        CatalogConnection connection = open_migrated();
        testing::exec(connection, "INSERT INTO sync_outbox (id, entity_type, entity_id, op_type, payload_json, "
                                  "created_at, updated_at) VALUES ('a', 'e', 'i', 'upsert', '{}', 't', 't'), "
                                  "('b', 'e', 'i', 'delete', '{}', 't', 't')");
    }
    // Both rows are taken and both count as failed, yet the command itself succeeds: failures of
    // single entries appear in the counts and not as a rejection. A null maxItems is accepted, as
    // is leaving it out.
    EXPECT_EQ(call("sync_process_outbox", R"({"maxItems":null})"),
              std::pair(true, std::string(R"({"processed":2,"succeeded":0,"failed":2})")));
}

}  // namespace
}  // namespace brivanta::catalog_db
