// Our PNG encoder (adaptive row filters, deflate by libdeflate) against its
// floor, libpng in process (its default adaptive filters, deflate by zlib),
// on the same pictures at the same compression level, in the two uses the
// program has: pictures kept by the image store (translucent, at most 720
// pixels, level 9) and the wallpaper's temporary crop (a full-size photo,
// level 1). Prints the time ratio with its goal and both output sizes.
//
//   ninja -C build bench_png_encoder && ./build/bench/bench_png_encoder

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/images/encode.hpp"
#include "harness.hpp"

using namespace brivanta;
using namespace brivanta::images;

namespace {

// libpng writing into memory with the given zlib level and its default
// (adaptive) filter choice.
Bytes encode_with_libpng(const Image& image, int level) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    Bytes out;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fprintf(stderr, "libpng failed\n");
        std::exit(1);
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t length) {
            auto& bytes = *static_cast<Bytes*>(png_get_io_ptr(p));
            bytes.insert(bytes.end(), data, data + length);
        },
        nullptr);
    png_set_IHDR(png, info, image.width, image.height, 8,
                 image.channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, level);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    png_write_info(png, info);
    for (std::uint32_t y = 0; y < image.height; ++y) png_write_row(png, image.row(y));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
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

// A drawn figure on a transparent background: flat shaded bands and outlines.
Image make_artwork(Size size) {
    Image image = make_image(size, 4);
    const double cx = size.width * 0.5, cy = size.height * 0.55;
    for (std::uint32_t y = 0; y < size.height; ++y) {
        for (std::uint32_t x = 0; x < size.width; ++x) {
            const double dx = (x - cx) / (size.width * 0.42), dy = (y - cy) / (size.height * 0.45);
            const double d = std::sqrt(dx * dx + dy * dy) + 0.08 * std::sin(std::atan2(dy, dx) * 7);
            if (d > 1.0) continue;
            std::uint8_t* p = image.row(y) + x * 4;
            const int shade = d > 0.96 ? 30 : 90 + int((1.0 - d) * 5) * 30;
            p[0] = std::uint8_t(std::clamp(shade + 40, 0, 255));
            p[1] = std::uint8_t(std::clamp(shade - 10 + int(40 * dy), 0, 255));
            p[2] = std::uint8_t(std::clamp(shade + 20 - int(30 * dx), 0, 255));
            p[3] = std::uint8_t(std::clamp(int((1.0 - d) * 40 * 255), 0, 255));
        }
    }
    return image;
}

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
