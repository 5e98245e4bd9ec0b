/*
 * Checks Base64 encoding and decoding in the standard and the URL-safe alphabet. Fixed vectors pin
 * the text for each padding length, a growing buffer proves that both pairs of functions undo each
 * other, and tables of malformed text pin what the decoders refuse. The standard decoder's error
 * texts are compared in full, the URL-safe decoder's only as a refusal.
 */
#include <gtest/gtest.h>

#include "common/base64.hpp"

using namespace brivanta;

namespace {
std::string text_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }
}  // namespace

TEST(Base64, EncodesTheRfc4648VectorsInBothAlphabets) {
    struct Case {
        const char* plain;
        const char* standard;
        const char* url;
    };
    // The last row covers the two symbols in which the alphabets differ: the bits of fb ff bf
    // split into the six-bit values 62, 63, 62, 63.
    for (auto c : {Case{"", "", ""}, Case{"f", "Zg==", "Zg"}, Case{"fo", "Zm8=", "Zm8"}, Case{"foo", "Zm9v", "Zm9v"},
                   Case{"foob", "Zm9vYg==", "Zm9vYg"}, Case{"fooba", "Zm9vYmE=", "Zm9vYmE"},
                   Case{"foobar", "Zm9vYmFy", "Zm9vYmFy"}, Case{"\xfb\xff\xbf", "+/+/", "-_-_"}}) {
        EXPECT_EQ(base64::encode(std::string_view(c.plain)), c.standard);
        EXPECT_EQ(base64::encode_url(std::string_view(c.plain)), c.url);
        auto standard = base64::decode(c.standard);
        ASSERT_TRUE(standard) << c.standard << ": " << standard.error();
        EXPECT_EQ(text_of(*standard), c.plain);
        auto url = base64::decode_url(c.url);
        ASSERT_TRUE(url) << c.url << ": " << url.error();
        EXPECT_EQ(text_of(*url), c.plain);
    }
}

TEST(Base64, RoundTripsEveryByteValueAndLength) {
    Bytes bytes;
    // The check comes before the push, so lengths 0 to 299 are covered. Steps of 7, being odd,
    // pass through all 256 byte values.
    for (int i = 0; i < 300; ++i) {
        EXPECT_EQ(*base64::decode(base64::encode(bytes)), bytes);
        EXPECT_EQ(*base64::decode_url(base64::encode_url(bytes)), bytes);
        bytes.push_back(static_cast<std::uint8_t>(i * 7 + 3));
    }
}

TEST(Base64, StandardDecodingIsStrict) {
    struct Case {
        const char* text;
        const char* error;
    };
    // A foreign byte is reported ahead of a bad length: " Zm9v" has five characters, yet the error
    // names byte 32. In "Zh==" the h stands for 33, binary 100001, whose low four bits belong to
    // no byte and must be zero.
    for (auto c : {
             Case{"Zg", "invalid input length 2"},   // padding missing
             Case{"Zg=", "invalid input length 3"},  // padding short
             Case{"Zm8==", "invalid input length 5"},
             Case{"Zm9v====", "invalid padding"},              // padding beyond what is needed
             Case{"Zm8=Zm8=", "invalid byte 61 at offset 3"},  // padding inside
             Case{"Zh==", "invalid last symbol 104 at offset 1: its spare bits are not zero"},
             Case{"Zm9=", "invalid last symbol 57 at offset 2: its spare bits are not zero"},
             Case{"Z===", "invalid padding"},
             Case{"Zm9v\nYg==", "invalid byte 10 at offset 4"},  // line break
             Case{" Zm9v", "invalid byte 32 at offset 0"},       // blank
             Case{"Zm9v-_==", "invalid byte 45 at offset 4"},    // URL-safe alphabet
             Case{"Zm9vYg\r\n", "invalid byte 13 at offset 6"},
         }) {
        auto decoded = base64::decode(c.text);
        ASSERT_FALSE(decoded) << c.text;
        EXPECT_EQ(decoded.error(), c.error) << c.text;
    }
}

TEST(Base64, UrlSafeDecodingRefusesPaddingAndTheStandardAlphabet) {
    // "Z" and "Zm9vY" leave a single symbol over, six bits, too few for a byte.
    for (const char* text : {"Zg==", "Zm8=", "+/+/", "Z", "Zm9vY", "Zh", "Zm9 v"}) {
        EXPECT_FALSE(base64::decode_url(text)) << text;
    }
}
