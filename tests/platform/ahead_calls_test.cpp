/*
 * Checks that answers computed before they are asked for are handed out only while they still
 * hold. A run pushes a fixed list of calls through a supplied function and keeps the answers; a
 * take gives one back for a matching name and argument text, or nothing once it was taken, has
 * aged out or the write count has moved. The first tests use a fake back end whose answers carry
 * counters, and the later fixture routes real catalog and reminder commands, with the catalog's
 * commit count as the write count. The run has to come before the takes.
 */
#include "platform/ahead_calls.hpp"

#include "catalog_db/commands.hpp"
#include "catalog_db/connection.hpp"
#include "platform/call_router.hpp"
#include "reminders/commands.hpp"
#include "support/command_table.hpp"
#include "support/fake_app.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace brivanta::platform {
namespace {

using namespace std::chrono_literals;

// A back end whose answers tell how many times each call ran and what had
// been written before it.
struct FakeBackEnd {
    std::uint64_t writes = 0;
    std::vector<std::string> ran;
    // The returned function holds a pointer to this object, so it must not be called after the
    // back end is gone.
    AheadCalls::Run run() {
        return [this](std::string_view name, std::string_view args) {
            // Recorded before the answer is built, so the number after "#" counts this call too:
            // the third call of a first run, after the bootstrap's one write, answers
            // "load{}#3@1".
            ran.emplace_back(name);
            if (name == "bootstrap") ++writes;  // it writes, as the reminders' catch-up does
            return commands::Answer{name != "broken", std::string(name) + std::string(args) + "#" +
                                                          std::to_string(ran.size()) + "@" + std::to_string(writes)};
        };
    }
};

// The write counter is read through a reference, so the back end has to outlive the result; each
// test declares it first. The default of 60s keeps age out of the tests that are not about it.
AheadCalls ahead_for(FakeBackEnd& back_end, std::chrono::milliseconds fresh_for = 60s) {
    return AheadCalls(
        {{"bootstrap", "{}"}, {"broken", "{}"}, {"load", "{}"}}, [&] { return back_end.writes; }, fresh_for);
}

TEST(AheadCalls, AnswersRunInOrderAndAreTakenOnceByTheSameCall) {
    FakeBackEnd back_end;
    AheadCalls ahead = ahead_for(back_end);
    ahead.run(back_end.run());
    EXPECT_EQ(back_end.ran, (std::vector<std::string>{"bootstrap", "broken", "load"}));

    // Other arguments are another call. The miss must not use up the kept answer, which the same
    // test still takes further down.
    EXPECT_FALSE(ahead.take("load", R"({"other":1})"));
    EXPECT_FALSE(ahead.take("unknown", "{}"));
    auto bootstrap = ahead.take("bootstrap", "{}");
    ASSERT_TRUE(bootstrap);
    EXPECT_EQ(bootstrap->json, "bootstrap{}#1@1");
    // A rejection is kept as it was made.
    auto broken = ahead.take("broken", "{}");
    // A kept rejection is still an answer: the optional is filled and only its ok flag is false,
    // unlike the empty result for an unknown call.
    ASSERT_TRUE(broken);
    EXPECT_FALSE(broken->ok);
    // The load ran after the bootstrap's write and sees it.
    auto load = ahead.take("load", "{}");
    ASSERT_TRUE(load);
    EXPECT_EQ(load->json, "load{}#3@1");
    EXPECT_FALSE(ahead.take("load", "{}"));
}

TEST(AheadCalls, AWriteAfterTheAnswersDropsThemAll) {
    FakeBackEnd back_end;
    AheadCalls ahead = ahead_for(back_end);
    ahead.run(back_end.run());
    ASSERT_TRUE(ahead.take("bootstrap", "{}"));
    // The answers were kept at a count of 1, which now becomes 2. The next take has to run at 2,
    // before the count goes back, or the test would not show that the drop is permanent.
    ++back_end.writes;  // e.g. a save between the page's bootstrap and its load
    EXPECT_FALSE(ahead.take("load", "{}"));
    --back_end.writes;  // a count back where it was does not bring them back
    EXPECT_FALSE(ahead.take("load", "{}"));
}

TEST(AheadCalls, ANewRunReplacesTheKeptAnswers) {
    FakeBackEnd back_end;
    AheadCalls ahead = ahead_for(back_end);
    ahead.run(back_end.run());
    ahead.run(back_end.run());
    // The second run numbers its calls 4 to 6 and its bootstrap makes the second write, hence
    // "#6@2"; an answer left from the first run would read "#3@1".
    EXPECT_EQ(ahead.take("load", "{}")->json, "load{}#6@2");
    EXPECT_EQ(ahead.take("bootstrap", "{}")->json, "bootstrap{}#4@2");
}

TEST(AheadCalls, StaleAnswersAreDropped) {
    FakeBackEnd back_end;
    AheadCalls ahead = ahead_for(back_end, 1ms);
    ahead.run(back_end.run());
    // Nothing is written here, so the count still matches and only the age, at least 5ms against a
    // limit of 1ms, can drop the answer.
    std::this_thread::sleep_for(5ms);
    EXPECT_FALSE(ahead.take("load", "{}"));
}

class NoFacilities : public Facilities {
public:
    std::int64_t listen(std::string_view, std::int64_t) override { return 0; }
    void unlisten(std::string_view, std::int64_t) override {}
    std::optional<bool> notification_permission_granted() override { return false; }
    bool request_notification_permission() override { return false; }
    Status notify(std::string_view, std::string_view) override { return {}; }
    Status open_url(std::string_view) override { return {}; }
};

// The start-up's calls on a real catalog file, made ahead the way the window
// makes them, then asked in the page's order with its other calls between.
class AheadOnCatalog : public ::testing::Test {
protected:
    commands::Answer call(std::string_view name, std::string_view args) {
        return route_call(table, name, args, app, facilities);
    }
    AheadCalls::Run run() {
        return [this](std::string_view name, std::string_view args) { return call(name, args); };
    }
    // The title is pasted into the JSON unescaped, so it must hold no quotes or backslashes. A
    // failed assertion leaves only this helper, and the calling test carries on.
    void save_title(const std::string& title) {
        const std::string snapshot =
            R"({"snapshot":{"nodesById":{"home":{"id":"home","kind":"playlist","title":"home","imageSrc":""},)"
            R"("pl-mark":{"id":"pl-mark","kind":"playlist","title":")" +
            title +
            R"(","imageSrc":""}},"childrenByPlaylistId":{"home":["pl-mark"],"pl-mark":[]},)"
            R"("parentById":{"home":null,"pl-mark":"home"},"currentPath":["home"],"detailsById":{},)"
            R"("imageIndexByFingerprint":{}}})";
        ASSERT_TRUE(call("catalog_persist_snapshot", snapshot).ok);
    }

    // Members are built in this order: the app needs the folder's path, and calls need the app,
    // the facilities and the table.
    testing::TempDir dir;
    testing::FakeApp app{dir.path()};
    NoFacilities facilities;
    commands::CommandTable table =
        testing::command_table({catalog_db::register_catalog_commands, catalog_db::register_snapshot_commands,
                                reminders::register_reminder_commands});
    AheadCalls ahead{
        {{"notifications_bootstrap_session", "{}"}, {"catalog_load_snapshot", "{}"}}, catalog_db::db_commit_count, 60s};
};

