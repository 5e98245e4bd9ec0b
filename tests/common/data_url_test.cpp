/*
 * Checks the path from data URL text to image bytes and back. split_data_url only takes the text
 * apart, parse_image_data_url adds the rules for pictures and decodes the payload, and
 * data_url_text builds a URL that both must read again. The tables pin exact parts and exact error
 * texts, so a change of wording or of the order of checks shows up here.
 */
#include <gtest/gtest.h>

#include "common/data_url.hpp"
#include "common/json.hpp"

using namespace brivanta;

TEST(DataUrl, SplitsHeaderAndPayload) {
    struct Case {
        const char* text;
        bool splits;
        const char* media_type;
        bool base64;
        const char* payload;
    };
    // Where the marker is written BASE64 it is not recognised but stays in the media type,
    // lower-cased with the rest. The type then ends in ";base64" while the flag is false, so the
    // flag is what tells how the payload is coded.
    for (auto c : {
             Case{"data:image/png;base64,iVBO", true, "image/png", true, "iVBO"},
             Case{" \n data:IMAGE/PNG;base64,iVBO\t ", true, "image/png", true, "iVBO"},  // trimmed, type lower-cased
             Case{"data: image/png ;base64,AA,BB", true, "image/png", true, "AA,BB"},     // first comma splits
             Case{"data:image/svg+xml,<svg/>", true, "image/svg+xml", false, "<svg/>"},
             Case{"data:image/png;BASE64,AA==", true, "image/png;base64", false, "AA=="},  // marker case is exact
             Case{"data:image/png;charset=x;base64,AA==", true, "image/png;charset=x", true, "AA=="},
             Case{"data:;base64,", true, "", true, ""},
             Case{"DATA:image/png;base64,AA==", false, "", false, ""},  // scheme case is exact
             Case{"data:image/png;base64", false, "", false, ""},
             Case{"https://example.org/a.png", false, "", false, ""},
             Case{"", false, "", false, ""},
         }) {
        auto url = split_data_url(c.text);
        ASSERT_EQ(url.has_value(), c.splits) << c.text;
        // A refused text has no parts to compare.
        if (!url) continue;
        EXPECT_EQ(url->media_type, c.media_type) << c.text;
        EXPECT_EQ(url->base64, c.base64) << c.text;
        EXPECT_EQ(url->payload, c.payload) << c.text;
    }
}

TEST(DataUrl, ImageDataUrlRefusalsComeInOrderWithTheirTexts) {
    struct Case {
        const char* text;
        const char* error;
    };
    // Some rows break two rules, which fixes the order of the checks: "data:text/plain,AA==" is
    // neither Base64 nor an image, and the missing Base64 marker is the one reported. The payload
    // is decoded last, under the strict rules, so a line break inside it is an error although
    // blanks around the whole URL are not.
    for (auto c : {
             Case{"", "image payload must be a data url"},
             Case{"  dat", "image payload must be a data url"},
             Case{"DATA:image/png;base64,AA==", "image payload must be a data url"},
             Case{"data:image/png;base64", "invalid image data url payload"},
             Case{"data:text/plain,AA==", "image data url must be base64 encoded"},
             Case{"data:image/png;BASE64,AA==", "image data url must be base64 encoded"},
             Case{"data:text/plain;base64,AA==", "image data url must use an image mime type"},
             Case{"data:image;base64,AA==", "image data url must use an image mime type"},
             Case{"data:image/png;base64,AA", "cannot decode image data url: invalid input length 2"},
             Case{"data:image/png;base64,AA\n==", "cannot decode image data url: invalid byte 10 at offset 2"},
         }) {
        auto bytes = parse_image_data_url(c.text);
        ASSERT_FALSE(bytes) << c.text;
        EXPECT_EQ(bytes.error(), c.error) << c.text;
    }
}

TEST(DataUrl, ImageDataUrlAcceptsBlanksAroundAndAnyImageType) {
    auto bytes = parse_image_data_url("\r\n  data: Image/X-Anything ;base64,aGk=\n");
    ASSERT_TRUE(bytes) << bytes.error();
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "hi");
    // An empty payload is a success with zero bytes, not an error; a caller that needs a picture
    // has to find that out when decoding it.
    auto empty = parse_image_data_url("data:image/png;base64,");
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_TRUE(empty->empty());
}

// The data URL made from a picture's bytes reads back, through the data URL
// rules, as the same bytes: every byte value, and lengths that leave each
// Base64 remainder; a type that is not "type/subtype" of token characters
// makes none.
TEST(DataUrl, TextMadeFromBytesReadsBackAsTheSameBytes) {
    // The lengths leave remainders 0, 1, 2, 0, 1, 2 when divided by 3, and from 256 bytes on the
    // step of 7 has produced each byte value.
    for (std::size_t length : {0u, 1u, 2u, 3u, 256u, 257u}) {
        Bytes bytes(length);
        for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
        auto text = data_url_text("image/svg+xml", bytes);
        ASSERT_TRUE(text) << length;
        const auto url = split_data_url(*text);
        ASSERT_TRUE(url);
        EXPECT_EQ(url->media_type, "image/svg+xml");
        auto decoded = parse_image_data_url(*text);
        ASSERT_TRUE(decoded) << decoded.error();
        EXPECT_EQ(*decoded, bytes) << length;
    }
    // Parameters are refused here although split_data_url accepts them when reading. The quote,
    // line break and backslash are not token characters. Both functions are asked, so the writer
    // and the check cannot drift apart.
    for (const char* type : {"", "image", "image/", "/png", "image/png; charset=x", "image/p\"ng", "image/png\n",
                             "image/png/x", "image/pn\\g"}) {
        EXPECT_FALSE(data_url_text(type, Bytes{1, 2, 3})) << type;
        EXPECT_FALSE(is_media_type(type)) << type;
    }
}
