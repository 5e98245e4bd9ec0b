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

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "../tests/support/fake_app.hpp"
#include "../tests/support/temp_dir.hpp"
#include "common/file_io.hpp"
#include "common/images/decode.hpp"
#include "common/images/encode.hpp"
#include "preferences/preferences_file.hpp"
#include "preferences/wallpaper_image.hpp"

using namespace brivanta;
namespace fs = std::filesystem;

namespace {

constexpr int repetitions = 5;

template <typename T>
T checked(Result<T> result, const char* what) {
    if (!result) {
        std::fprintf(stderr, "%s: %s\n", what, result.error().c_str());
        std::exit(1);
    }
    if constexpr (!std::is_void_v<T>) return std::move(*result);
}

// The median wall time of `repetitions` runs, in milliseconds.
double median_ms(const std::function<void()>& run) {
    std::vector<double> times;
    for (int i = 0; i < repetitions; ++i) {
        auto start = std::chrono::steady_clock::now();
        run();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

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
    double decode = median_ms([&] { checked(images::decode_image(bytes), "decode"); });
    double store = median_ms([&] { checked(preferences::encode_wallpaper_jpeg(bytes), "fit and encode"); });
    double crop = median_ms([&] { checked(preferences::crop_wallpaper_image(bytes, {100, 100, 1600, 900}), "crop"); });
    std::printf("%-22s decode %8.1f ms | store %8.1f ms (x%.2f) | crop 1600x900 %8.1f ms (x%.2f)\n", name, decode,
                store, store / decode, crop, crop / decode);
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
    double plain = median_ms([&] { checked(files::write_file(root.path() / "plain.json", text), "plain write"); });
    double safe = median_ms([&] { checked(preferences::store_preferences_file(app, preferences), "store"); });
    std::printf("%-22s plain write %6.3f ms | crash-safe save %6.3f ms (x%.1f)\n", "preferences.json", plain, safe,
                safe / plain);
}
