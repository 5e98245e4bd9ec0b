// What the wallpaper import costs on the pictures people pick: a 4000 x 3000
// camera JPEG and a 1920 x 1080 PNG screenshot, through the plain store's
// fitting and encoding (into 854 x 480, JPEG at quality 60) and through the
// crop with its two temporary files.
//
// The floor, measured in the same run on the same files: the faster of
// vipsthumbnail and ImageMagick's convert making the same wallpaper with
// their best options (the JPEG decoded at the smallest scale that covers the
// box, their shrink-on-load), each less its own process start, which the
// program never pays (outside_tool.hpp). The crop's floor is convert cutting
// the same rectangle and fitting it in one process: a cut of a full-size
// picture cannot shrink on load.
//
// A second pair compares a preferences save (temporary file, flush, backup,
// rename, folder flush) with its floor: the same text written crash-safe by
// hand (temporary file, fsync, rename, fsync of the folder), the least any
// save that survives a crash costs.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "../tests/support/fake_app.hpp"
#include "../tests/support/temp_dir.hpp"
#include "common/file_io.hpp"
#include "common/images/encode.hpp"
#include "harness.hpp"
#include "outside_tool.hpp"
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

void write_bytes(const fs::path& path, const Bytes& bytes) {
    checked(files::write_file(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())),
            "write picture");
}

// Goals over the floor's own work (wall medians): fitting and encoding does
// what the tools do, within a fifth of the faster; the crop adds its two
// temporary files (a fast PNG written and read back) to a full decode, within
// half again of convert's crop in one process.
constexpr double store_goal = 1.2;
constexpr double crop_goal = 1.5;

void compare_picture(const char* name, const Bytes& bytes, const fs::path& folder, bool jpeg) {
    const std::string input = (folder / (jpeg ? "in.jpg" : "in.png")).string();
    write_bytes(input, bytes);
    const std::string out = (folder / "out.jpg").string();
    const std::vector<std::string> vips_no_op = {"vipsthumbnail", "--vips-version"};
    const std::vector<std::string> magick_no_op = {"convert", "xc:", "null:"};
    std::vector<std::string> magick_store = {"convert"};
    if (jpeg) magick_store.insert(magick_store.end(), {"-define", "jpeg:size=854x480"});
    magick_store.insert(magick_store.end(),
                        {input, "-filter", "Lanczos", "-thumbnail", "854x480", "-quality", "60", out});
    const std::vector<bench::OutsideTool> store_tools = {
        {"vipsthumbnail IN --size 854x480 -o OUT.jpg[Q=60,strip]",
         {"vipsthumbnail", input, "--size", "854x480", "-o", out + "[Q=60,strip]"},
         vips_no_op},
        {std::string("convert ") + (jpeg ? "-define jpeg:size=854x480 " : "") +
             "IN -filter Lanczos -thumbnail 854x480 -quality 60 OUT.jpg",
         magick_store, magick_no_op},
    };
    const std::vector<bench::OutsideTool> crop_tools = {
        {"convert IN -crop 1600x900+100+100 +repage -filter Lanczos -resize 854x480 -quality 60 OUT.jpg",
         {"convert", input, "-crop", "1600x900+100+100", "+repage", "-filter", "Lanczos", "-resize", "854x480",
          "-quality", "60", out},
         magick_no_op},
    };

    std::vector<double> store, crop;
    auto time_ours = [&] {
        for (int i = 0; i < repetitions; ++i) {
            store.push_back(
                bench::elapsed_ms([&] { checked(preferences::encode_wallpaper_jpeg(bytes), "fit and encode"); }));
            crop.push_back(bench::elapsed_ms([&] {
                checked(preferences::crop_wallpaper_image(bytes, {100, 100, 1600, 900}), "crop");
            }));
        }
    };
    std::printf("== %s\n  the outside tools, 7 rounds each (each round its no-op, then its work):\n", name);
    // Ours before and after the tools, so that drift of the machine falls on
    // both alike.
    time_ours();
    const std::optional<bench::Floor> store_floor = bench::fastest_tool(store_tools, 7);
    const std::optional<bench::Floor> crop_floor = bench::fastest_tool(crop_tools, 7);
    time_ours();
    if (!store_floor || !crop_floor) {
        std::printf("  an outside tool did not run: nothing to compare\n");
        ++bench::goals_missed();
        return;
    }
    const std::string taken_off = ", its own work (process start taken off)";
    bench::report(std::string(name) + ", stored as a wallpaper (fit and encode)", bench::stats_of(store),
                  "floor, " + store_floor->name + taken_off, store_floor->work.wall, store_goal);
    bench::report(std::string(name) + ", cropped to 1600 x 900", bench::stats_of(crop),
                  "floor, " + crop_floor->name + taken_off, crop_floor->work.wall, crop_goal);
}

// The least a crash-safe save of `text` costs: a temporary file written and
// flushed, renamed over the target, the folder flushed.
void crash_safe_by_hand(const fs::path& target, const std::string& text) {
    const fs::path temporary = target.string() + ".tmp";
    const int file = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (file < 0 || ::write(file, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
        ::fsync(file) != 0 || ::close(file) != 0 || ::rename(temporary.c_str(), target.c_str()) != 0) {
        std::fprintf(stderr, "the floor's save failed\n");
        std::exit(1);
    }
    const int folder = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0 || ::fsync(folder) != 0) std::exit(1);
    ::close(folder);
}

// A crash-safe save adds a backup to the floor's steps: within twice its
// time.
constexpr double preferences_goal = 2.0;

}  // namespace

int main() {
    testing::TempDir root;
    testing::ScopedEnv appdata("APPDATA", root.path().string());
    testing::ScopedEnv tmpdir("TMPDIR", root.path().string());
    testing::FakeApp app(root.path());

    compare_picture("4000x3000 JPEG q90", checked(images::encode_jpeg(photo(4000, 3000), 90), "make jpeg"), root.path(),
                    true);
    compare_picture("1920x1080 PNG", checked(images::encode_png(photo(1920, 1080)), "make png"), root.path(), false);

    preferences::PreferencesFile preferences;
    const std::string text = json::write_pretty(preferences::preferences_value(preferences));
    fs::create_directories(root.path() / "brivanta");
    std::vector<double> safe, by_hand;
    // The two take turns.
    for (int i = 0; i < 3 * repetitions; ++i) {
        by_hand.push_back(bench::elapsed_ms([&] { crash_safe_by_hand(root.path() / "plain.json", text); }));
        safe.push_back(
            bench::elapsed_ms([&] { checked(preferences::store_preferences_file(app, preferences), "store"); }));
    }
    bench::report(
        "preferences.json, crash-safe save", bench::stats_of(safe),
        "floor, the same text written crash-safe by hand (temporary file, fsync, rename, fsync of the folder)",
        bench::stats_of(by_hand), preferences_goal);
    return bench::exit_status();
}
