// Where the page's calls go: facility operations, the capability refusal, the
// command table and the "not found" answer.

#include "platform/call_router.hpp"

#include <gtest/gtest.h>

#include "common/json.hpp"
#include "support/fake_app.hpp"

namespace brivanta::platform {
namespace {

class RecordingFacilities : public Facilities {
public:
    std::int64_t listen(std::string_view event, std::int64_t handler) override {
        listened.emplace_back(std::string(event), handler);
        return 40 + static_cast<std::int64_t>(listened.size());
    }
    void unlisten(std::string_view event, std::int64_t event_id) override {
        unlistened.emplace_back(std::string(event), event_id);
    }
    std::optional<bool> notification_permission_granted() override { return true; }
    bool request_notification_permission() override { return true; }
    Status notify(std::string_view title, std::string_view body) override {
        notified.emplace_back(std::string(title), std::string(body));
        return {};
    }
    Status open_url(std::string_view url) override {
        opened.emplace_back(url);
        return {};
    }

    std::vector<std::pair<std::string, std::int64_t>> listened;
    std::vector<std::pair<std::string, std::int64_t>> unlistened;
    std::vector<std::pair<std::string, std::string>> notified;
    std::vector<std::string> opened;
};

commands::Reply known_command(commands::CommandCall&) { return commands::reply_text("ran"); }

class CallRouterTest : public ::testing::Test {
protected:
    commands::Answer call(std::string_view name, std::string_view args) {
        return route_call(table, name, args, app, facilities);
    }
    void SetUp() override {
        table.add("catalog_debug_info", known_command, commands::Rejection::plain, commands::Access::reads);
    }

