// The page's word that writes wait, as the back end reads it: exactly
// {"waiting": bool, "reason"?: text}, a short message, anything else refused.

#include "platform/writes_waiting.hpp"

#include <gtest/gtest.h>

#include <string>

namespace brivanta::platform {
namespace {

TEST(WritesWaiting, ReadsOnlyTheShortMessageItExpects) {
    struct Case {
        const char* label;
        std::string args;
        bool ok;
        bool waiting;
        std::string reason;
    };
    // The whole message comes to 229 bytes with this reason, far below the 1116 of the oversized
    // case, so the two cases aim at different limits.
    const std::string long_reason(201, 'x');
    // Refused rows leave waiting and reason at false and "", which the loop does not compare. The
    // last row is valid JSON followed by blanks, so its size is the one thing left to refuse.
    const Case cases[] = {
        {"waiting with a reason", R"({"waiting":true,"reason":"Hay cambios sin guardar"})", true, true,
         "Hay cambios sin guardar"},
        {"waiting without a reason", R"({"waiting":true})", true, true, "Changes in brivanta are not saved yet"},
        {"nothing waits", R"({"waiting":false})", true, false, "Changes in brivanta are not saved yet"},
        {"no waiting", R"({"reason":"x"})", false, false, ""},
        {"waiting not a boolean", R"({"waiting":1})", false, false, ""},
        {"an unknown key", R"({"waiting":true,"cookie":7})", false, false, ""},
        {"an empty reason", R"({"waiting":true,"reason":""})", false, false, ""},
        {"a reason too long", R"({"waiting":true,"reason":")" + long_reason + "\"}", false, false, ""},
        {"not an object", "[true]", false, false, ""},
        {"not JSON", "{waiting:true}", false, false, ""},
        {"larger than a short message", R"({"waiting":true})" + std::string(1100, ' '), false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto read = read_writes_waiting(c.args);
        // Once this holds, an empty `read` means a row that expects a refusal. The message is
        // taken from error() only when there is no value, since a successful result has no error
        // to give.
        ASSERT_EQ(read.has_value(), c.ok) << (read ? "" : read.error().message());
        if (!read) {
            EXPECT_TRUE(read.error().message().starts_with("writes_waiting: ")) << read.error().message();
            continue;
        }
        EXPECT_EQ(read->waiting, c.waiting);
        EXPECT_EQ(read->reason, c.reason);
    }
}

}  // namespace
}  // namespace brivanta::platform
