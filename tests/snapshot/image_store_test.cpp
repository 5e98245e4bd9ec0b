// The image store: which image sources it owns, how it stores a picture, and
// how it shrinks one.

#include "snapshot/snapshot_fixture.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>

#include "catalog_db/utils.hpp"
#include "common/images/decode.hpp"
#include "common/images/encode.hpp"
#include "common/images/resize.hpp"
#include "common/sha256.hpp"

using namespace brivanta;
using namespace brivanta::catalog_db;
using brivanta::testing::data_url;
using brivanta::testing::exec;
using brivanta::testing::rows;
using brivanta::testing::scalar;

namespace {

// A well-formed fingerprint of 64 hexadecimal digits that no test stores a picture under. Its
// first four digits give the folders 01/23.
const std::string digits = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// The cast to unsigned char is needed because std::toupper is undefined for negative values, which
// a plain char may hold.
std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// A picture of `width` x `height` of coloured noise, which no encoder can
// shrink to nothing (and which deflate at its highest level handles quickly,
// unlike smooth gradients); `translucent` makes one pixel half transparent.
images::Image test_picture(std::uint32_t width, std::uint32_t height, bool translucent = false) {
    images::Image image = images::make_image({width, height}, 4);
    // The fixed seed makes the same picture on every run.
    std::uint32_t seed = 12345;
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* row = image.row(y);
        for (std::uint32_t x = 0; x < width; ++x) {
            // Unsigned arithmetic wraps at 32 bits, as this kind of generator needs. Its low bits
            // repeat after short periods, so the colours are taken from the upper three bytes.
            seed = seed * 1103515245u + 12345u;
            row[x * 4 + 0] = static_cast<std::uint8_t>(seed >> 24);
            row[x * 4 + 1] = static_cast<std::uint8_t>(seed >> 16);
            row[x * 4 + 2] = static_cast<std::uint8_t>(seed >> 8);
            row[x * 4 + 3] = 255;
        }
    }
    // Index 3 is the alpha of the first pixel. This one value is enough to make the store keep a
    // PNG.
    if (translucent) image.row(0)[3] = 128;
    return image;
}

Bytes png_of(const images::Image& image) {
    auto png = images::encode_png(image);
    EXPECT_TRUE(png) << png.error();
    return png.value_or(Bytes{});
}

}  // namespace