TEST_F(AheadOnCatalog, TheLoadMadeAheadIsTheOneThePageWouldGet) {
    save_title("first");
    ahead.run(run());
    ASSERT_TRUE(ahead.take("notifications_bootstrap_session", "{}"));
    // The page's own calls between the bootstrap and the load write nothing.
    ASSERT_TRUE(call("catalog_debug_info", "{}").ok);
    auto load = ahead.take("catalog_load_snapshot", "{}");
    ASSERT_TRUE(load);
    EXPECT_TRUE(load->ok);
    EXPECT_EQ(load->json, call("catalog_load_snapshot", "{}").json);
    // Two equal answers could both lack the catalog, so the saved title is looked for as well.
    EXPECT_NE(load->json.find(R"("first")"), std::string::npos);
}

TEST_F(AheadOnCatalog, ASaveAfterTheAnswersWereMadeIsSeenByTheLoad) {
    save_title("before");
    ahead.run(run());
    ASSERT_TRUE(ahead.take("notifications_bootstrap_session", "{}"));
    // This commit comes after the answers were kept, so the kept load, which still says "before",
    // must not be served.
    save_title("after");
    EXPECT_FALSE(ahead.take("catalog_load_snapshot", "{}"));
    EXPECT_NE(call("catalog_load_snapshot", "{}").json.find(R"("after")"), std::string::npos);
}

}  // namespace
}  // namespace brivanta::platform
