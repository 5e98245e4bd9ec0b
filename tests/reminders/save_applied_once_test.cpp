// A save the page sends again because its answer never came (lost on its way
// after the commit) is known by its id: its counter steps run once, and it is
// answered with the catalog as stored. A save without an id, and a catalog
// that never recorded one, save as they always did.

#include "reminders/reminder_fixture.hpp"

using namespace brivanta;
using namespace brivanta::testing;

namespace {

// The page's save of series "s" with one counter step, named `id`.
std::string named_save(std::string_view id, std::string_view last_view_shown) {
    const std::string args =
        series_save_args("10", std::string(last_view_shown), "live", false, true, R"({"s":["watched+1"]})");
    return "{\"saveId\":" + json::quote(id) + "," + args.substr(1);
}

std::string shown_last_view(const Outcome& answer) {
    const json::Value* details = answer.value.find("detailsById");
    const json::Value* card = details ? details->find("s") : nullptr;
    const json::Value* last_view = card ? card->find("lastView") : nullptr;
    return last_view && last_view->is_string() ? last_view->as_string() : "<none>";
}

}  // namespace

class SaveAppliedOnceTest : public ReminderTest {
protected:
    void SetUp() override {
        ReminderTest::SetUp();
        add_series({.id = "s", .airing_days = "mon,tue,wed", .current_cap = 10, .max_caps = 12, .last_view = 5});
        sql("UPDATE anime_item SET watching = 1");
    }

    std::string last_view() { return rows(db(), "SELECT last_view FROM anime_item WHERE id = 's'").front(); }
};

TEST_F(SaveAppliedOnceTest, ASaveSentAgainRunsItsStepsOnceAndAnswersTheCatalogAsStored) {
    Outcome first = call("catalog_persist_snapshot", named_save("3f2c-a", "6"));
    ASSERT_TRUE(first.ok) << first.text;
    EXPECT_EQ(last_view(), "6");

    // Its answer was lost: the page sends the very same save again, after a
    // reminder command stored something of its own meanwhile.
    sql("UPDATE anime_item SET current_cap = 11 WHERE id = 's'");
    Outcome again = call("catalog_persist_snapshot", named_save("3f2c-a", "6"));
    ASSERT_TRUE(again.ok) << again.text;
    EXPECT_EQ(last_view(), "6");
    EXPECT_EQ(shown_last_view(again), "6");
    EXPECT_EQ(series_state("s"), "11|6|live|0|1|0|NULL") << "the resend wrote its snapshot over the stored row";
    EXPECT_NE(again.value.find("nodesById"), nullptr);

    // The next save is a new one, and so are its steps.
    Outcome next = call("catalog_persist_snapshot", named_save("3f2c-b", "7"));
    ASSERT_TRUE(next.ok) << next.text;
    EXPECT_EQ(last_view(), "7");
    EXPECT_EQ(shown_last_view(next), "7");
}

TEST_F(SaveAppliedOnceTest, ASaveWithoutAnIdRunsItsStepsEachTimeAsBefore) {
    const std::string save = series_save_args("10", "6", "live", false, true, R"({"s":["watched+1"]})");
    ASSERT_TRUE(call("catalog_persist_snapshot", save).ok);
    ASSERT_TRUE(call("catalog_persist_snapshot", save).ok);
    EXPECT_EQ(last_view(), "7");
    // A named save after them is applied: no earlier save had its name.
    ASSERT_TRUE(call("catalog_persist_snapshot", named_save("x", "8")).ok);
    EXPECT_EQ(last_view(), "8");
}

TEST_F(SaveAppliedOnceTest, AnIdOfTheWrongShapeIsRefusedAndNothingIsWritten) {
    const std::string save = named_save("ok", "6");
    const std::string body = save.substr(save.find(",\"progressEdits\""));
    const std::vector<std::pair<std::string, std::string_view>> cases = {
        {R"("")", "expected a save id of 1 to 64 letters, digits, '-' or '_'"},
        {json::quote(std::string(65, 'a')), "expected a save id of 1 to 64 letters, digits, '-' or '_'"},
        {R"("a b")", "expected a save id of 1 to 64 letters, digits, '-' or '_'"},
        {R"("caf\u00e9")", "expected a save id of 1 to 64 letters, digits, '-' or '_'"},
        {"12", "invalid type"},
        {"null", "invalid type"},
    };
    for (const auto& [id, error] : cases) {
        SCOPED_TRACE(id);
        Outcome out = call("catalog_persist_snapshot", "{\"saveId\":" + id + body);
        ASSERT_FALSE(out.ok);
        EXPECT_NE(out.text.find("invalid args `saveId` for command `catalog_persist_snapshot`: " + std::string(error)),
                  std::string::npos)
            << out.text;
        EXPECT_EQ(last_view(), "5");
    }
    // The longest id is taken.
    ASSERT_TRUE(call("catalog_persist_snapshot", named_save(std::string(64, 'a'), "6")).ok);
    EXPECT_EQ(last_view(), "6");
}