TEST(ImageReference, NormalizesOnlyWholeFingerprints) {
    struct Case {
        std::string source;
        std::optional<std::string> fingerprint;
    };
    // Blanks are dropped around the reference and after the colon, the wide space U+3000 included.
    // The digits may be in capitals but the prefix may not, and the count must be exactly 64: 63,
    // 65 or a "g" among them give no fingerprint.
    const std::vector<Case> cases = {
        {"imgfp:" + digits, digits},
        {" imgfp:" + upper(digits) + " ", digits},
        {"imgfp: " + digits + "\u3000", digits},
        {"imgfp:" + digits.substr(1), std::nullopt},
        {"imgfp:" + digits + "0", std::nullopt},
        {"imgfp:" + digits.substr(1) + "g", std::nullopt},
        {"IMGFP:" + digits, std::nullopt},
        {"imgfp:", std::nullopt},
        {digits, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_image_reference(c.source), c.fingerprint) << c.source;

    EXPECT_EQ(image_relative_path(digits, "png"), "01/23/" + digits + ".png");
    // Only the exact path built from the fingerprint with a known picture extension passes.
    // Climbing with "..", a leading slash or a doubled slash is refused, even where the file name
    // itself is right.
    EXPECT_TRUE(is_image_layout_path(digits, "01/23/" + digits + ".svg"));
    for (std::string path :
         {"01/23/" + digits + ".exe", "01/23/" + digits, "../23/" + digits + ".png", "/01/23/" + digits + ".png",
          "01/23/../../" + digits + ".png", "01//23/" + digits + ".png"})
        EXPECT_FALSE(is_image_layout_path(digits, path)) << path;
}

class ImageStoreTest : public brivanta::testing::SnapshotTest {
protected:
    // Members are initialised when the fixture is constructed, after its base and before SetUp, so
    // each test starts with a connection and a store of its own.
    catalog_db::CatalogConnection connection = open_migrated();
    catalog_db::ImageStore image_store = store();

    // Two levels of result: an error means that the source could not be stored, an empty optional
    // that it stands for no picture. The time is fixed so that runs do not differ.
    Result<std::optional<std::string>> resolve(std::string_view source) {
        return resolve_or_store_image_source(image_store, connection, source, "2026-01-02T03:04:05Z");
    }

    // The stored row of a reference: mime type, extension and size.
    std::string row_of(const std::string& reference) {
        // The substr(6) drops "imgfp:", which is six characters long, and leaves the fingerprint
        // that the table is keyed by.
        return scalar(connection, "SELECT mime_type || '|' || file_extension || '|' || byte_size FROM image_asset "
                                  "WHERE fingerprint = '" +
                                      reference.substr(6) + "'");
    }

    // Finds the file through the store's own lookup, so a wrong path in the row shows up here too.
    // If nothing is found the expectation fails and the result is empty.
    Bytes stored_bytes(const std::string& reference) {
        auto path = resolve_stored_image_path(image_store, connection, reference);
        EXPECT_TRUE(path && *path) << reference;
        std::ifstream in(path && *path ? **path : std::string(), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(ImageStoreTest, KeepsTextItDoesNotOwn) {
    // Three bytes encode to "R0lG" without padding. The payload is therefore sound, and where it
    // is used only the header can be the reason that the store leaves the text alone.
    const std::string gif = base64::encode(Bytes{'G', 'I', 'F'});
    struct Case {
        std::string source;
        std::optional<std::string> result;
    };
    // Text that is not owned comes back with only the outer blanks removed. A data URL is not
    // owned if "data:" or "base64" is in capitals, if it has a further parameter, an unsupported
    // type or no base64 mark, or if its payload is not strict: "R0lGOA" has six characters, which
    // is not a multiple of four.
    const std::vector<Case> cases = {
        {"", std::nullopt},
        {" \t\n", std::nullopt},
        {"  https://example.test/a.png  ", "https://example.test/a.png"},
        {"assets/default.svg", "assets/default.svg"},
        {"imgfp:" + digits.substr(1), "imgfp:" + digits.substr(1)},
        // A well-formed reference to nothing stored is no picture.
        {"imgfp:" + digits, std::nullopt},
        {"DATA:image/gif;base64," + gif, "DATA:image/gif;base64," + gif},
        {"data:image/gif;BASE64," + gif, "data:image/gif;BASE64," + gif},
        {"data:image/gif;charset=x;base64," + gif, "data:image/gif;charset=x;base64," + gif},
        {"data:image/tiff;base64," + gif, "data:image/tiff;base64," + gif},
        {"data:image/svg+xml,<svg/>", "data:image/svg+xml,<svg/>"},
        {"data:image/gif;base64,R0lGOA", "data:image/gif;base64,R0lGOA"},
        {"data:image/gif;base64,R0lG\nODlh", "data:image/gif;base64,R0lG\nODlh"},
        // Leftover bits that are not zero.
        {"data:image/gif;base64,R0l=", "data:image/gif;base64,R0l="},
    };
    for (const Case& c : cases) {
        auto result = resolve(c.source);
        ASSERT_TRUE(result) << c.source << ": " << result.error();
        EXPECT_EQ(*result, c.result) << c.source;
        // What a save keeps without resolving is what resolving gives.
        if (catalog_db::image_source_kept_as_given(c.source)) EXPECT_EQ(*result, c.source) << c.source;
    }
    for (const std::string kept :
         std::vector<std::string>{"assets/default.svg", "DATA:image/gif;base64,R0lGOA", "imgfpx"})
        EXPECT_TRUE(catalog_db::image_source_kept_as_given(kept)) << kept;
    // An empty source, a blank at either end and the prefixes "data:" and "imgfp:" all call for
    // resolving, whatever comes of it.
    for (const std::string resolved :
         std::vector<std::string>{"", " a", "a\u3000", "data:image/gif;base64,R0lGOA", "imgfp:" + digits})
        EXPECT_FALSE(catalog_db::image_source_kept_as_given(resolved)) << resolved;
    // None of the sources above may have written a file, so even the picture folder does not
    // exist.
    EXPECT_FALSE(std::filesystem::exists(images()));
}

TEST_F(ImageStoreTest, StoresUnoptimizedTypesAsReceived) {
    const Bytes svg = {'<', 's', 'v', 'g', '/', '>'};
    // Blanks around the type and capitals within it are accepted, and the row below holds the type
    // in its plain lower-case form.
    auto reference = resolve(" data: Image/SVG+XML ;base64," + base64::encode(svg) + " ");
    ASSERT_TRUE(reference && *reference) << (reference ? "nothing" : reference.error().message());
    // The fingerprint is the SHA-256 of the stored bytes. For SVG these are the bytes received, so
    // the test can compute it from its own input.
    EXPECT_EQ(**reference, "imgfp:" + sha256_hex(svg));
    EXPECT_EQ(row_of(**reference), "image/svg+xml|svg|6");
    EXPECT_EQ(stored_bytes(**reference), svg);

    // The same reference in capitals, with blanks, resolves to it again.
    auto again = resolve("  imgfp:" + upper(sha256_hex(svg)) + " ");
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *reference);

    // A data URL with an empty payload is an error, whereas an empty source is merely no picture.
    auto empty = resolve("data:image/svg+xml;base64,");
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), "cannot persist empty image payload");
}

TEST_F(ImageStoreTest, FitsAndReencodesRasterPictures) {
    struct Case {
        images::Size size;
        bool translucent;
        std::string mime_type;
        images::Size stored;
        std::string stored_type;
    };
    // The longer side is brought to 720 and the other follows: 1440 x 900 is halved to 720 x 450.
    // A side never falls below one pixel, though 1 x 3000 would scale its width to 0.24. Opaque
    // pictures become JPEG; one translucent pixel keeps PNG, as JPEG has no alpha.
    const std::vector<Case> cases = {
        {{1440, 900}, false, "image/png", {720, 450}, "image/jpeg|jpg"},
        {{1000, 1}, false, "image/png", {720, 1}, "image/jpeg|jpg"},
        {{1, 3000}, false, "image/png", {1, 720}, "image/jpeg|jpg"},
        {{2000, 1000}, true, "image/png", {720, 360}, "image/png|png"},
        // The type declared does not matter: the content is a PNG.
        {{800, 800}, false, "image/webp", {720, 720}, "image/jpeg|jpg"},
    };
    for (const Case& c : cases) {
        const Bytes png = png_of(test_picture(c.size.width, c.size.height, c.translucent));
        auto reference = resolve(data_url(c.mime_type, png));
        ASSERT_TRUE(reference && *reference);
        // Only the type and extension are compared. The byte size that follows them in the row
        // depends on the encoder.
        EXPECT_EQ(row_of(**reference).substr(0, c.stored_type.size()), c.stored_type);
        const Bytes stored = stored_bytes(**reference);
        EXPECT_LT(stored.size(), png.size());
        // The dimensions are read from the stored file itself, not from what the store recorded
        // about it.
        auto info = images::probe_image(stored);
        ASSERT_TRUE(info) << info.error();
        EXPECT_EQ(info->size, c.stored) << c.size.width << "x" << c.size.height;
    }
}

// At 8 x 8 the picture needs no resizing, and it is already encoded at quality 1, so encoding it
// again gains nothing. The store then has to fall back on the bytes it was given.
TEST_F(ImageStoreTest, KeepsReceivedBytesWhenNothingComesOutShorter) {
    // A tiny JPEG that no quality shrinks keeps its declared type.
    auto jpeg = images::encode_jpeg(images::to_rgb(test_picture(8, 8)), 1);
    ASSERT_TRUE(jpeg);
    auto reference = resolve(data_url("image/jpg", *jpeg));
    ASSERT_TRUE(reference && *reference);
    // The declared "image/jpg" stays as spelled. A picture that the store encodes itself is
    // recorded as "image/jpeg".
    EXPECT_EQ(row_of(**reference), "image/jpg|jpg|" + std::to_string(jpeg->size()));
    EXPECT_EQ(stored_bytes(**reference), *jpeg);
}

// The header alone must be enough to refuse: 40000 is 0x9c40, and 40000 x 40000 pixels at four
// bytes each would take 6.4 GB once decoded.
TEST_F(ImageStoreTest, RefusesPicturesAboveThePixelBoundBeforeDecoding) {
    // A PNG header that declares 40000 x 40000 pixels and carries no data.
    Bytes png = {0x89, 'P', 'N', 'G',  '\r', '\n', 0x1a, '\n', 0,    0, 0, 13, 'I', 'H', 'D',
                 'R',  0,   0,   0x9c, 0x40, 0,    0,    0x9c, 0x40, 8, 6, 0,  0,   0};
    // The header chunk needs a correct CRC-32. With a wrong one the file could be refused as
    // damaged, and the test would say nothing about its size.
    std::uint32_t crc = 0xffffffffu;
    // Starts at byte 12, after the eight bytes of signature and the four of length, because a
    // chunk's checksum covers its type and data only.
    for (std::size_t i = 12; i < png.size(); ++i) {
        crc ^= png[i];
        // The subtraction gives all ones when the lowest bit is set and zero otherwise, so the
        // polynomial is applied without a branch.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    crc ^= 0xffffffffu;
    // PNG stores its numbers with the highest byte first.
    for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<std::uint8_t>(crc >> shift));
    // Its end, so that it is a whole file.
    png.insert(png.end(), {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xae, 0x42, 0x60, 0x82});
    auto refused = resolve(data_url("image/png", png));
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().message().starts_with("cannot store image: image is too large: 40000 x 40000 pixels"))
        << refused.error();
    EXPECT_EQ(refused.error().kind(), ErrorKind::image_too_large);
    // The refusal comes before anything is written, so no folder is left behind.
    EXPECT_FALSE(std::filesystem::exists(images()));
}

