/*
 * Checks the picture decoders from three sides: right pixels for each format, refusal of
 * unreadable bytes, and limits on what a small file may claim. Fixtures are used as they are or
 * have header fields overwritten in memory, and some pictures are built byte by byte. They go
 * through decode_image, often beside probe_image, and expect_pixels compares the result. Errors
 * are matched by prefix where only the refusing decoder matters and in full where the numbers do.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "common/images/decode.hpp"
#include "common/images/encode.hpp"

using namespace brivanta;
using namespace brivanta::images;

namespace {

// Binary mode keeps line-end bytes from being translated. A missing file is recorded as a failure
// but does not stop the test: the result is then empty.
Bytes read_fixture(const std::string& name) {
    std::ifstream in(std::string(BRIVANTA_FIXTURES) + "/images/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Plain ints, so that -1 can mean "any value" and differences can go below zero.
struct Rgba {
    int r, g, b, a;
};

// Needs at least three channels. A picture without alpha reports 255, so it can be compared with
// the same opaque colours as one with alpha.
Rgba pixel_at(const Image& image, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = image.row(y) + x * image.channels;
    return {p[0], p[1], p[2], image.channels == 4 ? p[3] : 255};
}

// The fixtures' source pixels (tests/fixtures/images/make_fixtures.sh).
constexpr Rgba red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255}, white{255, 255, 255, 255},
    black{0, 0, 0, 255}, yellow{255, 255, 0, 255}, azure{0, 128, 255, 255}, half_azure{0, 128, 255, 128},
    clear{-1, -1, -1, 0};  // -1: any colour

// The expected pixels run row by row from the top left. The size check must come first, because
// the index is turned into coordinates with the picture's own width: in a picture 4 wide, pixel 5
// is x 1, y 1. A failed assertion leaves only this helper, not the calling test.
void expect_pixels(const Image& image, const std::vector<Rgba>& expected, int tolerance, const std::string& name) {
    ASSERT_EQ(std::size_t{image.width} * image.height, expected.size()) << name;
    for (std::uint32_t i = 0; i < expected.size(); ++i) {
        const Rgba got = pixel_at(image, i % image.width, i / image.width);
        const Rgba want = expected[i];
        // A negative expected value matches anything; otherwise the tolerance applies to each
        // channel by itself, alpha included.
        const auto near = [&](int a, int b) { return b < 0 || std::abs(a - b) <= tolerance; };
        EXPECT_TRUE(near(got.r, want.r) && near(got.g, want.g) && near(got.b, want.b) && near(got.a, want.a))
            << name << " pixel " << i << ": got " << got.r << "," << got.g << "," << got.b << "," << got.a;
    }
}

}  // namespace

TEST(ImageDecode, ReadsEveryFormatByContent) {
    struct Case {
        const char* file;
        ImageFormat format;
        std::uint32_t channels;
        std::vector<Rgba> pixels;
        int tolerance;
    };
    const std::vector<Rgba> all = {red, green, blue, white, black, yellow, half_azure, clear};
    // What formats without alpha hold for the same picture: the half-transparent azure is solid
    // and the clear pixel is black.
    const std::vector<Rgba> opaque = {red, green, blue, white, black, yellow, azure, black};
    std::vector<Rgba> ramp;
    for (int i = 0; i < 20; ++i) ramp.push_back({i * 10, i * 10, i * 10, 255});
    // 16 x 8 pixels, red on the left and blue on the right. The edge at x = 8 lies on the border
    // of JPEG's 8 x 8 luma blocks, which keeps the loss small enough for a tight tolerance.
    std::vector<Rgba> blocks;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) blocks.push_back(x < 8 ? red : blue);
    // ImageMagick's own reading of its grey file.
    const std::vector<Rgba> grey = {{54, 54, 54, 255}, {182, 182, 182, 255}, {18, 18, 18, 255},    {255, 255, 255, 255},
                                    {0, 0, 0, 255},    {236, 236, 236, 255}, {109, 109, 109, 255}, {0, 0, 0, 255}};

    // Tolerance is 0 where the format stores the colours exactly. In rgb565.bmp green has six
    // bits, so 128 is stored as 32 of 63 and comes back as about 130. In transparent.gif the
    // half-transparent pixel may be anything, since GIF knows only clear and solid.
    for (const Case& c : {
             Case{"rgba.png", ImageFormat::png, 4, all, 0},
             Case{"palette.png", ImageFormat::png, 4, {red, green, blue, white, clear, yellow, azure, clear}, 0},
             Case{"gray16.png", ImageFormat::png, 3, grey, 2},
             Case{"rgba.webp", ImageFormat::webp, 4, all, 0},
             Case{"transparent.gif",
                  ImageFormat::gif,
                  4,
                  {red, green, blue, white, black, yellow, {-1, -1, -1, -1}, clear},
                  0},
             Case{"animated.gif", ImageFormat::gif, 4, {red, red, clear, red, red, clear}, 0},
             Case{"rgb24.bmp", ImageFormat::bmp, 3, opaque, 0},
             Case{"palette4.bmp", ImageFormat::bmp, 3, opaque, 0},
             Case{"palette8.bmp", ImageFormat::bmp, 3, ramp, 0},
             Case{"bilevel1.bmp", ImageFormat::bmp, 3, {black, white, black, white, black, white, black, black}, 0},
             Case{"rgba32.bmp", ImageFormat::bmp, 4, all, 0},
             Case{"rgb565.bmp", ImageFormat::bmp, 3, opaque, 4},
             Case{"blocks.jpg", ImageFormat::jpeg, 3, blocks, 6},
             Case{"blocks_cmyk.jpg", ImageFormat::jpeg, 3, blocks, 12},
         }) {
        const Bytes bytes = read_fixture(c.file);
        EXPECT_EQ(detect_format(bytes), c.format) << c.file;
        auto info = probe_image(bytes);
        ASSERT_TRUE(info) << c.file << ": " << info.error();
        auto image = decode_image(bytes);
        ASSERT_TRUE(image) << c.file << ": " << image.error();
        // A caller may plan with the probed size, so for these files it has to equal the decoded
        // one.
        EXPECT_EQ(info->size, image->size()) << c.file;
        EXPECT_EQ(image->channels, c.channels) << c.file;
        expect_pixels(*image, c.pixels, c.tolerance, c.file);
    }
}

TEST(ImageDecode, RefusesWhatItCannotRead) {
    struct Case {
        Bytes bytes;
        const char* error_start;
    };
    Bytes truncated_png = read_fixture("rgba.png");
    // A PNG ends in a 12-byte end chunk, so 20 bytes reach into the chunk before it while the
    // header stays whole.
    truncated_png.resize(truncated_png.size() - 20);
    Bytes bad_bmp = read_fixture("rgb24.bmp");
    // Offset 30 is the low byte of the compression field.
    bad_bmp[30] = 4;  // an embedded JPEG stream
    for (const Case& c : {
             Case{{}, "unsupported image format"},
             Case{Bytes{'h', 'e', 'l', 'l', 'o'}, "unsupported image format"},
             Case{truncated_png, "png: "},
             Case{Bytes{0xff, 0xd8, 0xff, 0xe0, 0, 2}, "jpeg: "},
             Case{Bytes{'G', 'I', 'F', '8', '9', 'a', 1}, "gif: "},
             Case{Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'}, "webp: "},
             Case{bad_bmp, "bmp: "},
             // Run-length bitmaps are not read: a few bytes of runs can
             // declare a picture of any size.
             Case{read_fixture("palette8_rle.bmp"), "bmp: unsupported compression 1"},
         }) {
        auto image = decode_image(c.bytes);
        ASSERT_FALSE(image) << c.error_start;
        // The prefix names the decoder that refused, which also shows that the bytes were given to
        // the right one.
        EXPECT_TRUE(image.error().message().starts_with(c.error_start)) << image.error();
    }
}

// Each header declares an enormous picture over a file of a few bytes: the
// decoder must refuse it from the header, before it allocates the pixels.
TEST(ImageDecode, RefusesPicturesAboveThePixelBoundFromTheHeader) {
    const auto big_endian = [](Bytes& b, std::size_t at, std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * (bytes - 1 - i)));
    };
    const auto little_endian = [](Bytes& b, std::size_t at, std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };

    // Width and height follow the 8-byte signature and the first chunk's length and type. The
    // chunk's checksum is left as it was, so the expected error appears only if no checksum
    // mismatch is reported before it.
    Bytes png = read_fixture("rgba.png");
    big_endian(png, 16, 40000, 4);  // a side over 32768
    big_endian(png, 20, 2, 4);

    // Both sides are below 32768, so here it is the number of pixels that breaks the bound.
    Bytes bmp = read_fixture("rgb24.bmp");
    little_endian(bmp, 18, 20000, 4);  // 400 million pixels, no pixel data behind
    little_endian(bmp, 22, 20000, 4);

    Bytes gif = read_fixture("transparent.gif");
    little_endian(gif, 6, 50000, 2);

    Bytes jpeg = read_fixture("blocks.jpg");
    // Starts after the two-byte start marker; the loop bound keeps the last byte written, i + 8,
    // inside the file.
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xff && jpeg[i + 1] == 0xc0) {  // start of frame: height, width
            // The marker takes two bytes, the segment length two and the sample precision one,
            // which puts the height at i + 5 and the width at i + 7.
            big_endian(jpeg, i + 5, 20000, 2);
            big_endian(jpeg, i + 7, 20000, 2);
            break;
        }
    }

    Bytes webp = read_fixture("rgba.webp");
    ASSERT_EQ(std::string(webp.begin() + 12, webp.begin() + 16), "VP8L");
    // Lossless header: 14 bits width - 1, 14 bits height - 1: 16384 x 16384.
    webp[21] = 0xff, webp[22] = 0xff, webp[23] = 0xff;
    // The two sides fill 28 bits, so only the low half of this byte belongs to the height. The
    // high half holds the alpha flag and the version and must survive.
    webp[24] = (webp[24] & 0xf0) | 0x0f;

    for (const auto& [name, bytes] : {std::pair{"png", png}, std::pair{"bmp", bmp}, std::pair{"gif", gif},
                                      std::pair{"jpeg", jpeg}, std::pair{"webp", webp}}) {
        auto image = decode_image(bytes);
        ASSERT_FALSE(image) << name;
        EXPECT_TRUE(image.error().message().starts_with("image is too large: ")) << name << ": " << image.error();
        auto info = probe_image(bytes);
        ASSERT_FALSE(info) << name;
        // Probing and decoding have to refuse with the same error, so a caller who probes first
        // learns no less.
        EXPECT_EQ(info.error(), image.error()) << name;
        EXPECT_EQ(info.error().kind(), ErrorKind::image_too_large) << name;
    }
    EXPECT_EQ(check_pixel_bound({40000, 2}).error(),
              "image is too large: 40000 x 2 pixels (the limit is 100000000 pixels and 32768 on each side)");
    // 32768 x 3051 is 99975168 pixels, just within the limit; one more row makes 100007936.
    EXPECT_TRUE(check_pixel_bound({32768, 3051}));
    EXPECT_FALSE(check_pixel_bound({32768, 3052}));
}

namespace {

// A bitmap with a 40-byte header; `extra` (masks or palette) follows it.
Bytes make_bmp(std::int32_t width, std::int32_t height, std::uint16_t bits, std::uint32_t compression,
               const std::vector<std::uint32_t>& extra, const Bytes& pixels) {
    // The file size field is written as 0, and the third value is where the pixels start: with
    // three masks, 54 + 12 = 66. A negative height, stored in two's complement, marks rows running
    // from the top down. Only a palette is counted in the colours field, masks are not. The pixels
    // are appended as given, so the caller must pad each row to a multiple of four bytes.
    Bytes bmp = {'B', 'M'};
    const auto put = [&](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) bmp.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    put(0, 4), put(0, 4), put(static_cast<std::uint32_t>(14 + 40 + extra.size() * 4), 4);
    put(40, 4), put(static_cast<std::uint32_t>(width), 4), put(static_cast<std::uint32_t>(height), 4), put(1, 2);
    put(bits, 2), put(compression, 4), put(static_cast<std::uint32_t>(pixels.size()), 4);
    put(0, 4), put(0, 4), put(bits <= 8 ? static_cast<std::uint32_t>(extra.size()) : 0, 4), put(0, 4);
    for (std::uint32_t v : extra) put(v, 4);
    bmp.insert(bmp.end(), pixels.begin(), pixels.end());
    return bmp;
}

}  // namespace

TEST(ImageDecode, ReadsHandMadeBitmapsTheWriterDoesNotProduce) {
    // Top-down, 32-bit with bit-field masks in an unusual order (red is the low byte).
    Bytes pixels;
    for (std::uint32_t pixel : {0x000000ffu, 0x0000ff00u, 0x00ff0000u, 0x00808080u})
        for (int i = 0; i < 4; ++i) pixels.push_back(static_cast<std::uint8_t>(pixel >> (8 * i)));
    // Read bottom-up by mistake, the blue and grey row would come first and the comparison would
    // fail.
    auto top_down = decode_image(make_bmp(2, -2, 32, 3, {0x000000ff, 0x0000ff00, 0x00ff0000}, pixels));
    ASSERT_TRUE(top_down) << top_down.error();
    expect_pixels(*top_down, {red, green, blue, {128, 128, 128, 255}}, 0, "top-down bit fields");
}

// Small files that declare large pictures within the pixel bound: each is
// either drawn at the size its data really covers, or refused from its header
// because the picture and one working copy would not fit in the memory budget.
TEST(ImageDecode, DefusesPictureBombs) {
    // 43 bytes: a 10000 x 10000 logical screen around a single pixel.
    const Bytes gif = {'G', 'I', 'F', '8', '9',  'a',  0x10, 0x27, 0x10, 0x27, 0x80, 0, 0,   255, 0,
                       0,   0,   0,   255, 0x21, 0xf9, 4,    0,    0,    0,    0,    0, ',', 0,   0,
                       0,   0,   1,   0,   1,    0,    0,    2,    2,    0x44, 0x01, 0, ';'};
    ASSERT_EQ(gif.size(), 43u);
    // 10000 x 10000 is exactly 100000000 pixels, so the bound includes its limit. Probing reports
    // the declared screen while decoding below draws only the 1 x 1 frame: for a GIF the two sizes
    // can differ.
    ASSERT_EQ(probe_image(gif)->size, (Size{10000, 10000}));
    auto drawn = decode_image(gif);
    ASSERT_TRUE(drawn) << drawn.error();
    EXPECT_EQ(drawn->size(), (Size{1, 1}));
    expect_pixels(*drawn, {red}, 0, "gif bomb");

    // 73 bytes: an empty logical screen and a 4 x 2 frame at 16896, 2125,
    // which would draw a picture of 36 million transparent pixels.
    const Bytes far_frame = read_fixture("far-frame.gif");
    auto far = decode_image(far_frame);
    ASSERT_FALSE(far);
    // The size is the frame's far corner: 16896 + 4 by 2125 + 2. That is within the pixel bound,
    // so the refusal has to come from comparing it with the length of the file.
    EXPECT_EQ(far.error(), "gif: the picture declares 16900 x 2127 pixels, more than its 73 bytes can hold");

    // A lossless WebP header declaring 10000 x 10000 with alpha.
    Bytes webp = read_fixture("rgba.webp");
    ASSERT_EQ(std::string(webp.begin() + 12, webp.begin() + 16), "VP8L");
    // Each side is stored less one in 14 bits, the width lowest. The error's 763 MiB is 10000 x
    // 10000 x 4 bytes, twice.
    const std::uint32_t sides = (10000 - 1) | ((10000 - 1) << 14);
    webp[21] = sides & 0xff, webp[22] = (sides >> 8) & 0xff, webp[23] = (sides >> 16) & 0xff;
    webp[24] = static_cast<std::uint8_t>((webp[24] & 0xf0) | ((sides >> 24) & 0x0f));
    auto refused = decode_image(webp);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              "image is too large: 10000 x 10000 pixels need 763 MiB to decode (the limit is 512 MiB)");
    // 8192 x 8192 x 4 bytes, twice, is exactly 512 MiB and still allowed; one more row is not.
    EXPECT_TRUE(check_memory_budget({8192, 8192}, 4));
    EXPECT_FALSE(check_memory_budget({8192, 8193}, 4));

    // A JPEG whose header declares 8280 x 9986 over a few hundred bytes of
    // data: refused where the data ends. One cut after more than half of its
    // rows keeps its size, the missing rows grey.
    Bytes jpeg = read_fixture("blocks.jpg");
    // With three channels, two copies of 8280 x 9986 take about 473 MiB, so the header passes both
    // the pixel bound and the memory budget and only the missing data can stop the decoder.
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xff && jpeg[i + 1] == 0xc0) {
            jpeg[i + 5] = 9986 >> 8, jpeg[i + 6] = 9986 & 0xff, jpeg[i + 7] = 8280 >> 8, jpeg[i + 8] = 8280 & 0xff;
            break;
        }
    }
    auto stopped = decode_image(jpeg);
    ASSERT_FALSE(stopped);
    EXPECT_TRUE(stopped.error().message().starts_with("jpeg: the data ends at row ")) << stopped.error();
    EXPECT_TRUE(stopped.error().message().ends_with(" of 9986")) << stopped.error();

    // Noise hardly compresses, so the coded data is spread evenly over the rows and a cut at four
    // fifths of the file falls well past half of them. The fixed seed makes each run the same; the
    // top byte is taken because the low bits of such a generator repeat quickly.
    Image noise = make_image({64, 64}, 3);
    std::uint32_t seed = 7;
    for (std::uint8_t& sample : noise.pixels)
        sample = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
    const Bytes whole = encode_jpeg(noise, 90).value();
    const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() * 4 / 5));
    auto kept = decode_image(cut);
    ASSERT_TRUE(kept) << kept.error();
    EXPECT_EQ(kept->size(), (Size{64, 64}));
    // The last pixel lies in the part that was cut away, so it shows the grey filling.
    EXPECT_EQ(pixel_at(*kept, 63, 63).r, 128);
}
