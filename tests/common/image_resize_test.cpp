/*
 * Checks how target sizes are computed, how the Lanczos resampler treats colour, edges and alpha,
 * and that faster routes agree with the plain one. The plain route decodes a whole picture and
 * passes it to resize_lanczos3; its output is the reference for pushing rows one at a time and for
 * decode_fitted, which works from encoded bytes and a function that turns the source size into a
 * target size. Comparisons are exact where both routes start from the same samples, and use a mean
 * difference where a reduced decode is set against a full one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>

#include "common/images/decode.hpp"
#include "common/images/decode_fitted.hpp"
#include "common/images/encode.hpp"
#include "common/images/fit.hpp"
#include "common/images/resize.hpp"

using namespace brivanta;
using namespace brivanta::images;

namespace {

// Calls colour_at once for each pixel and copies the first `channels` entries of what it returns,
// so the returned array may be longer than that but never shorter. Values are narrowed to 8 bits,
// so they must already lie in 0 to 255 to be kept as they are.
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
    // The short side is scaled and rounded, but does not fall to 0 for a picture that has pixels:
    // 3000 x 2001 gives 2001 * 720 / 3000 = 480.24, so 480, while 32768 x 3 gives 0.07, which is
    // raised to 1. Sizes already within the limit, the empty one included, come back unchanged.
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
    // The side that reaches its limit first sets the scale: for 1920 x 1080 it is the height, and
    // 1920 * 480 / 1080 = 853.3 gives 853; for 2560 x 1080 it is the width, and 1080 * 854 / 2560
    // = 360.3 gives 360. Unlike the longest-side fit, a zero side ends up as at least 1, so an
    // empty source still gets a usable target.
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
        // The sizes mix directions, as in 100 x 7, which enlarges across and shrinks down, and
        // include the unchanged size and near misses of it.
        for (Size size : {Size{100, 7}, Size{5, 50}, Size{1, 1}, Size{300, 200}, Size{37, 23}, Size{36, 24}}) {
            const Image out = resize_lanczos3(source, size);
            ASSERT_EQ(out.size(), size);
            ASSERT_EQ(out.channels, channels);
            for (std::size_t i = 0; i < out.pixels.size(); ++i) {
                // The index modulo the channel count picks the matching sample of the first source
                // pixel. No tolerance is given: filter weights that do not add up to one after
                // rounding would shift a flat colour.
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
                // Positions are matched at pixel centres, and the red ramp's value equals its
                // source column. At a target width of 1024, sx is 0.25, so column 100 should read
                // 100.5 * 0.25 - 0.5 = 24.625. Leaving out the half-pixel terms would shift the
                // expected picture.
                const double want_r = (x + 0.5) * sx - 0.5, want_g = 2 * ((y + 0.5) * sy - 0.5);
                ASSERT_NEAR(p[0], want_r, 1.01) << target.width << "x" << target.height << " at " << x << "," << y;
                // Green rises by 2 for each source row, so the same error in position costs twice
                // as much as in red.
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
    // At 13 columns, column 6 covers source columns 18.5 to 21.5 and so straddles the edge at 20,
    // where red would leak in if colours were averaged without regard to alpha.
    for (Size target : {Size{13, 4}, Size{100, 9}}) {
        const Image out = resize_lanczos3(source, target);
        for (std::uint32_t y = 0; y < target.height; ++y) {
            for (std::uint32_t x = 0; x < target.width; ++x) {
                const std::uint8_t* p = out.row(y) + x * 4;
                // Pixels with an alpha of 8 or less are left out, since their colour hardly shows.
                if (p[3] > 8) {
                    EXPECT_LE(p[0], 2) << x << "," << y;
                    EXPECT_GE(p[2], 250) << x << "," << y;
                }
            }
        }
        // The outermost pixels must stay fully opaque and fully transparent: ringing from the
        // filter's negative lobes may not reach them.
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
    // 720 x 540 is what the fit gives for 2000 x 1500, so both routes end at the same size and can
    // be compared sample by sample.
    const Image full = resize_lanczos3(*decode_image(jpeg), {720, 540});
    ASSERT_EQ(fast->size(), full.size());
    double total = 0;
    for (std::size_t i = 0; i < full.pixels.size(); ++i) total += std::abs(int(fast->pixels[i]) - int(full.pixels[i]));
    // The two routes scale differently before the filter runs, so only the mean error per sample
    // is bounded.
    EXPECT_LT(total / full.pixels.size(), 1.5);

    // A GIF with an empty logical screen takes its size from its first frame,
    // which the header does not tell; it is still fitted.
    std::ifstream in(std::string(BRIVANTA_FIXTURES) + "/images/transparent.gif", std::ios::binary);
    Bytes gif{std::istreambuf_iterator<char>(in), {}};
    // Bytes 6 to 9 of a GIF hold the logical screen's width and height, two bytes each, after the
    // 6-byte signature and version.
    gif[6] = gif[7] = gif[8] = gif[9] = 0;
    auto small = decode_fitted(gif, [](Size s) { return fit_longest_side(s, 2); });
    ASSERT_TRUE(small) << small.error();
    EXPECT_EQ(small->size(), (Size{2, 1}));

    // A size that is already right is decoded as it is.
    auto same = decode_fitted(jpeg, [](Size s) { return s; });
    ASSERT_TRUE(same);
    EXPECT_EQ(same->size(), (Size{2000, 1500}));
}

namespace {

// Uses the top byte of the generator's state. The alpha samples are drawn like the others and then
// overwritten, so the pictures are opaque and colours are compared at full weight.
Image noise(Size size, std::uint32_t channels, std::uint32_t seed) {
    Image image = make_image(size, channels);
    for (std::uint8_t& sample : image.pixels) {
        seed = seed * 1103515245u + 12345u;
        sample = static_cast<std::uint8_t>(seed >> 24);
    }
    if (channels == 4)
        for (std::size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 255;
    return image;
}

// A file that cannot be opened gives empty bytes and no error here, so a missing fixture shows up
// later, when the bytes are probed or decoded.
Bytes read_fixture(const std::string& name) {
    std::ifstream in(std::string(BRIVANTA_FIXTURES) + "/images/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

TEST(ImageResize, RowByRowGivesThePixelsOfTheWholePicture) {
    // Each direction shrinks, enlarges or keeps its size on its own; the
    // filter's rows are kept in a ring, so heights far from the target's and
    // pictures one row high or wide matter most.
    struct Case {
        Size source;
        Size target;
    };
    for (const Case& c : {Case{{1000, 750}, {720, 540}}, Case{{97, 61}, {13, 5}}, Case{{40, 30}, {854, 640}},
                          Case{{50, 200}, {120, 7}}, Case{{300, 1}, {20, 1}}, Case{{1, 300}, {1, 37}},
                          Case{{64, 48}, {64, 48}}, Case{{7, 3}, {1, 1}}, Case{{500, 9}, {499, 480}}}) {
        for (std::uint32_t channels : {3u, 4u}) {
            // The seed depends on the case, for example 1000 * 31 + 540 = 31540 for the first one,
            // and is the same for both channel counts.
            const Image source = noise(c.source, channels, c.source.width * 31 + c.target.height);
            RowResampler rows(c.source, c.target, channels);
            // The resampler is told both sizes in advance and is then given exactly the source's
            // rows, top to bottom, before the result is taken.
            for (std::uint32_t y = 0; y < source.height; ++y) rows.push(source.row(y));
            const Image streamed = rows.take();
            const Image whole = resize_lanczos3(source, c.target);
            ASSERT_EQ(streamed.size(), c.target);
            ASSERT_EQ(streamed.channels, channels);
            // The pixels must match exactly, so streaming may not round differently from the
            // whole-picture route. Comparing to a bool keeps the failure message to the sizes.
            EXPECT_TRUE(streamed.pixels == whole.pixels)
                << c.source.width << "x" << c.source.height << " to " << c.target.width << "x" << c.target.height
                << ", " << channels << " channels";
        }
    }
}

TEST(ImageResize, FittedJpegIsItsReducedDecodeResampled) {
    // A JPEG is resampled as its rows are decoded; the result must be what
    // the reduced decode of the whole picture resampled gives, for every DCT
    // scale, for enlarging, for CMYK samples and for a truncated file whose
    // missing rows are grey.
    const Image photo = filled({2000, 1500}, 3, [](std::uint32_t x, std::uint32_t y) {
        return std::array<int, 3>{int((x * 7 + y * 3) % 256), int(128 + 100 * std::sin(x / 9.0) * std::cos(y / 13.0)),
                                  int((x / 50 + y / 50) % 2 ? 220 : 30)};
    });
    const Bytes jpeg = *encode_jpeg(photo, 90);
    // 100 x 75 is smaller than the 640 x 480 that the box allows, so this file takes the enlarging
    // path.
    const Bytes small = *encode_jpeg(resize_lanczos3(photo, {100, 75}), 90);
    const Bytes truncated(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() * 3 / 4));
    struct Case {
        const char* name;
        Bytes bytes;
        std::function<Size(Size)> fit;
    };
    const std::vector<Case> cases = {
        {"720 longest side (1/2)", jpeg, [](Size s) { return fit_longest_side(s, 720); }},
        {"400 longest side (1/4)", jpeg, [](Size s) { return fit_longest_side(s, 400); }},
        {"wallpaper box (1/2)", jpeg,
         [](Size s) {
             return fit_into_box(s, {854, 480});
         }},
        {"250 wide (1/8)", jpeg,
         [](Size) {
             return Size{250, 187};
         }},
        {"exactly 1/8", jpeg,
         [](Size) {
             return Size{250, 188};
         }},
        {"enlarged", small,
         [](Size s) {
             return fit_into_box(s, {854, 480});
         }},
        {"cmyk", read_fixture("blocks_cmyk.jpg"),
         [](Size s) {
             return fit_into_box(s, {854, 480});
         }},
        {"truncated", truncated, [](Size s) { return fit_longest_side(s, 720); }},
    };
    for (const Case& c : cases) {
        // The target is computed from the probed size with the same function that decode_fitted
        // receives, so both routes aim at one size.
        const Size target = c.fit(probe_image(c.bytes)->size);
        auto fitted = decode_fitted(c.bytes, c.fit);
        ASSERT_TRUE(fitted) << c.name << ": " << fitted.error();
        // Passing the target asks for the reduced decode, so the reference starts from the same
        // scaled samples and the pixels can be compared exactly.
        auto reduced = decode_image(c.bytes, {target});
        ASSERT_TRUE(reduced) << c.name << ": " << reduced.error();
        const Image expected = resize_lanczos3(*reduced, target);
        ASSERT_EQ(fitted->size(), target) << c.name;
        EXPECT_TRUE(fitted->pixels == expected.pixels) << c.name;
    }

    // A file cut before half its rows fails as the whole decode does.
    const Bytes stub(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() / 4));
    auto refused = decode_fitted(stub, [](Size s) { return fit_longest_side(s, 720); });
    ASSERT_FALSE(refused);
    // Both routes must report the same error; 720 x 540 is what the fit gives for this source. The
    // row number depends on where the data stops, so the next check covers just the start of the
    // text.
    EXPECT_EQ(refused.error(), decode_image(stub, {Size{720, 540}}).error());
    EXPECT_TRUE(refused.error().message().starts_with("jpeg: the data ends at row ")) << refused.error();
}
