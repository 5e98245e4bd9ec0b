/*
 * Checks how wallpaper pictures are fitted, cropped and stored, from the encoder alone up to the
 * page's commands. Pictures come from fixtures or are made in memory, and the resulting JPEGs are
 * checked both byte by byte and after decoding. Cropping works through a private temporary folder,
 * so the fixture points TMPDIR below the test's own root, where leftovers and the folder's mode
 * can be examined. The failure cases also check that a refused picture or argument leaves neither
 * temporary files nor gallery entries.
 */
#include <sys/stat.h>
#include <unistd.h>

#include "common/base64.hpp"
#include "common/images/decode.hpp"
#include "common/images/encode.hpp"
#include "common/images/whole_picture.hpp"
#include "preferences/wallpaper_image.hpp"
#include "preferences_folder.hpp"

using namespace brivanta;
using namespace brivanta::preferences;
using brivanta::testing::rejection_message;

namespace {

// A file that cannot be opened gives no bytes rather than an error, so a wrong path shows up later
// as a picture that does not decode.
Bytes read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes read_fixture(const std::string& name) {
    return read_bytes(std::filesystem::path(BRIVANTA_FIXTURES) / "wallpaper" / name);
}

// The type goes in unchanged, which lets a caller pass blanks or capitals to see how the command
// treats them.
std::string data_url(std::string_view type, ByteView bytes) {
    return "data:" + std::string(type) + ";base64," + base64::encode(bytes);
}

// A synthetic picture of one colour.
Bytes solid_png(std::uint32_t width, std::uint32_t height) {
    images::Image image = images::make_image({width, height}, 3);
    // Sets the first of the three channels only. The colour expected by the callers, 90, 0, 0,
    // counts on make_image leaving the other two at zero.
    for (std::size_t i = 0; i < image.pixels.size(); i += 3) image.pixels[i] = 90;
    return *images::encode_png(image);
}

struct Rgb {
    int r, g, b;
};

// The quadrant colours of the fixtures (tests/fixtures/wallpaper/make_fixtures.sh).
constexpr Rgb red{200, 30, 30}, green{30, 160, 60}, blue{40, 60, 200}, yellow{230, 210, 40};

// Checks that `jpeg` is a baseline JPEG without metadata of the given size
// whose pixels away from the edges all lie near `colour`.
void expect_wallpaper(const Bytes& jpeg, images::Size size, std::optional<Rgb> colour = {}) {
    // The checks below index from both ends, so a shorter result must stop here. The assertion
    // leaves this helper only; the calling test goes on.
    ASSERT_GE(jpeg.size(), 4u);
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
    // The end-of-image marker must be the very last thing, so a stream that was cut short or has
    // bytes after it fails.
    EXPECT_EQ(jpeg[jpeg.size() - 2], 0xFF);
    EXPECT_EQ(jpeg[jpeg.size() - 1], 0xD9);
    bool baseline = false, metadata = false;
    // Walks the header segments that follow the two-byte start marker. Each is 0xFF, a marker byte
    // and a big-endian length that counts its own two bytes but not the marker, hence the step of
    // 2 plus length: FF E0 00 10 has length 16 and moves i from 2 to 20. The bound i + 3 keeps
    // both length bytes inside the data.
    for (std::size_t i = 2; i + 3 < jpeg.size() && jpeg[i] == 0xFF;) {
        std::uint8_t marker = jpeg[i + 1];
        // 0xC0 starts a baseline frame; a progressive one has 0xC2 and would leave the flag unset.
        if (marker == 0xC0) baseline = true;
        // 0xE0 is left out of the range because it is the ordinary JFIF header, not metadata.
        if (marker >= 0xE1 && marker <= 0xEF) metadata = true;  // EXIF, ICC and the like
        if (marker == 0xDA) break;                              // the scan follows
        i += 2 + (std::size_t{jpeg[i + 2]} << 8 | jpeg[i + 3]);
    }
    EXPECT_TRUE(baseline);
    EXPECT_FALSE(metadata);

    auto decoded = images::decode_image(jpeg);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->size(), size);
    EXPECT_EQ(decoded->channels, 3u);
    // Callers leave the colour out when the picture shows several quadrants and has no single
    // colour to compare.
    if (!colour) return;
    int worst = 0;
    // Eight pixels on each side are skipped, as scaling and JPEG blocks may blur the edges. Adding
    // 8 to the unsigned counter, instead of taking 8 from the size, avoids a wrap on small
    // pictures. A result of 854 x 1 or 2 x 480 has no pixel that far in, so only its size and
    // structure are checked.
    for (std::uint32_t y = 8; y + 8 < decoded->height; ++y)
        for (std::uint32_t x = 8; x + 8 < decoded->width; ++x) {
            const std::uint8_t* p = decoded->row(y) + x * 3;
            worst =
                std::max({worst, std::abs(p[0] - colour->r), std::abs(p[1] - colour->g), std::abs(p[2] - colour->b)});
        }
    // JPEG is lossy, so each channel may differ by up to 12 from the expected value; worst holds
    // the largest difference of any pixel and channel.
    EXPECT_LE(worst, 12) << "a pixel strays from the expected colour";
}

