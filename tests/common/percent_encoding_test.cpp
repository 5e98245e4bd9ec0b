// Percent-encoding of URL parts: the strict and lenient decoders, and the
// component encoder, which must not stop at a NUL byte the way a C string
// does.

#include "common/percent_encoding.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace brivanta::percent {
namespace {

using namespace std::string_literals;

TEST(PercentEncoding, DecodesEscapesOnceStrictOrLenient) {
    struct Case {
        std::string text;
        std::optional<std::string> strict;
        std::string lenient;
    };
    // clang-format off
    const Case cases[] = {
        {"plain", "plain", "plain"},
        {"a%20b%2fc%2F", "a b/c/", "a b/c/"},
        {"%2541", "%41", "%41"},                          // one pass only
        {"%C3%A9", "\xC3\xA9", "\xC3\xA9"},               // bytes, not characters
        {"a%00b", "a\0b"s, "a\0b"s},
        {"100%", std::nullopt, "100%"},
        {"%4", std::nullopt, "%4"},
        {"%zz%41", std::nullopt, "%zzA"},
        {"%%41", std::nullopt, "%A"},
        {"+", "+", "+"},                                  // "+" is no space here
    };
    // clang-format on
    for (const Case& c : cases) {
        EXPECT_EQ(decode_strict(c.text), c.strict) << c.text;
        EXPECT_EQ(decode_lenient(c.text), c.lenient) << c.text;
    }
}

TEST(PercentEncoding, EncodesEveryByteButTheUnreservedOnes) {
    // clang-format off
    const std::pair<std::string, std::string> cases[] = {
        {"AZaz09-._~", "AZaz09-._~"},
        {"http://127.0.0.1:54321/callback", "http%3A%2F%2F127.0.0.1%3A54321%2Fcallback"},
        {"a b/c?d#\xC3\xA9+", "a%20b%2Fc%3Fd%23%C3%A9%2B"},
        {"dev\0ice"s, "dev%00ice"},                     // a NUL does not end the text
        {"\0\0"s, "%00%00"},
        {"", ""},
    };
    // clang-format on
    for (const auto& [text, encoded] : cases) {
        EXPECT_EQ(encode_component(text), encoded) << text;
        EXPECT_EQ(decode_strict(encoded), text) << encoded;
    }
}

TEST(PercentEncoding, EncodesAPathKeepingOnlyItsSlashes) {
    // What a "file:" URI of the catalog needs: no "?" or "#" of a folder name
    // may read as a parameter or a fragment.
    EXPECT_EQ(encode_path("/home/a b/c?d#\xC3\xA9/catalog.sqlite3"), "/home/a%20b/c%3Fd%23%C3%A9/catalog.sqlite3");
    EXPECT_EQ(encode_path("//x//"), "//x//");
}

}  // namespace
}  // namespace brivanta::percent