// A picture write killed before its rename leaves a temporary file beside
// the fingerprint's name; the next start removes it and nothing else.
TEST_F(ImageStoreTest, LeftoversOfInterruptedWritesAreRemoved) {
    // A fingerprint of 64 a's would belong under aa/aa. The leftover is removed from ab/cd all the
    // same, so the removal does not depend on the folder matching the name.
    const std::filesystem::path folder = images() / "ab" / "cd";
    std::filesystem::create_directories(folder);
    const std::string fingerprint(64, 'a');
    for (const std::string& name :
         {fingerprint + ".png", fingerprint + ".png.00ff00ff.tmp", fingerprint + ".jpg.1234.tmp"})
        std::ofstream(folder / name) << "x";
    // Of the three files one is counted. The .jpg.1234.tmp file is not: its middle part has four
    // characters where the removed one has eight.
    EXPECT_EQ(remove_image_write_leftovers(app), 1);
    EXPECT_TRUE(std::filesystem::exists(folder / (fingerprint + ".png")));
    EXPECT_FALSE(std::filesystem::exists(folder / (fingerprint + ".png.00ff00ff.tmp")));
}

TEST(ImageShrink, StoredPhotoIsAsCloseToTheFullPictureAsWithoutShortcuts) {
    // The store decodes a large JPEG at a reduced DCT scale, resampling rows
    // as they come, and encodes at quality 82. Measured against the whole
    // picture decoded at full size and resized, the stored picture must be
    // as good as the same encode of that full-size resize.
    images::Image photo = images::make_image({2400, 1800}, 3);
    std::uint32_t seed = 99;
    for (std::uint32_t y = 0; y < 1800; ++y)
        for (std::uint32_t x = 0; x < 2400; ++x) {
            seed = seed * 1103515245u + 12345u;
            // The top four bits give 0 to 15, so the grain runs from -8 to 7.
            const int grain = int(seed >> 28) - 8;
            std::uint8_t* p = photo.row(y) + x * 3;
            // The channels differ on purpose: red is a slow ramp, green has smooth waves and blue
            // a hard-edged checkerboard of 120 pixels, so that both blur and ringing would cost
            // quality.
            p[0] = static_cast<std::uint8_t>(std::clamp(int(x / 10) + grain, 0, 255));
            p[1] = static_cast<std::uint8_t>(std::clamp(int(128 + 90 * std::sin(x / 37.0 + y / 23.0)) + grain, 0, 255));
            p[2] = static_cast<std::uint8_t>((x / 120 + y / 120) % 2 ? 200 : 40);
        }
    const Bytes jpeg = *images::encode_jpeg(photo, 92);
    // The yardstick for both measurements: the same JPEG decoded at full size and then resized.
    // Comparing with `photo` instead would also count the loss of the first encoding.
    const images::Image reference = images::resize_lanczos3(*images::decode_image(jpeg), {720, 540});
    const auto psnr = [&](ByteView stored_jpeg) {
        auto stored = images::decode_image(stored_jpeg);
        EXPECT_TRUE(stored) << stored.error();
        // A picture of another size scores 0 dB, which fails the final comparison and keeps the
        // loop below from reading past its pixels.
        if (!stored || stored->size() != reference.size()) return 0.0;
        double squares = 0;
        for (std::size_t i = 0; i < reference.pixels.size(); ++i) {
            const double d = double(stored->pixels[i]) - double(reference.pixels[i]);
            squares += d * d;
        }
        // Peak signal-to-noise ratio in decibels, where higher is closer. The mean is taken over
        // channel values rather than whole pixels, since `pixels` holds one entry per channel.
        return 10 * std::log10(255.0 * 255.0 * double(reference.pixels.size()) / squares);
    };
    auto shrunk = shrink_image(jpeg);
    ASSERT_TRUE(shrunk && *shrunk);
    EXPECT_EQ((*shrunk)->mime_type, "image/jpeg");
    const double ours = psnr((*shrunk)->bytes);
    // The best that quality 82 can be expected to give: the reference itself encoded once, so its
    // only loss is that of the encoder.
    const double without_shortcuts = psnr(*images::encode_jpeg(reference, 82));
    // Half a decibel is allowed for the shortcuts: if the plain way reached 35 dB, the stored
    // picture would have to be above 34.5.
    EXPECT_GT(ours, without_shortcuts - 0.5) << ours << " dB against " << without_shortcuts << " dB";
}
