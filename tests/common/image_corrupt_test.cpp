#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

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
