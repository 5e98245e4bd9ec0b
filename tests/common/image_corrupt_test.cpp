#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <tuple>

#include "common/images/decode.hpp"

using namespace brivanta;
using namespace brivanta::images;

// Pictures come from outside: every decoder must answer a damaged file with
// an error or a picture of the size its header gives, never read or write out
// of bounds (the sanitizer build checks that). Each fixture is damaged in a
// fixed, repeatable way: single bytes changed, and the file cut short.
TEST(ImageDecode, SurvivesDamagedFiles) {
    const std::filesystem::path folder = std::filesystem::path(BRIVANTA_FIXTURES) / "images";
    std::uint32_t seed = 2024;
    const auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() == ".sh") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const Bytes original{std::istreambuf_iterator<char>(in), {}};
        ++files;
        for (int round = 0; round < 300; ++round) {
            Bytes damaged = original;
            if (round % 3 == 0) {
                damaged.resize(next() % damaged.size());
            } else {
                for (int flips = 1 + next() % 4; flips > 0; --flips)
                    damaged[next() % damaged.size()] ^= std::uint8_t(1 + next() % 255);
            }
            auto info = probe_image(damaged);
            auto image = decode_image(damaged);
            if (image) {
                EXPECT_EQ(image->pixels.size(), std::size_t{image->width} * image->height * image->channels);
                EXPECT_TRUE(check_pixel_bound(image->size()));
            }
        }
    }
    EXPECT_GE(files, 10);
}

// Found by fuzzing: a BMP header that declares a height of zero once reached a
// copy into a picture with no pixels.
TEST(ImageDecode, RefusesABmpWithoutPixels) {
    std::ifstream in(std::filesystem::path(BRIVANTA_FIXTURES) / "images" / "zero-height.bmp", std::ios::binary);
    const Bytes bytes{std::istreambuf_iterator<char>(in), {}};
    ASSERT_FALSE(bytes.empty());
    EXPECT_FALSE(decode_image(bytes).has_value());
}

namespace {

// A 24-bit bitmap header declaring `width` x `height`, followed by `data`
// bytes of pixel rows.
Bytes bitmap(std::uint32_t width, std::uint32_t height, std::size_t data) {
    Bytes b(54 + data, 0x80);
    const auto put = [&](std::size_t at, std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i) b[at + i] = std::uint8_t(value >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    put(2, std::uint32_t(b.size()), 4);
    put(6, 0, 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, width, 4);
    put(22, height, 4);
    put(26, 1, 2);
    put(28, 24, 2);
    put(30, 0, 4);
    put(34, std::uint32_t(data), 4);
    put(38, 2835, 4);
    put(42, 2835, 4);
    put(46, 0, 4);
    put(50, 0, 4);
    return b;
}

}  // namespace

// Found by fuzzing: 66 bytes declaring 3116 x 8192 pixels decoded, slowly, as
// a 25-megapixel black picture. Rows for less than half the declared height
// are refused; a file cut short after that still decodes at its size.
TEST(ImageDecode, BmpMustHoldHalfItsRows) {
    const std::uint32_t stride = 12;  // 4 pixels of 3 bytes
    const std::tuple<Bytes, bool> cases[] = {
        {bitmap(3116, 8192, 12), false},           {bitmap(4, 100, stride * 49), false},
        {bitmap(4, 100, stride * 50), true},       {bitmap(4, 100, stride * 100), true},
        {bitmap(4, 100, stride * 100 + 40), true},
    };
    for (const auto& [bytes, decodes] : cases) {
        auto image = decode_image(bytes);
        EXPECT_EQ(image.has_value(), decodes) << bytes.size();
        if (image) {
            EXPECT_EQ(image->size(), (Size{4, 100}));
        } else if (!decodes) {
            EXPECT_TRUE(image.error().message().starts_with("bmp: the data ends at row")) << image.error();
        }
    }
}
