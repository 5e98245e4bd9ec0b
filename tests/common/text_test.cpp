/*
 * Checks trimming, lower-casing and UTF-8 validation and repair on short byte strings, with most
 * weight on malformed or non-ASCII input.
 */
#include <gtest/gtest.h>

#include "common/text.hpp"

using namespace brivanta;

TEST(Text, TrimsUnicodeWhiteSpaceOnly) {
    struct Case {
        std::string_view in, out;
    };
    // U+0085 is the two bytes C2 85 and U+3000 is E3 80 80, so a bare 85 or a final E3 80 must not
    // be taken for white space.
    for (auto c : {Case{"  a b \t\r\n", "a b"}, Case{"\u00a0\u3000x\u2028\u0085", "x"}, Case{"\u200ax\u205f", "x"},
                   Case{"   ", ""}, Case{"", ""},
                   // Zero-width space and the byte-order mark are not white space.
                   Case{"\u200bx\ufeff", "\u200bx\ufeff"},
                   // A lone continuation byte or a cut sequence is kept.
                   Case{"\x85x\xe3\x80", "\x85x\xe3\x80"}, Case{"é ", "é"}}) {
        EXPECT_EQ(text::trim_unicode_space(c.in), c.out) << c.in;
    }
}

TEST(Text, LowerCasesAsciiLettersOnly) { EXPECT_EQ(text::ascii_lower("AbZ-É_9"), "abz-É_9"); }

TEST(Text, ChecksAndRepairsUtf8) {
    struct Case {
        std::string_view in;
        bool valid;
        std::string_view lossy;
    };
    // A sequence that is merely cut short becomes one replacement character, but bytes that can
    // never start or continue a valid one are replaced singly: F4 90 80 80 lies above U+10FFFF and
    // gives four. Valid text comes back unchanged. The literal is split after \xff because the hex
    // escape would swallow the "b".
    for (auto c : {Case{"plain é 日本 😀", true, "plain é 日本 😀"},
                   Case{"a\xff"
                        "b",
                        false,
                        "a\uFFFD"
                        "b"},
                   Case{"\xc0\xaf", false, "\uFFFD\uFFFD"},                               // overlong
                   Case{"\xed\xa0\x80", false, "\uFFFD\uFFFD\uFFFD"},                     // surrogate
                   Case{"\xe6\x97", false, "\uFFFD"},                                     // cut short: one replacement
                   Case{std::string_view("a\0b", 3), true, std::string_view("a\0b", 3)},  // NUL is U+0000
                   Case{"\xf4\x90\x80\x80", false, "\uFFFD\uFFFD\uFFFD\uFFFD"}}) {
        EXPECT_EQ(text::is_valid_utf8(c.in), c.valid) << c.in;
        EXPECT_EQ(text::lossy_utf8(c.in), c.lossy) << c.in;
    }
}