    commands::CommandTable table;
    testing::FakeApp app;
    RecordingFacilities facilities;
};

TEST_F(CallRouterTest, CommandsAndUnknownNames) {
    auto ran = call("catalog_debug_info", "{}");
    EXPECT_TRUE(ran.ok);
    EXPECT_EQ(ran.json, R"("ran")");
    auto unknown = call("catalog_debug_infox", "{}");
    EXPECT_FALSE(unknown.ok);
    EXPECT_EQ(unknown.json, R"("Command catalog_debug_infox not found")");
}

TEST_F(CallRouterTest, FacilityOperationsOutsideTheCapabilityAreRefused) {
    for (const char* name : {"plugin:window|title", "plugin:opener|reveal_item_in_dir", "plugin:event|emit",
                             "plugin:deep-link|get_current", "plugin:notification", "plugin:fs|read_file", "plugin:|",
                             "plugin:opener|open_url2"}) {
        auto answer = call(name, "{}");
        EXPECT_FALSE(answer.ok) << name;
        EXPECT_EQ(answer.json, "\"Command " + std::string(name) + " not allowed by ACL\"") << name;
    }
}

TEST_F(CallRouterTest, EventListenAndUnlisten) {
    auto listened =
        call("plugin:event|listen", R"({"event":"auth://session-ready","target":{"kind":"Any"},"handler":7})");
    EXPECT_TRUE(listened.ok);
    EXPECT_EQ(listened.json, "41");
    ASSERT_EQ(facilities.listened.size(), 1u);
    EXPECT_EQ(facilities.listened[0], std::make_pair(std::string("auth://session-ready"), std::int64_t{7}));

    auto unlistened = call("plugin:event|unlisten", R"({"event":"auth://session-ready","eventId":41})");
    EXPECT_TRUE(unlistened.ok);
    EXPECT_EQ(unlistened.json, "null");
    ASSERT_EQ(facilities.unlistened.size(), 1u);

    auto missing = call("plugin:event|listen", R"({"event":"x"})");
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.json,
              R"("invalid args `handler` for command `listen`: command listen missing required key handler")");
}

TEST_F(CallRouterTest, Notifications) {
    EXPECT_EQ(call("plugin:notification|is_permission_granted", "{}").json, "true");
    EXPECT_EQ(call("plugin:notification|request_permission", "{}").json, R"("granted")");
    auto shown = call("plugin:notification|notify", R"({"options":{"title":"Anime reminder","body":"X is pending"}})");
    EXPECT_TRUE(shown.ok);
    ASSERT_EQ(facilities.notified.size(), 1u);
    EXPECT_EQ(facilities.notified[0].second, "X is pending");
    EXPECT_FALSE(call("plugin:notification|notify", R"({"options":{"body":"no title"}})").ok);
}

TEST_F(CallRouterTest, OpenerOpensOnlyWebMailAndPhoneUrls) {
    // The URL launched is the one checked; "" marks a refusal.
    const std::pair<const char*, const char*> cases[] = {
        {"https://example.com/anime?id=1", "https://example.com/anime?id=1"},
        {"http://example.com", "http://example.com"},
        {"HTTPS://EXAMPLE.COM/", "https://EXAMPLE.COM/"},
        {"mailto:someone@example.com", "mailto:someone@example.com"},
        {"tel:+34123456789", "tel:+34123456789"},
        {"ftp://example.com/file", ""},
        {"file:///etc/passwd", ""},
        {"javascript:alert(1)", ""},
        {"/home/user/.config/brivanta", ""},
        {"https://", ""},
        {"", ""},
        // Texts a lenient reading would clean into something else.
        {" https://example.com", ""},
        {"https://example.com\n", ""},
        {"https:/\\\\example.com", ""},
        {"https:/..//x", ""},
        {"mailto:/..//x", ""},
        {"https:///etc/passwd", ""},
        {"https:example.com", ""},
        {"mailto://example.com", ""},
        {"tel:", ""},
        // Escapes keep their meaning: an escaped delimiter stays data, an
        // escaped slash never becomes a path step (hex digits may change case).
        {"https://x/search?q=a%26b%3Dc", "https://x/search?q=a%26b%3Dc"},
        {"https://x/..%2f..%2fetc", "https://x/..%2F..%2Fetc"},
        {"https://x/a%3Fb?c=%23d#e%20f", "https://x/a%3Fb?c=%23d#e%20f"},
        {"https://x/caf%C3%A9?q=%E9", "https://x/caf%C3%A9?q=%E9"},
        {"https://user:pa%3Ass@x/", "https://user:pa%3Ass@x/"},
        {"mailto:a%40b@example.com?subject=a%26b", "mailto:a%40b@example.com?subject=a%26b"},
        {"tel:+1%20555", "tel:+1%20555"},
        {"https://x/%zz", ""},
        // A host is read decoded: an escaped control character or blank in
        // it would be launched as itself.
        {"https://@a%1a:/F", ""},
        {"https://a%20b/", ""},
        // ... and so would an escaped delimiter: "a%3aUTF-8" would be written
        // back as host "a" with port "UTF-8", "x%2fy" as host "x" and a path.
        {"https://@a%3aUTF-8", ""},
        {"https://x%2fy/", ""},
        // Characters outside RFC 3986's set, which GLib reads one way and a
        // browser another: a backslash is a path step to a browser, so the
        // first is good.com to it and evil.com to GLib; the escaped one is
        // decoded in the host and launched as itself. The rest, raw or
        // escaped in the host, are refused alike.
        {"https://good.com\\@evil.com/", ""},
        {"https://evil.com%5C.good.com/", ""},
        {"https://evil.com%5c.good.com/", ""},
        {"https://x/a\\b", ""},
        {"https://x/a^b", ""},
        {"https://x/{a}", ""},
        {"https://x/a|b", ""},
        {"https://x/?q=\"a\"", ""},
        {"https://x/<a>", ""},
        {"https://x/`a`", ""},
        {"https://x/caf\u00e9", ""},
        {"https://caf\u00e9.com/", ""},
        // An escaped name in the host is written back as its ASCII form,
        // which a browser reads as the same host.
        {"https://caf%C3%A9.com/", "https://xn--caf-dma.com/"},
        {"https://a%7Cb.com/", ""},
        {"https://a%5Eb.com/", ""},
        {"https://a%60b.com/", ""},
        {"https://a%22b.com/", ""},
        {"https://a%3Cb%3E.com/", ""},
        {"https://a%7Bb%7D.com/", ""},
        {"https://x/%5C%5E%7B%7D%7C%22%3C%3E%60", "https://x/%5C%5E%7B%7D%7C%22%3C%3E%60"},
    };
    std::vector<std::string> expected;
    for (const auto& [url, launched] : cases) {
        auto answer = call("plugin:opener|open_url", R"({"url":)" + json::quote(url) + "}");
        EXPECT_EQ(answer.ok, *launched != 0) << url;
        if (*launched)
            expected.emplace_back(launched);
        else
            EXPECT_TRUE(answer.json.starts_with("\"Not allowed to open url ")) << url << " " << answer.json;
    }
    EXPECT_EQ(facilities.opened, expected);
}

}  // namespace
}  // namespace brivanta::platform