class WallpaperTest : public brivanta::testing::PreferencesFolderTest {
protected:
    // The base class must run first because it sets root, from which the temporary folder's path
    // is made.
    void SetUp() override {
        PreferencesFolderTest::SetUp();
        temp = root / "tmp";
        std::filesystem::create_directories(temp);
        tmpdir.emplace("TMPDIR", temp.string());
    }
    void TearDown() override {
        tmpdir.reset();
        PreferencesFolderTest::TearDown();
    }

    // Unlike names(), this passes no error code, so a missing folder throws. An empty result
    // therefore also shows that the folder was made.
    std::vector<std::string> temp_names() const {
        std::vector<std::string> out;
        for (const auto& entry : std::filesystem::directory_iterator(temp / "brivanta_wallpaper_tmp"))
            out.push_back(entry.path().filename().string());
        return out;
    }

    std::filesystem::path temp;
    std::optional<brivanta::testing::ScopedEnv> tmpdir;
};

}  // namespace

TEST(WallpaperJpeg, FitsIntoTheBoxEnlargingOrShrinking) {
    struct Case {
        images::Size source, fitted;
    };
    // The box is 854 x 480 and the smaller of the two scales wins. For 1920 x 1080 these are
    // 0.4448 and 0.4444, so the width becomes 853.3, kept as 853. For 2560 x 1080 the width
    // decides and the height becomes 360.3, kept as 360. 100 x 50 grows by 8.54 to 854 x 427.
    // 10000 x 1 would shrink to a height of 0.09, so one pixel is the least a side can have.
    for (auto c : {Case{{1920, 1080}, {853, 480}}, Case{{1080, 1920}, {270, 480}}, Case{{2560, 1080}, {854, 360}},
                   Case{{100, 50}, {854, 427}}, Case{{854, 480}, {854, 480}}, Case{{10000, 1}, {854, 1}}}) {
        auto jpeg = encode_wallpaper_jpeg(solid_png(c.source.width, c.source.height));
        ASSERT_TRUE(jpeg) << jpeg.error();
        expect_wallpaper(*jpeg, c.fitted, Rgb{90, 0, 0});
    }
}

TEST(WallpaperJpeg, RefusesWhatItCannotDecode) {
    struct Case {
        Bytes bytes;
        const char* error;
    };
    const Bytes png = read_fixture("quadrants.png");
    // The errors are compared as prefixes, which leaves the PNG decoder's own wording open. The
    // first 100 bytes still hold the PNG signature, so that case gets past format detection and
    // fails in the decoder. The oversized picture keeps within 32768 on each side but has 400
    // million pixels, four times the limit.
    for (const auto& c : {
             Case{{}, "cannot decode image bytes: unsupported image format"},
             Case{Bytes(png.begin(), png.begin() + 100), "cannot decode image bytes: png: "},
             // Refused from the header, before any pixel memory is taken.
             Case{read_fixture("oversized.png"),
                  "cannot decode image bytes: image is too large: 20000 x 20000 pixels (the limit is 100000000 "
                  "pixels and 32768 on each side)"},
         }) {
        auto jpeg = encode_wallpaper_jpeg(c.bytes);
        ASSERT_FALSE(jpeg);
        EXPECT_EQ(jpeg.error().message().rfind(c.error, 0), 0u) << jpeg.error();
    }
}

