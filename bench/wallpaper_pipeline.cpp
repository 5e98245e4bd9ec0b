// What the wallpaper import costs on the pictures people pick: a 4000 x 3000
// camera JPEG and a 1920 x 1080 PNG screenshot, through the plain store's
// fitting and encoding and through the crop with its two temporary files.
//
// The baseline, measured in the same run on the same bytes: one full decode
// of the picture, the work no import can avoid. The ratios say what fitting,
// encoding and the crop's round trip through the temporary folder add.
//
// A second pair compares a preferences save (temporary file, flush, backup,
// rename, folder flush) with writing the same text once without flushing.

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "../tests/support/fake_app.hpp"
#include "../tests/support/temp_dir.hpp"
#include "common/file_io.hpp"
#include "common/images/decode.hpp"
#include "common/images/encode.hpp"
#include "harness.hpp"
#include "preferences/preferences_file.hpp"
#include "preferences/wallpaper_image.hpp"

using namespace brivanta;
namespace fs = std::filesystem;

namespace {

constexpr int repetitions = 5;

template <typename T>
T checked(Result<T> result, const char* what) {
    if constexpr (std::is_void_v<T>)
        bench::must(result, what);
    else
        return bench::must(std::move(result), what);
}

bench::Stats timed(const std::function<void()>& run) { return bench::time_ms(repetitions, run); }

// A picture with smooth gradients and some detail, so the codecs do real work.
images::Image photo(std::uint32_t width, std::uint32_t height) {
    images::Image image = images::make_image({width, height}, 3);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* p = image.row(y) + x * 3;
            p[0] = static_cast<std::uint8_t>(x * 255 / width);
            p[1] = static_cast<std::uint8_t>(y * 255 / height);
            p[2] = static_cast<std::uint8_t>(((x / 7) ^ (y / 5)) * 37);
        }
    return image;
}

void compare_picture(const char* name, const Bytes& bytes) {
    const bench::Stats decode = timed([&] { checked(images::decode_image(bytes), "decode"); });
    const bench::Stats store = timed([&] { checked(preferences::encode_wallpaper_jpeg(bytes), "fit and encode"); });
    const bench::Stats crop = timed([&] {
        checked(preferences::crop_wallpaper_image(bytes, {100, 100, 1600, 900}), "crop");
    });
    const std::string baseline = std::string("one full decode of the same ") + name;
    bench::report(std::string(name) + ", stored as a wallpaper (fit and encode)", store, baseline, decode);
    bench::report(std::string(name) + ", cropped to 1600 x 900", crop, baseline, decode);
}

}  // namespace

int main() {
    testing::TempDir root;
    testing::ScopedEnv appdata("APPDATA", root.path().string());
    testing::ScopedEnv tmpdir("TMPDIR", root.path().string());
    testing::FakeApp app(root.path());

    compare_picture("4000x3000 JPEG q90", checked(images::encode_jpeg(photo(4000, 3000), 90), "make jpeg"));
    compare_picture("1920x1080 PNG", checked(images::encode_png(photo(1920, 1080)), "make png"));

    preferences::PreferencesFile preferences;
    const std::string text = json::write_pretty(preferences::preferences_value(preferences));
    fs::create_directories(root.path() / "brivanta");
    const bench::Stats plain =
        timed([&] { checked(files::write_file(root.path() / "plain.json", text), "plain write"); });
    const bench::Stats safe = timed([&] { checked(preferences::store_preferences_file(app, preferences), "store"); });
    bench::report("preferences.json, crash-safe save", safe, "the same text written once without flushing", plain);
}
