// The dispatcher's argument rules, on a small table of test commands whose
// bodies echo what they read.

#include "commands/dispatcher.hpp"

#include <gtest/gtest.h>

#include "support/fake_app.hpp"

namespace brivanta::commands {
namespace {

// TRY leaves the function with the error when the value is missing or not a string, so reply_text
// sees only a string, which it turns into JSON: e-1 goes back with quotes around it.
Reply echo_event_id(CommandCall& call) {
    auto id = TRY(call.text("eventId"));
    return reply_text(id);
}

// An absent key and an explicit null both give an empty optional. The returned string is taken as
// JSON as it stands, so a number goes out bare while the word none has to bring its own escaped
// quotes.
Reply echo_max_items(CommandCall& call) {
    auto max = TRY(call.optional_integer("maxItems"));
    return max ? std::to_string(*max) : std::string("\"none\"");
}

// The order of the reads decides which error is reported: with {} the read of imageDataUrl fails
// first and crop is not looked at. With "d" and a list of two entries the reply is d/2.
Reply two_arguments(CommandCall& call) {
    auto url = TRY(call.text("imageDataUrl"));
    auto ids = TRY(call.text_list("crop"));
    return reply_text(url + "/" + std::to_string(ids.size()));
}

Reply no_arguments(CommandCall&) { return reply_null(); }

// The argument's value is dropped; reading it lets this one body fail in two ways, through its
// arguments or with its own message. The quotes and line break in the message make JSON escaping
// visible in the answer.
Reply failing_body(CommandCall& call) {
    TRY(call.text("eventId"));
    return fail("cannot do it: \"quoted\"\nsecond line");
}

// Built on the first call and shared from then on. failing_body is registered under two names that
// differ only in their Rejection value, so a difference between their answers comes from that
// setting.
const CommandTable& test_table() {
    static const CommandTable table = [] {
        CommandTable t;
        t.add("notifications_mark_attended", echo_event_id, Rejection::plain, Access::reads);
        t.add("sync_process_outbox", echo_max_items, Rejection::plain, Access::reads);
        t.add("wallpaper_store_cropped_image_data_url", two_arguments, Rejection::plain, Access::reads);
        t.add("catalog_load_snapshot", no_arguments, Rejection::plain, Access::reads);
        t.add("failing_command", failing_body, Rejection::plain, Access::reads);
        t.add("traced_command", failing_body, Rejection::with_trace, Access::reads);
        return t;
    }();
    return table;
}

struct Case {
    const char* name;
    const char* args;
    bool ok;
    std::string answer;  // the JSON the page receives
};

class DispatcherTest : public ::testing::TestWithParam<Case> {};

// An unknown command gives an empty optional, so has_value must be asserted before the answer is
// dereferenced. The JSON is compared as exact text, escapes included.
TEST_P(DispatcherTest, AnswersAsThePageSeesIt) {
    const Case& c = GetParam();
    testing::FakeApp app;
    auto answer = dispatch_command(test_table(), c.name, c.args, app);
    ASSERT_TRUE(answer.has_value()) << c.name;
    EXPECT_EQ(answer->ok, c.ok) << c.args;
    EXPECT_EQ(answer->json, c.answer) << c.args;
}

// The integer rows mark the edges of i64: -9223372036854775808 is accepted, while
// 9223372036854775808, one above the maximum, is an invalid value and not an invalid type. A
// fraction such as 1.5 is refused, not rounded, and keys a command does not read cause no error.
INSTANTIATE_TEST_SUITE_P(
    ArgumentRules, DispatcherTest,
    ::testing::Values(
        Case{"catalog_load_snapshot", "{}", true, "null"},
        Case{"catalog_load_snapshot", R"({"extra":1,"more":[true]})", true, "null"},
        // Injected arguments are never read from the page's object.
        Case{"catalog_load_snapshot", R"({"app":1,"appHandle":"x","serverState":null})", true, "null"},
        Case{"notifications_mark_attended", R"({"eventId":"e-1"})", true, R"("e-1")"},
        Case{
            "notifications_mark_attended", "{}", false,
            R"("invalid args `eventId` for command `notifications_mark_attended`: command notifications_mark_attended missing required key eventId")"},
        Case{
            "notifications_mark_attended", R"({"eventId":5})", false,
            R"("invalid args `eventId` for command `notifications_mark_attended`: invalid type: integer `5`, expected a string")"},
        // Anything but an object counts as no arguments.
        Case{
            "notifications_mark_attended", "[\"e-1\"]", false,
            R"("invalid args `eventId` for command `notifications_mark_attended`: command notifications_mark_attended missing required key eventId")"},
        Case{"sync_process_outbox", "{}", true, R"("none")"},
        Case{"sync_process_outbox", R"({"maxItems":null})", true, R"("none")"},
        Case{"sync_process_outbox", R"({"maxItems":3})", true, "3"},
        Case{"sync_process_outbox", R"({"maxItems":-9223372036854775808})", true, "-9223372036854775808"},
        Case{
            "sync_process_outbox", R"({"maxItems":"3"})", false,
            R"("invalid args `maxItems` for command `sync_process_outbox`: invalid type: string \"3\", expected i64")"},
        Case{
            "sync_process_outbox", R"({"maxItems":1.5})", false,
            R"("invalid args `maxItems` for command `sync_process_outbox`: invalid type: floating point `1.5`, expected i64")"},
        Case{
            "sync_process_outbox", R"({"maxItems":9223372036854775808})", false,
            R"("invalid args `maxItems` for command `sync_process_outbox`: invalid value: integer `9223372036854775808`, expected i64")"},
        // The first failing argument is the one reported.
        Case{
            "wallpaper_store_cropped_image_data_url", "{}", false,
            R"("invalid args `imageDataUrl` for command `wallpaper_store_cropped_image_data_url`: command wallpaper_store_cropped_image_data_url missing required key imageDataUrl")"},
        Case{"wallpaper_store_cropped_image_data_url", R"({"imageDataUrl":"d","crop":["a","b"]})", true, R"("d/2")"},
        // A body's own failure goes back unchanged, never as "invalid args".
        Case{"failing_command", R"({"eventId":"x"})", false, R"("cannot do it: \"quoted\"\nsecond line")"}));

TEST(DispatcherRejection, ATracedCommandWrapsItsBodysFailureButNotItsArguments) {
    testing::FakeApp app;
    auto failed = dispatch_command(test_table(), "traced_command", R"({"eventId":"x"})", app);
    ASSERT_TRUE(failed && !failed->ok);
    // Parsing undoes the JSON escaping, so the head can be written with real quotes and line
    // breaks.
    std::string text = json::parse(failed->json)->as_string();
    const std::string head = "traced_command failed: cannot do it: \"quoted\"\nsecond line\n\nStack backtrace:\n";
    EXPECT_TRUE(text.starts_with(head)) << text;
    EXPECT_GT(text.size(), head.size() + 20) << "the trace has frames";

    // The same body now stops at its argument. The whole text is compared, which shows that
    // neither the "failed:" prefix nor a backtrace is added.
    auto missing = dispatch_command(test_table(), "traced_command", "{}", app);
    ASSERT_TRUE(missing && !missing->ok);
    EXPECT_EQ(
        json::parse(missing->json)->as_string(),
        "invalid args `eventId` for command `traced_command`: command traced_command missing required key eventId");
}

// Names are compared byte for byte: another case, a trailing blank, a prefix, a longer name and
// the empty name all give an empty optional, not a failed answer.
TEST(DispatcherMatching, OnlyTheExactNameMatches) {
    testing::FakeApp app;
    for (const char* name : {"Catalog_load_snapshot", "catalog_load_snapshot ", "catalog_load", "CATALOG_LOAD_SNAPSHOT",
                             "catalog_load_snapshotx", ""})
        EXPECT_FALSE(dispatch_command(test_table(), name, "{}", app).has_value()) << '"' << name << '"';
    EXPECT_TRUE(dispatch_command(test_table(), "catalog_load_snapshot", "{}", app).has_value());
}

}  // namespace
}  // namespace brivanta::commands
