#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "common/images/decode.hpp"
#include "common/images/decode_fitted.hpp"
#include "common/images/encode.hpp"
#include "common/images/fit.hpp"
#include "common/images/resize.hpp"

using namespace brivanta;
using namespace brivanta::images;

namespace {

Image filled(Size size, std::uint32_t channels, auto&& colour_at) {
    Image image = make_image(size, channels);
    for (std::uint32_t y = 0; y < size.height; ++y)
        for (std::uint32_t x = 0; x < size.width; ++x) {
            const auto colour = colour_at(x, y);
            for (std::uint32_t c = 0; c < channels; ++c) image.row(y)[x * channels + c] = colour[c];
        }
    return image;
}

}  // namespace

TEST(ImageFit, LongestSideShrinksOnlyAndKeepsTheShape) {
    struct Case {
        Size source;
        Size fitted;
    };
    for (auto c : {Case{{1440, 900}, {720, 450}}, Case{{1000, 1}, {720, 1}}, Case{{1, 3000}, {1, 720}},
                   Case{{2000, 1000}, {720, 360}}, Case{{4000, 3000}, {720, 540}}, Case{{720, 720}, {720, 720}},
                   Case{{721, 720}, {720, 719}}, Case{{300, 200}, {300, 200}}, Case{{0, 0}, {0, 0}},
                   Case{{3000, 2001}, {720, 480}}, Case{{32768, 3}, {720, 1}}}) {
        EXPECT_EQ(fit_longest_side(c.source, 720), c.fitted) << c.source.width << "x" << c.source.height;
    }
}

TEST(ImageFit, BoxShrinksOrEnlargesToTheLimitingSide) {
    struct Case {
        Size source;
        Size fitted;
    };
    for (auto c : {Case{{1920, 1080}, {853, 480}}, Case{{1280, 720}, {853, 480}}, Case{{4000, 3000}, {640, 480}},
                   Case{{2560, 1080}, {854, 360}}, Case{{1080, 1920}, {270, 480}}, Case{{427, 240}, {854, 480}},
                   Case{{100, 50}, {854, 427}}, Case{{10000, 1}, {854, 1}}, Case{{854, 480}, {854, 480}},
                   Case{{1, 1}, {480, 480}}, Case{{0, 10}, {1, 480}}, Case{{0, 0}, {1, 1}}}) {
        EXPECT_EQ(fit_into_box(c.source, {854, 480}), c.fitted) << c.source.width << "x" << c.source.height;
    }
}

TEST(ImageResize, GivesTheAskedSizeAndKeepsAConstantColourInBothDirections) {
    for (std::uint32_t channels : {3u, 4u}) {
        const Image source = filled({37, 23}, channels, [](auto, auto) {
            return std::array<int, 4>{10, 200, 30, 255};
        });
        for (Size size : {Size{100, 7}, Size{5, 50}, Size{1, 1}, Size{300, 200}, Size{37, 23}, Size{36, 24}}) {
            const Image out = resize_lanczos3(source, size);
            ASSERT_EQ(out.size(), size);
            ASSERT_EQ(out.channels, channels);
            for (std::size_t i = 0; i < out.pixels.size(); ++i) {
                ASSERT_EQ(out.pixels[i], source.pixels[i % channels])
                    << size.width << "x" << size.height << " at " << i;
            }
        }
    }
}

