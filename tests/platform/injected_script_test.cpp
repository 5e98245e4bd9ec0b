// The injected script: every marker is filled in from the one value
// this side holds, and no script is made when the system's random source
// cannot give a token (a guessable one would let any frame call).

#include "platform/injected_script.hpp"

#include <gtest/gtest.h>

namespace brivanta::platform {
namespace {

// __CHANNEL_TOKEN__ and __PART_CALL__ each stand here twice, so a fill that stops at the first
// match leaves a marker behind and fails the exact comparison below.
constexpr std::string_view script_template =
    "const token = __CHANNEL_TOKEN__; const large = __LARGE_PAYLOAD__; const part = __PART_CALL__;\n"
    "post({ name: __PART_CALL__, token: __CHANNEL_TOKEN__ }); const queues = __CALL_QUEUES__;\n"
    "const writes = __WRITE_CALLS__;\n"
    "if (!__LINK_CLICK_RULE__) return;";

TEST(InjectedScript, FillsEveryMarkerWithTheSharedValuesAndAFreshToken) {
    auto made =
        make_injected_script(script_template, {.link_click_rule = false,
                                               .large_payload_bytes = 65536,
                                               .part_call = "__answer_part",
                                               .call_queues = {{"auth_get_me", "account"}, {"a\"b", "outside_host"}},
                                               .write_calls = {"save_preferences", "catalog_persist_snapshot"}});
    ASSERT_TRUE(made);
    EXPECT_EQ(made->token.size(), 32u);
    // The token is expected between single quotes exactly as returned, so it must hold no
    // character that would need escaping there.
    const std::string quoted = "'" + made->token + "'";
    // Numbers and booleans go in bare: 65536 stays a number and the rule gives "!false", where a
    // quoted "false" would be truthy in the page.
    EXPECT_EQ(made->source, "const token = " + quoted +
                                "; const large = 65536; const part = '__answer_part';\n"
                                "post({ name: '__answer_part', token: " +
                                quoted +
                                " }); const queues = {\"auth_get_me\":\"account\",\"a\\\"b\":\"outside_host\"};\n"
                                "const writes = [\"save_preferences\",\"catalog_persist_snapshot\"];\n"
                                "if (!false) return;");
    // Only the token matters in this second call, so the fields left out keep their defaults.
    auto again = make_injected_script(script_template, {.large_payload_bytes = 1, .part_call = "p"});
    ASSERT_TRUE(again);
    EXPECT_NE(again->token, made->token);
}

TEST(InjectedScript, RefusesToMakeTheScriptWhenTheRandomSourceFails) {
    // The last argument takes the place of the random source and fails at once, without touching
    // the system's.
    auto made = make_injected_script(script_template, {.large_payload_bytes = 65536, .part_call = "__answer_part"},
                                     [] { return Result<std::string>(fail("cannot draw random bytes: error:1")); });
    ASSERT_FALSE(made);
    // The source's own error is kept after the prefix, so the cause still reaches the caller.
    EXPECT_EQ(made.error(), "no token can be made for the page bridge: cannot draw random bytes: error:1");
}

}  // namespace
}  // namespace brivanta::platform
