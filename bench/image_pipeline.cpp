// Stores pictures as the catalog's image store does (data URL, strict Base64,
// decode, Lanczos3 fit into 720 pixels, one encode, SHA-256), in process,
// against the floor measured in the same run on the same files: the faster
// of vipsthumbnail and ImageMagick's convert with their best options (the
// JPEG decoded at the smallest scale that covers 720 pixels, their
// shrink-on-load, as the store does), each less its own process start,
// which the store never pays (outside_tool.hpp). Wall time carries the goal;
// processor time follows.
//
//   ninja -C build bench_image_pipeline && ./build/bench/bench_image_pipeline

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/base64.hpp"
#include "common/data_url.hpp"
#include "common/images/decode_fitted.hpp"
#include "common/images/encode.hpp"
#include "common/images/fit.hpp"
#include "common/sha256.hpp"
#include "harness.hpp"
#include "outside_tool.hpp"

using namespace brivanta;
using namespace brivanta::images;

namespace {

// A photograph-like picture: smooth colour fields, fine grain and edges, so
// that neither the codec nor the resampler meets a trivial case. The grain
// makes deflate work hard: a worst case for PNG.
Image make_photo(Size size, bool translucent) {
    Image image = make_image(size, translucent ? 4 : 3);
    std::uint32_t seed = 12345;
    for (std::uint32_t y = 0; y < size.height; ++y) {
        std::uint8_t* row = image.row(y);
        for (std::uint32_t x = 0; x < size.width; ++x) {
            seed = seed * 1103515245u + 12345u;
            const int grain = static_cast<int>((seed >> 16) & 15) - 8;
            const double fx = double(x) / size.width, fy = double(y) / size.height;
            const int r = int(128 + 100 * std::sin(fx * 9 + fy * 3)) + grain;
            const int g = int(128 + 90 * std::cos(fy * 11 - fx * 2)) + grain;
            const int b = ((x / 97 + y / 61) % 3) * 90 + grain;
            std::uint8_t* p = row + x * image.channels;
            p[0] = std::uint8_t(std::clamp(r, 0, 255));
            p[1] = std::uint8_t(std::clamp(g, 0, 255));
            p[2] = std::uint8_t(std::clamp(b + 20, 0, 255));
            if (translucent) p[3] = std::uint8_t(std::clamp(int(255 * (1.2 - fx)), 0, 255));
        }
    }
    return image;
}

// What translucent PNGs usually are: a drawn figure cut out on a transparent
// background, with soft edges, shaded fills, outlines and a little noise.
Image make_artwork(Size size) {
    Image image = make_image(size, 4);
    std::uint32_t seed = 777;
    const double cx = size.width * 0.5, cy = size.height * 0.55;
    for (std::uint32_t y = 0; y < size.height; ++y) {
        std::uint8_t* row = image.row(y);
        for (std::uint32_t x = 0; x < size.width; ++x) {
            seed = seed * 1103515245u + 12345u;
            const int grain = static_cast<int>((seed >> 16) & 3) - 1;
            const double dx = (x - cx) / (size.width * 0.42), dy = (y - cy) / (size.height * 0.45);
            const double d = std::sqrt(dx * dx + dy * dy) + 0.08 * std::sin(std::atan2(dy, dx) * 7);
            std::uint8_t* p = row + x * 4;
            if (d > 1.0) continue;  // transparent background
            const bool outline = d > 0.96 || std::abs(std::sin(x / 45.0) * 40 - (y % 160) + 80) < 2.5;
            const int band = int((1.0 - d) * 5);  // cel shading
            const int shade = outline ? 30 : 90 + band * 30 + grain;
            p[0] = std::uint8_t(std::clamp(shade + 40, 0, 255));
            p[1] = std::uint8_t(std::clamp(shade - 10 + int(40 * dy), 0, 255));
            p[2] = std::uint8_t(std::clamp(shade + 20 - int(30 * dx), 0, 255));
            p[3] = std::uint8_t(std::clamp(int((1.0 - d) * 40 * 255), 0, 255));  // soft edge
        }
    }
    return image;
}

// What the image store does with a data URL of an optimized type.
Bytes store_data_url(const std::string& data_url) {
    const auto url = split_data_url(data_url);
    Bytes payload = *base64::decode(url->payload);
    Image fitted = *decode_fitted(payload, [](Size s) { return fit_longest_side(s, 720); });
    Bytes out;
    if (has_translucent_pixel(fitted)) {
        out = *encode_png(to_rgba(std::move(fitted)));
    } else {
        for (int quality = 82; quality >= 46; quality -= 4) {
            auto jpeg = encode_jpeg(fitted, quality);
            if (jpeg && !jpeg->empty() && jpeg->size() < payload.size()) {
                out = std::move(*jpeg);
                break;
            }
        }
    }
    volatile auto fingerprint = sha256_hex(out).size();
    (void)fingerprint;
    return out;
}

void write_file(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

}  // namespace

// The goals, ours over the floor's own work (wall medians). The JPEG: the
// same decode at a quarter scale, resampling and encode as the tools, plus
// Base64 and SHA-256, a few milliseconds: within a fifth of the faster tool.
// The PNGs: no shrink-on-load exists for them, the whole picture is decoded
// by everyone, and the deflate of our encoder is the faster: no slower than
// the faster tool.
constexpr double jpeg_goal = 1.2;
constexpr double png_goal = 1.0;

int main() {
    const Bytes jpeg = *encode_jpeg(make_photo({4000, 3000}, false), 90);
    const Bytes artwork = *encode_png(make_artwork({2000, 1000}));
    const Bytes photo_png = *encode_png(make_photo({2000, 1000}, true));
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("brivanta_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    struct Case {
        const char* name;
        const Bytes& bytes;
        const char* mime;
        const char* extension;
        double goal;
    };
    const Case cases[] = {
        {"12 MP JPEG photo (4000 x 3000)", jpeg, "image/jpeg", "jpg", jpeg_goal},
        {"2000 x 1000 translucent PNG artwork", artwork, "image/png", "png", png_goal},
        {"2000 x 1000 translucent PNG photo with grain (worst case for deflate)", photo_png, "image/png", "png",
         png_goal},
    };
    std::printf("medians of several runs with the fastest and slowest; ratio = our time / the floor's own work\n\n");

    for (const Case& c : cases) {
        const std::string data_url = std::string("data:") + c.mime + ";base64," + base64::encode(c.bytes);
        const Bytes stored = store_data_url(data_url);
        std::printf("== %s: %zu bytes in, %zu bytes stored\n", c.name, c.bytes.size(), stored.size());
        const std::string input = (dir / (std::string("in.") + c.extension)).string();
        write_file(input, c.bytes);
        const std::vector<bench::OutsideTool> tools =
            bench::card_picture_tools(input, (dir / "out").string(), std::string_view(c.extension) == "jpg");
        // Ours before and after the tools, so that drift of the machine falls
        // on both alike.
        bench::WallAndCpuSamples ours;
        ours.time(5, [&] { store_data_url(data_url); });
        std::printf("  the outside tools, 7 rounds each (each round its no-op, then its work):\n");
        const std::optional<bench::Floor> floor = bench::fastest_tool(tools, 7);
        ours.time(5, [&] { store_data_url(data_url); });
        if (!floor) {
            std::printf("  no outside tool ran: nothing to compare\n");
            ++bench::goals_missed();
            continue;
        }
        const std::string name = "floor, " + floor->name + ", its own work (process start taken off)";
        bench::report("ours, data URL to stored bytes, in process, wall", ours.stats().wall, name + ", wall",
                      floor->work.wall, c.goal);
        bench::report("ours, data URL to stored bytes, in process, processor", ours.stats().cpu, name + ", processor",
                      floor->work.cpu);
    }
    std::filesystem::remove_all(dir);
    return bench::exit_status();
}
