#include <gtest/gtest.h>

#include "common/images/app_icon.hpp"

using namespace brivanta::images;

namespace {

const std::uint8_t* pixel(const Image& icon, std::uint32_t x, std::uint32_t y) { return icon.row(y) + x * 4; }

}  // namespace

// The window's icon: 256 x 256 RGBA with transparent corners around an opaque
// tile whose gradient runs from sky blue to violet, and a white card in front.
TEST(AppIcon, IsAnRgbaTileWithTransparentCornersAtEverySize) {
    for (std::uint32_t side : {256u, 512u}) {
        const Image icon = draw_app_icon(side);
        ASSERT_EQ(icon.width, side);
        ASSERT_EQ(icon.height, side);
        ASSERT_EQ(icon.channels, 4u);
        ASSERT_EQ(icon.pixels.size(), std::size_t{side} * side * 4);
        for (auto [x, y] : {std::pair{0u, 0u}, {side - 1, 0u}, {0u, side - 1}, {side - 1, side - 1}})
            EXPECT_EQ(pixel(icon, x, y)[3], 0) << side;
        const std::uint8_t* top_left = pixel(icon, side / 8, side / 4);
        const std::uint8_t* bottom_right = pixel(icon, side * 7 / 8, side * 3 / 4);
        EXPECT_EQ(top_left[3], 255);
        EXPECT_EQ(bottom_right[3], 255);
        // Sky blue is green-heavy, violet red-heavy.
        EXPECT_GT(top_left[1], top_left[0]);
        EXPECT_GT(bottom_right[0], bottom_right[1]);
        const std::uint8_t* card = pixel(icon, side * 23 / 100, side * 48 / 100);
        EXPECT_GT(card[0], 230);
        EXPECT_GT(card[1], 230);
        EXPECT_GT(card[2], 230);
    }
    EXPECT_EQ(draw_app_icon(256).pixels.size(), 262144u);
}