TEST_F(WallpaperTest, CropsARealPngAndJpeg) {
    struct Case {
        WallpaperCropInputDto crop;
        images::Size size;
        std::optional<Rgb> colour;
    };
    // The fixtures are 800 x 600 with quadrants meeting at 400, 300: red and green above, blue and
    // yellow below. A 400 x 300 crop grows by 1.6 to 640 x 480. With x 5000 the crop starts at
    // column 799 and is 1 x 200, which grows by 2.4 to a width of 2. With y 500 only 100 rows
    // remain, so 100 x 100 becomes 480 x 480. In the last case x plus width does not fit into 32
    // bits, so the clamping must not depend on that sum.
    const std::vector<Case> cases{
        {{400, 0, 400, 300}, {640, 480}, green},
        {{0, 300, 400, 300}, {640, 480}, blue},
        {{500, 350, 200, 100}, {854, 427}, yellow},
        {{0, 0, 800, 600}, {640, 480}, {}},
        // Clamped: past the right edge one column stays; beyond the bottom the
        // rest of the picture; a zero width and height keep one pixel.
        {{5000, 10, 300, 200}, {2, 480}, green},
        {{10, 500, 100, 5000}, {480, 480}, blue},
        // One pixel is square, so it grows to 480 x 480.
        {{100, 100, 0, 0}, {480, 480}, red},
        {{4294967295u, 4294967295u, 4294967295u, 4294967295u}, {480, 480}, yellow},
    };
    for (const char* fixture : {"quadrants.png", "quadrants.jpg"}) {
        const Bytes picture = read_fixture(fixture);
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << fixture << " x " << c.crop.x << " y " << c.crop.y << " w "
                                              << c.crop.width << " h " << c.crop.height);
            auto jpeg = crop_wallpaper_image(picture, c.crop);
            ASSERT_TRUE(jpeg) << jpeg.error();
            expect_wallpaper(*jpeg, c.size, c.colour);
        }
    }
    // The crops leave nothing behind, and the folder is private.
    EXPECT_TRUE(temp_names().empty());
    struct stat info;
    // lstat does not follow a symbolic link, so the mode is that of the entry itself; the mask
    // below drops the file type bits.
    ASSERT_EQ(::lstat((temp / "brivanta_wallpaper_tmp").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(WallpaperTest, AFailedCropLeavesNoTemporaryFiles) {
    struct Case {
        Bytes bytes;
        const char* error;
    };
    for (const auto& c : {Case{Bytes{'n', 'o', 'p', 'e'}, "unsupported image format"},
                          Case{read_fixture("oversized.png"), "image is too large: 20000 x 20000 pixels"}}) {
        auto jpeg = crop_wallpaper_image(c.bytes, {0, 0, 10, 10});
        ASSERT_FALSE(jpeg);
        // The temporary file's own name is not fixed, so the text before it and the text after it
        // are checked separately.
        const std::string prefix =
            "cannot decode wallpaper temp original '" + (temp / "brivanta_wallpaper_tmp").string() + "/";
        EXPECT_EQ(jpeg.error().message().rfind(prefix, 0), 0u) << jpeg.error();
        EXPECT_NE(jpeg.error().message().find(".original': " + std::string(c.error)), std::string::npos)
            << jpeg.error();
        EXPECT_TRUE(temp_names().empty());
    }
}

// The temporary folder's name in the shared temporary folder is predictable,
// so a folder there that is not private to this user is refused.
TEST_F(WallpaperTest, RefusesATemporaryFolderThatIsNotPrivate) {
    // Hides the fixture's member of the same name: in this test folder means the temporary folder,
    // not the preferences folder.
    const std::filesystem::path folder = temp / "brivanta_wallpaper_tmp";
    const std::string prefix =
        "cannot create wallpaper temp directory: '" + folder.string() + "' is not a folder private to this user";
    const Bytes picture = read_fixture("quadrants.png");

    // The mode is set by a separate chmod because the umask would take bits away from the one
    // given at creation.
    std::filesystem::create_directory(folder);
    ::chmod(folder.c_str(), 0777);
    // The empty crop is valid and stands for one pixel, as the last call of this test shows, so a
    // refusal here can come only from the folder.
    EXPECT_EQ(crop_wallpaper_image(picture, {}).error(),
              prefix + " (mode 0777, owner " + std::to_string(::geteuid()) + ")");
    ::chmod(folder.c_str(), 0750);
    // Access for the group alone is enough for a refusal.
    EXPECT_EQ(crop_wallpaper_image(picture, {}).error(),
              prefix + " (mode 0750, owner " + std::to_string(::geteuid()) + ")");
    ::chmod(folder.c_str(), 0700);
    if (::geteuid() == 0) {  // only the superuser can give a folder away
        // The mode is 0700 by now, so the foreign owner is the only reason left to refuse.
        ASSERT_EQ(::chown(folder.c_str(), 4242, 4242), 0);
        EXPECT_EQ(crop_wallpaper_image(picture, {}).error(), prefix + " (mode 0700, owner 4242)");
    }
    // remove fails on a folder that is not empty, so this also shows that the refused crops wrote
    // nothing into it.
    std::filesystem::remove(folder);

    std::filesystem::create_directory(temp / "elsewhere");
    ::chmod((temp / "elsewhere").c_str(), 0700);
    // The target is private and owned by this user, so it would pass by itself; the link is what
    // must be refused.
    std::filesystem::create_directory_symlink(temp / "elsewhere", folder);
    EXPECT_EQ(crop_wallpaper_image(picture, {}).error(), prefix + " (not a folder)");
    // Removes the link and leaves its target, which is examined at the end.
    std::filesystem::remove(folder);

    std::ofstream(folder) << "a file";
    EXPECT_EQ(crop_wallpaper_image(picture, {}).error(), prefix + " (not a folder)");
    std::filesystem::remove(folder);

    // With nothing in the way the crop makes the folder itself and succeeds.
    EXPECT_TRUE(crop_wallpaper_image(picture, {}));
    EXPECT_TRUE(std::filesystem::is_empty(temp / "elsewhere"));
}

TEST_F(WallpaperTest, StoreCommandsPutFittedJpegsInTheGallery) {
    const std::string png_url = data_url("image/png", read_fixture("quadrants.png"));
    // Blanks around the data URL and unknown keys in the crop are accepted. The rectangle is the
    // lower right quadrant, hence the yellow expected below.
    auto answer = call(
        "wallpaper_store_cropped_image_data_url",
        json::write_compact(json::Object{
            {"imageDataUrl", "  " + png_url + "\n"},
            {"crop", json::Object{{"x", 400}, {"y", 300}, {"width", 400}, {"height", 300}, {"extra", "ignored"}}}}));
    ASSERT_TRUE(answer.ok) << answer.json;
    auto item = json::parse(answer.json);
    const std::string path = item->find("absolutePath")->as_string();
    EXPECT_EQ(std::filesystem::path(path).parent_path(), folder / "wallpaper_gallery");
    expect_wallpaper(read_bytes(path), {640, 480}, yellow);

    // The media type may have blanks and capitals, whereas a scheme written as DATA: is refused in
    // the next test.
    answer = call(
        "wallpaper_store_image_data_url",
        json::write_compact(json::Object{{"imageDataUrl", data_url(" IMAGE/JPEG ", read_fixture("quadrants.jpg"))}}));
    ASSERT_TRUE(answer.ok) << answer.json;
    auto second = json::parse(answer.json);
    expect_wallpaper(read_bytes(second->find("absolutePath")->as_string()), {640, 480});
    auto listed = json::parse(call("wallpaper_list_gallery").json);
    ASSERT_EQ(listed->as_array().size(), 2u);
    // Each stored item is looked up by its id, so the check does not depend on the order of two
    // stores made close together.
    for (const json::Value& stored : {*item, *second}) {
        const json::Value* id = stored.find("id");
        EXPECT_TRUE(
            std::ranges::any_of(listed->as_array(), [&](const json::Value& v) { return *v.find("id") == *id; }));
    }

    // The array form of the rectangle.
    answer =
        call("wallpaper_store_cropped_image_data_url",
             json::write_compact(json::Object{{"imageDataUrl", png_url}, {"crop", *json::parse("[0,0,400,300]")}}));
    EXPECT_TRUE(answer.ok) << answer.json;
    EXPECT_EQ(names("wallpaper_gallery").size(), 3u);
}

TEST_F(WallpaperTest, StoreCommandsRejectBadPicturesAndLeaveTheGalleryAlone) {
    const std::string oversized = data_url("image/png", read_fixture("oversized.png"));
    Bytes cut = read_fixture("quadrants.png");
    cut.resize(cut.size() / 2);
    // Taking off two bytes removes the place of the JPEG's end marker. Nearly all of the picture
    // is still there, yet it must count as incomplete.
    Bytes cut_jpeg = read_fixture("quadrants.jpg");
    cut_jpeg.resize(cut_jpeg.size() - 2);
    struct Case {
        const char* command;
        std::string url;
        std::string message;
    };
    // The first five cases fail on the form of the URL, before any picture is looked at. Four more
    // characters, one Base64 group, take the payload over the size limit. The oversized PNG is
    // complete and small as a file, so it is refused only by the decoder's limit on pixels.
    const std::vector<Case> cases{
        {"wallpaper_store_image_data_url", "DATA:image/png;base64,AA==", "image payload must be a data url"},
        {"wallpaper_store_image_data_url", "data:image/png;base64", "invalid image data url payload"},
        {"wallpaper_store_image_data_url", "data:image/png;BASE64,AA==", "image data url must be base64 encoded"},
        {"wallpaper_store_image_data_url", "data:text/plain;base64,AA==", "image data url must use an image mime type"},
        {"wallpaper_store_image_data_url", "data:image/png;base64,AA", "cannot decode image data url: "},
        // What the page refuses, in its words: no picture, a picture cut
        // short, a file over the limit (before its Base64 is decoded).
        {"wallpaper_store_image_data_url", "data:image/png;base64,",
         std::string(images::picture_refusal::not_a_picture)},
        {"wallpaper_store_image_data_url", data_url("image/png", cut),
         std::string(images::picture_refusal::incomplete)},
        {"wallpaper_store_image_data_url", "data:image/png;base64," + std::string(images::max_picture_base64 + 4, 'A'),
         images::picture_refusal::too_large()},
        {"wallpaper_store_image_data_url", oversized, "cannot decode image bytes: image is too large: 20000 x 20000"},
        {"wallpaper_store_cropped_image_data_url",
         "data:image/png;base64,AA==", std::string(images::picture_refusal::not_a_picture)},
        {"wallpaper_store_cropped_image_data_url", data_url("image/jpeg", cut_jpeg),
         std::string(images::picture_refusal::incomplete)},
        {"wallpaper_store_cropped_image_data_url",
         "data:image/png;BASE64,AA==", "image data url must be base64 encoded"},
    };
    for (const Case& c : cases) {
        // Some of these URLs are very long, so the trace shows only their beginning.
        SCOPED_TRACE(c.url.substr(0, 60));
        // Both commands get a crop; the one that stores whole pictures ignores the extra key.
        auto answer = call(c.command, json::write_compact(json::Object{
                                          {"imageDataUrl", c.url},
                                          {"crop", json::Object{{"x", 0}, {"y", 0}, {"width", 1}, {"height", 1}}}}));
        std::string message = rejection_message(answer, c.command);
        EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
    }
    // names() gives an empty list for a missing folder too, so this holds whether or not a refused
    // call made the gallery.
    EXPECT_TRUE(names("wallpaper_gallery").empty());
}

TEST_F(WallpaperTest, CropArgumentErrorsStopBeforeTheBody) {
    const std::string prefix = "invalid args `crop` for command `wallpaper_store_cropped_image_data_url`: ";
    struct Case {
        const char* crop;
        const char* error;
    };
    // Fields are looked for in the order x, y, width, height and the first one missing is named:
    // the second case lacks y and height and reports y. 4294967296 is one more than a u32 can
    // hold. An array must have exactly four elements, with different texts for too few and too
    // many.
    for (auto c : {
             Case{R"({"y":0,"width":1,"height":1})", "missing field `x`"},
             Case{R"({"x":0,"width":1})", "missing field `y`"},
             Case{R"({"x":-1,"y":0,"width":1,"height":1})", "invalid value: integer `-1`, expected u32"},
             Case{R"({"x":4294967296,"y":0,"width":1,"height":1})",
                  "invalid value: integer `4294967296`, expected u32"},
             Case{R"({"x":1.5,"y":0,"width":1,"height":1})", "invalid type: floating point `1.5`, expected u32"},
             Case{R"({"x":"1","y":0,"width":1,"height":1})", "invalid type: string \"1\", expected u32"},
             Case{R"({"x":null,"y":0,"width":1,"height":1})", "invalid type: null, expected u32"},
             Case{"[0,0,1]", "invalid length 3, expected struct WallpaperCropInputDto with 4 elements"},
             Case{"[0,0,1,1,1]", "invalid length 5, expected fewer elements in array"},
             Case{"true", "invalid type: boolean `true`, expected struct WallpaperCropInputDto"},
         }) {
        // The crop is pasted in as text so that numbers such as 1.5 reach the parser as written.
        // The payload is no picture either, so an error about the crop shows that the arguments
        // are checked first.
        auto answer = call("wallpaper_store_cropped_image_data_url",
                           std::string(R"({"imageDataUrl":"data:image/png;base64,AA==","crop":)") + c.crop + "}");
        EXPECT_EQ(json::parse(answer.json)->as_string(), prefix + c.error) << c.crop;
    }
    // Neither folder exists, which shows that the command's body did not run for any of the cases.
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_FALSE(std::filesystem::exists(temp / "brivanta_wallpaper_tmp"));
}
