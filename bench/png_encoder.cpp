// Our PNG encoder (adaptive row filters, deflate by libdeflate) against its
// floor, libpng in process (its default adaptive filters, deflate by zlib),
// on the same pictures at the same compression level, in the two uses the
// program has: pictures kept by the image store (translucent, at most 720
// pixels, level 9) and the wallpaper's temporary crop (a full-size photo,
// level 1). Prints the time ratio with its goal and both output sizes.
//
//   ninja -C build bench_png_encoder && ./build/bench/bench_png_encoder

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "../tests/support/png_reference.hpp"
#include "common/images/encode.hpp"
#include "harness.hpp"

using namespace brivanta;
using namespace brivanta::images;

namespace {

// libpng writing into memory with the given zlib level and its default
// (adaptive) filter choice.
Bytes encode_with_libpng(const Image& image, int level) {
    Bytes out = png_reference::encode_with_libpng(image, level);
    if (out.empty()) {
        std::fprintf(stderr, "libpng failed\n");
        std::exit(1);
    }
    return out;
}

// A photograph-like picture with grain; translucent ones fade out to the right.
Image make_photo(Size size, bool translucent) {
    Image image = make_image(size, translucent ? 4 : 3);
    std::uint32_t seed = 12345;
    for (std::uint32_t y = 0; y < size.height; ++y) {
        for (std::uint32_t x = 0; x < size.width; ++x) {
            seed = seed * 1103515245u + 12345u;
            const int grain = static_cast<int>((seed >> 16) & 15) - 8;
            const double fx = double(x) / size.width, fy = double(y) / size.height;
            std::uint8_t* p = image.row(y) + x * image.channels;
            p[0] = std::uint8_t(std::clamp(int(128 + 100 * std::sin(fx * 9 + fy * 3)) + grain, 0, 255));
            p[1] = std::uint8_t(std::clamp(int(128 + 90 * std::cos(fy * 11 - fx * 2)) + grain, 0, 255));
            p[2] = std::uint8_t(std::clamp(int((x / 97 + y / 61) % 3) * 90 + 20 + grain, 0, 255));
            if (translucent) p[3] = std::uint8_t(std::clamp(int(255 * (1.2 - fx)), 0, 255));
        }
    }
    return image;
}

using png_reference::make_artwork;

// Goals: no slower than libpng at the same level, for output no more than
// 2% larger (libdeflate searches matches at least as well as zlib).
constexpr double time_goal = 1.0;
constexpr double size_goal = 1.02;

void compare(const char* what, const Image& image, PngCompression compression, int runs) {
    const int level = compression == PngCompression::fast ? 1 : 9;
    Bytes ours, theirs;
    // The two take turns, so that drift of the machine falls on both alike.
    std::vector<double> ours_ms, libpng_ms;
    for (int i = 0; i < runs; ++i) {
        ours_ms.push_back(
            bench::elapsed_ms([&] { ours = bench::must(encode_png(image, compression), "our PNG encoder"); }));
        libpng_ms.push_back(bench::elapsed_ms([&] { theirs = encode_with_libpng(image, level); }));
    }
    char name[160];
    std::snprintf(name, sizeof name, "%s, %ux%u, level %d", what, image.width, image.height, level);
    char baseline[160];
    std::snprintf(baseline, sizeof baseline, "floor, libpng %s in process, zlib level %d, PNG_ALL_FILTERS",
                  PNG_LIBPNG_VER_STRING, level);
    bench::report(name, bench::stats_of(ours_ms), baseline, bench::stats_of(libpng_ms), time_goal);
    const double size_ratio = double(ours.size()) / double(theirs.size());
    std::printf("    size: ours %zu bytes, libpng %zu bytes, ratio %.3fx%s\n", ours.size(), theirs.size(), size_ratio,
                bench::goal_text(size_ratio, size_goal).c_str());
}

}  // namespace

int main() {
    compare("stored picture, translucent artwork", make_artwork({720, 720}), PngCompression::smallest, 15);
    compare("stored picture, translucent photo", make_photo({720, 405}, true), PngCompression::smallest, 15);
    compare("wallpaper crop, photo", make_photo({1920, 1080}, false), PngCompression::fast, 9);
    return bench::exit_status();
}
