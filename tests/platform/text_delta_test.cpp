// The difference of a large text from the last one: counts in UTF-16 code
// units (the page's), cuts on character boundaries, and a rebuild that gives
// back exactly the new text.

#include "platform/text_delta.hpp"

#include <gtest/gtest.h>

#include <string>

namespace brivanta::platform {
namespace {

struct DeltaCase {
    const char* label;
    std::string base;
    std::string text;
    std::size_t front;  // expected, in code units
    std::size_t back;
    std::string middle;
};

TEST(TextDelta, DiffersOnlyWhereTheTextChangedAndRebuildsIt) {
    const std::string long_ascii(100000, 'a');
    const DeltaCase cases[] = {
        {"one digit", R"({"cap":"5","x":1})", R"({"cap":"6","x":1})", 8, 8, "6"},
        {"same text", "abc", "abc", 3, 0, ""},
        {"grown at the end", "abc", "abcdef", 3, 0, "def"},
        {"shrunk at the front", "xyzabc", "abc", 0, 3, ""},
        {"from nothing", "", "abc", 0, 0, "abc"},
        {"to nothing", "abc", "", 0, 0, ""},
        // "é" is two bytes and one code unit; the cut goes before it, not
        // between its bytes ("é" and "è" share their first byte).
        {"accented letter", "Pel\u00e9cula", "Pel\u00e8cula", 3, 4, "\u00e8"},
        // A character outside the basic plane is four bytes and two code
        // units (a surrogate pair); one that shares three bytes with the old
        // one is still replaced whole.
        {"surrogate pair", "a\U0001F600b", "a\U0001F601b", 1, 1, "\U0001F601"},
        {"text after a pair", "\U0001F600x\u65e5\u672c", "\U0001F600y\u65e5\u672c", 2, 2, "y"},
        {"long run", long_ascii + "1" + long_ascii, long_ascii + "22" + long_ascii, 100000, 100000, "22"},
        // Long texts are compared a block of 4096 bytes at a time.
        {"change on a block's edge", std::string(4096, 'a') + "1" + std::string(8192, 'b'),
         std::string(4096, 'a') + "2" + std::string(8192, 'b'), 4096, 8192, "2"},
        {"change a byte before it", std::string(4095, 'a') + "1x" + std::string(8191, 'b'),
         std::string(4095, 'a') + "2x" + std::string(8191, 'b'), 4095, 8192, "2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const TextDelta delta = text_delta(c.base, c.text);
        EXPECT_EQ(delta.kept_front, c.front);
        EXPECT_EQ(delta.kept_back, c.back);
        EXPECT_EQ(delta.middle, c.middle);
        auto rebuilt = apply_text_delta(c.base, delta.kept_front, delta.kept_back, delta.middle);
        ASSERT_TRUE(rebuilt) << rebuilt.error();
        EXPECT_EQ(*rebuilt, c.text);
    }
}

TEST(TextDelta, RefusesCountsThatDoNotFitTheText) {
    const std::string base = "ab\U0001F600cd";  // 6 code units, 8 bytes
    struct Bad {
        const char* label;
        std::size_t front;
        std::size_t back;
    } bad[] = {
        {"front past the end", 7, 0},         {"back past the start", 0, 7},         {"front and back overlap", 4, 3},
        {"front ends inside the pair", 3, 0}, {"back starts inside the pair", 0, 3},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.label);
        EXPECT_FALSE(apply_text_delta(base, b.front, b.back, "x"));
    }
    auto whole = apply_text_delta(base, 4, 2, "-");
    ASSERT_TRUE(whole);
    EXPECT_EQ(*whole, "ab\U0001F600-cd");
}

}  // namespace
}  // namespace brivanta::platform