TEST(ImageResize, FollowsASmoothGradientWhenEnlargingAndShrinking) {
    // A horizontal ramp with a vertical one in green; the resampled picture
    // must follow the same ramps (away from the edges, where the kernel is cut).
    const Size size{256, 128};
    const Image source = filled(size, 3, [](std::uint32_t x, std::uint32_t y) {
        return std::array<int, 3>{int(x), int(y * 2), 77};
    });
    for (Size target : {Size{1024, 512}, Size{64, 32}, Size{700, 40}, Size{90, 300}}) {
        const Image out = resize_lanczos3(source, target);
        const double sx = double(size.width) / target.width, sy = double(size.height) / target.height;
        const std::uint32_t margin_x = std::uint32_t(std::ceil(4 / std::min(1.0, 1 / sx))) + 1;
        const std::uint32_t margin_y = std::uint32_t(std::ceil(4 / std::min(1.0, 1 / sy))) + 1;
        for (std::uint32_t y = margin_y; y + margin_y < target.height; ++y) {
            for (std::uint32_t x = margin_x; x + margin_x < target.width; ++x) {
                const std::uint8_t* p = out.row(y) + x * 3;
                const double want_r = (x + 0.5) * sx - 0.5, want_g = 2 * ((y + 0.5) * sy - 0.5);
                ASSERT_NEAR(p[0], want_r, 1.01) << target.width << "x" << target.height << " at " << x << "," << y;
                ASSERT_NEAR(p[1], want_g, 2.01) << target.width << "x" << target.height << " at " << x << "," << y;
                ASSERT_EQ(p[2], 77);
            }
        }
    }
}

TEST(ImageResize, KeepsTheColourOfTransparentPixelsOutOfVisibleOnes) {
    // Left half opaque blue, right half fully transparent but holding red.
    const Image source = filled({40, 4}, 4, [](std::uint32_t x, auto) {
        return x < 20 ? std::array<int, 4>{0, 0, 255, 255} : std::array<int, 4>{255, 0, 0, 0};
    });
    for (Size target : {Size{13, 4}, Size{100, 9}}) {
        const Image out = resize_lanczos3(source, target);
        for (std::uint32_t y = 0; y < target.height; ++y) {
            for (std::uint32_t x = 0; x < target.width; ++x) {
                const std::uint8_t* p = out.row(y) + x * 4;
                if (p[3] > 8) {
                    EXPECT_LE(p[0], 2) << x << "," << y;
                    EXPECT_GE(p[2], 250) << x << "," << y;
                }
            }
        }
        EXPECT_EQ(out.row(0)[3], 255);
        EXPECT_EQ(out.row(0)[(target.width - 1) * 4 + 3], 0);
    }
}

TEST(ImageResize, ReducedJpegDecodingStaysCloseToTheFullPath) {
    // A 2000 x 1500 picture with detail at several scales, fitted into 720.
    const Image source = filled({2000, 1500}, 3, [](std::uint32_t x, std::uint32_t y) {
        return std::array<int, 3>{int((x * 255) / 1999), int(128 + 100 * std::sin(x / 40.0) * std::cos(y / 30.0)),
                                  int((x / 100 + y / 100) % 2 ? 220 : 30)};
    });
    const Bytes jpeg = *encode_jpeg(source, 92);
    const auto fit = [](Size s) { return fit_longest_side(s, 720); };
    auto fast = decode_fitted(jpeg, fit);
    ASSERT_TRUE(fast) << fast.error();
    const Image full = resize_lanczos3(*decode_image(jpeg), {720, 540});
    ASSERT_EQ(fast->size(), full.size());
    double total = 0;
    for (std::size_t i = 0; i < full.pixels.size(); ++i) total += std::abs(int(fast->pixels[i]) - int(full.pixels[i]));
    EXPECT_LT(total / full.pixels.size(), 1.5);

    // A GIF with an empty logical screen takes its size from its first frame,
    // which the header does not tell; it is still fitted.
    std::ifstream in(std::string(BRIVANTA_FIXTURES) + "/images/transparent.gif", std::ios::binary);
    Bytes gif{std::istreambuf_iterator<char>(in), {}};
    gif[6] = gif[7] = gif[8] = gif[9] = 0;
    auto small = decode_fitted(gif, [](Size s) { return fit_longest_side(s, 2); });
    ASSERT_TRUE(small) << small.error();
    EXPECT_EQ(small->size(), (Size{2, 1}));

    // A size that is already right is decoded as it is.
    auto same = decode_fitted(jpeg, [](Size s) { return s; });
    ASSERT_TRUE(same);
    EXPECT_EQ(same->size(), (Size{2000, 1500}));
}
