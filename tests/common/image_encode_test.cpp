/*
 * Checks the encoders by decoding what they wrote and comparing it with the source picture, and
 * the pixel helpers on pictures small enough to work out by hand. PNG must come back exactly,
 * while JPEG is held to a tolerance at one sampled pixel. Format details are read from the encoded
 * bytes themselves, so a forgiving decoder cannot hide a wrong header.
 */
#include <gtest/gtest.h>

#include "common/images/decode.hpp"
#include "common/images/encode.hpp"
#include "support/png_reference.hpp"

using namespace brivanta;
using namespace brivanta::images;

namespace {

// The 32-bit product wraps, so a seed gives the same samples on each run. Bits 16 to 23 are taken
// because the lowest bits of such a generator repeat after a few steps.
Image noise(Size size, std::uint32_t channels, std::uint32_t seed) {
    Image image = make_image(size, channels);
    for (auto& sample : image.pixels) {
        seed = seed * 1103515245u + 12345u;
        sample = static_cast<std::uint8_t>(seed >> 16);
    }
    return image;
}

}  // namespace

TEST(ImageEncode, PngRoundTripsExactlyInItsOwnLayout) {
    for (auto compression : {PngCompression::smallest, PngCompression::fast}) {
        for (std::uint32_t channels : {3u, 4u}) {
            const Image image = noise({33, 17}, channels, channels);
            auto png = encode_png(image, compression);
            ASSERT_TRUE(png) << png.error();
            // IHDR: bit depth 8, colour type 2 (RGB) or 6 (RGBA).
            EXPECT_EQ((*png)[24], 8);
            // A PNG starts with 8 signature bytes, then 4 each of chunk length, chunk type, width
            // and height, which puts the bit depth at 24 and the colour type at 25.
            EXPECT_EQ((*png)[25], channels == 4 ? 6 : 2);
            auto decoded = decode_image(*png);
            ASSERT_TRUE(decoded) << decoded.error();
            EXPECT_EQ(decoded->size(), image.size());
            EXPECT_EQ(decoded->channels, channels);
            EXPECT_EQ(decoded->pixels, image.pixels);
        }
    }
}

// The row filter is chosen by what the residuals cost to code: on flat bands the
// smallest residual sum picks filters whose output deflate codes worse than
// libpng's, while a picture kept by the store must stay about as small.
TEST(ImageEncode, PngOfADrawnFigureIsAsSmallAsLibpngsAndExact) {
    const Image image = png_reference::make_artwork({360, 360});
    auto png = encode_png(image, PngCompression::smallest);
    ASSERT_TRUE(png) << png.error();
    const std::size_t floor = png_reference::encode_with_libpng(image, 9).size();
    ASSERT_GT(floor, 0u);
    // A libpng size of 10000 bytes would allow up to 10200 here.
    EXPECT_LE(double(png->size()), double(floor) * 1.02) << "ours " << png->size() << " bytes, libpng " << floor;
    auto decoded = decode_image(*png);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->pixels, image.pixels);
}

TEST(ImageEncode, JpegIsBaselineRgbAndSmallerAtLowerQuality) {
    Image image = make_image({64, 48}, 4);
    for (std::uint32_t y = 0; y < 48; ++y)
        for (std::uint32_t x = 0; x < 64; ++x) {
            std::uint8_t* p = image.row(y) + x * 4;
            p[0] = std::uint8_t(x * 4), p[1] = std::uint8_t(y * 5), p[2] = 90, p[3] = std::uint8_t(x);  // alpha dropped
        }
    auto high = encode_jpeg(image, 95);
    auto low = encode_jpeg(image, 20);
    ASSERT_TRUE(high && low);
    EXPECT_LT(low->size(), high->size());
    // Start of image, then a baseline (SOF0) frame with 3 components.
    ASSERT_GE(high->size(), 4u);
    EXPECT_EQ((*high)[0], 0xff);
    EXPECT_EQ((*high)[1], 0xd8);
    bool baseline = false;
    // After the 2 marker bytes come 2 of length, 1 of precision and 4 of height and width, so the
    // component count is at i + 9, hence the loop bound.
    for (std::size_t i = 2; i + 9 < high->size(); ++i) {
        if ((*high)[i] == 0xff && (*high)[i + 1] == 0xc0) baseline = (*high)[i + 9] == 3;
        ASSERT_FALSE((*high)[i] == 0xff && ((*high)[i + 1] == 0xc2 || (*high)[i + 1] == 0xc1));
    }
    EXPECT_TRUE(baseline);
    auto decoded = decode_image(*high);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->size(), image.size());
    EXPECT_EQ(decoded->channels, 3u);
    // Column 30 of row 20 was set to 30 * 4 = 120, 20 * 5 = 100 and 90.
    const std::uint8_t* p = decoded->row(20) + 30 * 3;
    EXPECT_NEAR(p[0], 120, 6);
    EXPECT_NEAR(p[1], 100, 6);
    EXPECT_NEAR(p[2], 90, 6);
    EXPECT_FALSE(encode_jpeg(make_image({0, 5}, 3), 80));
}

TEST(ImageConvert, ChannelsTranslucencyAndCrop) {
    Image rgba = make_image({3, 2}, 4);
    for (std::size_t i = 0; i < rgba.pixels.size(); ++i) rgba.pixels[i] = std::uint8_t(i * 10);
    for (std::size_t i = 3; i < rgba.pixels.size(); i += 4) rgba.pixels[i] = 255;
    EXPECT_FALSE(has_translucent_pixel(rgba));
    // One step below opaque, in the very last pixel: a scan that stops early would miss it.
    rgba.row(1)[2 * 4 + 3] = 254;
    EXPECT_TRUE(has_translucent_pixel(rgba));

    const Image rgb = to_rgb(rgba);
    EXPECT_EQ(rgb.channels, 3u);
    EXPECT_EQ((std::vector<std::uint8_t>(rgb.pixels.begin(), rgb.pixels.begin() + 6)),
              (std::vector<std::uint8_t>{0, 10, 20, 40, 50, 60}));
    EXPECT_FALSE(has_translucent_pixel(rgb));
    const Image back = to_rgba(rgb);
    EXPECT_EQ(back.pixels[3], 255);
    EXPECT_EQ(back.pixels[4], 40);

    const Image cut = crop(rgba, {1, 1, 5, 5});  // cut down to the picture
    EXPECT_EQ(cut.size(), (Size{2, 1}));
    EXPECT_EQ(cut.row(0)[0], rgba.row(1)[4]);
    EXPECT_EQ(cut.row(0)[7], 254);
    // A start column past the right edge leaves a width of 0, while the height stays 1.
    EXPECT_EQ(crop(rgba, {7, 0, 1, 1}).size(), (Size{0, 1}));
}
