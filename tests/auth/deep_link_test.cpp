// The payload rules of the deep-link event.

#include "auth/deep_link.hpp"
#include "auth/loopback_server.hpp"

#include <gtest/gtest.h>

#include "support/fake_app.hpp"

namespace brivanta::auth {
namespace {

using Urls = std::optional<std::vector<std::string>>;

TEST(DeepLinkPayload, ArraysOfAbsoluteUrlsOnly) {
    // An empty array is a valid payload and gives an empty list, which differs from nullopt for a
    // rejected one. White space may follow the array, other text may not. In the serialised form
    // scheme and host are lower case, the default port 443 is gone, "/a/../b" becomes "/b", and an
    // https URL without a path gains a slash.
    const std::pair<const char*, Urls> cases[] = {
        {"[]", std::vector<std::string>{}},
        {"[] \n", std::vector<std::string>{}},
        {R"(["brivanta://auth/callback?code=a&pkce_id=b"])",
         std::vector<std::string>{"brivanta://auth/callback?code=a&pkce_id=b"}},
        {R"(["brivanta://one","https://example.com"])",
         std::vector<std::string>{"brivanta://one", "https://example.com/"}},
        // The serialised form is handed on.
        {R"(["BRIVANTA://auth/callback?x=a b"])", std::vector<std::string>{"brivanta://auth/callback?x=a%20b"}},
        {R"(["HTTPS://Example.COM:443/a/../b"])", std::vector<std::string>{"https://example.com/b"}},
        // One bad element drops the whole payload.
        {R"(["brivanta://one","not a url"])", std::nullopt},
        {R"(["brivanta://one",5])", std::nullopt},
        {R"(["/relative/path"])", std::nullopt},
        {R"("brivanta://auth/callback")", std::nullopt},
        {R"({"url":"brivanta://x"})", std::nullopt},
        {R"(["brivanta://one"] x)", std::nullopt},
        {"not json", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [payload, expected] : cases) EXPECT_EQ(parse_deep_link_payload(payload), expected) << payload;
}

// Covers only the wiring: the listener must be registered under the exact event name and must cope
// with any payload. No sign-in is pending in the slot, so even the valid URL has nothing to
// complete.
TEST(DeepLinkPayload, ListenerIsSubscribedToTheDeepLinkEvent) {
    testing::FakeApp app;
    CallbackServerSlot sign_in;
    register_deep_link_listener(app, sign_in);
    EXPECT_EQ(app.listeners.count("deep-link://new-url"), 1u);
    // Valid and invalid payloads both pass without a word back to anyone.
    app.emit_raw("deep-link://new-url", R"(["brivanta://auth/callback?code=x"])").value();
    app.emit_raw("deep-link://new-url", "garbage").value();
    // These are the two events emitted here, so the listener has added none of its own, not even
    // an error for the garbage.
    EXPECT_EQ(app.events.size(), 2u);
}

}  // namespace
}  // namespace brivanta::auth
