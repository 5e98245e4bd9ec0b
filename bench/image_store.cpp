// Storing a picture sent as a data URL, against ImageMagick's convert doing
// the same picture work.
//
// Run (one command, from the repository root; needs ImageMagick's convert):
//
//   cmake -S . -B build-release -G Ninja -DBRIVANTA_APP=OFF -DCMAKE_BUILD_TYPE=Release && ninja -C build-release
//   bench_image_store && ./build-release/bench/bench_image_store
//
// Two pictures: a 12-megapixel photograph-like JPEG (4000 x 3000) and a
// 2000 x 1000 PNG with translucent pixels. For each it times
//   - command: catalog_store_image_data_url through the dispatcher (Base64
//     decoding, decode, Lanczos3 fit into 720 pixels, encoding, SHA-256, the
//     file and its row), with the images folder emptied before every run so
//     that the file is really written;
//   - pictures: the picture work alone (decode, fit, encode);
//   - convert: `convert in -filter Lanczos -resize 720x720 <one encode> out`,
//     the same decode, resize and one encode (JPEG at quality 82, PNG at
//     compression level 9), process start included;
// and prints our time / convert time (below 1 means we are faster).

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench_app.hpp"
#include "bridge/command.hpp"
#include "bridge/dispatcher.hpp"
#include "catalog_db/commands.hpp"
#include "catalog_db/image_store.hpp"
#include "common/base64.hpp"
#include "common/images/encode.hpp"
#include "common/images/image.hpp"
#include "harness.hpp"

using namespace brivanta;

namespace {

using bench::BenchApp;

// Smooth gradients with fine noise, roughly how a photograph compresses.
images::Image photo_like(std::uint32_t width, std::uint32_t height, bool translucent) {
    images::Image image = images::make_image({width, height}, translucent ? 4 : 3);
    std::uint32_t seed = 2463534242u;
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* row = image.row(y);
        for (std::uint32_t x = 0; x < width; ++x) {
            seed ^= seed << 13;
            seed ^= seed >> 17;
            seed ^= seed << 5;
            const int noise = static_cast<int>(seed & 15) - 8;
            std::uint8_t* px = row + x * image.channels;
            px[0] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(x * 255 / width) + noise, 0, 255));
            px[1] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(y * 255 / height) + noise, 0, 255));
            px[2] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(((x + y) / 7) % 256) + noise, 0, 255));
            if (translucent) px[3] = static_cast<std::uint8_t>(x < width / 2 ? 255 : 96 + (y * 128 / height));
        }
    }
    return image;
}

void write_file(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes must_encode(Result<Bytes> bytes) { return bench::must(std::move(bytes), "encode failed"); }

}  // namespace

int main() {
    if (std::system("convert -version > /dev/null 2>&1") != 0) {
        std::fprintf(stderr, "ImageMagick's convert is needed for the baseline\n");
        return 1;
    }
    const std::filesystem::path base = std::filesystem::temp_directory_path() / "brivanta_bench_images";
    std::filesystem::remove_all(base);
    std::filesystem::create_directories(base);
    setenv("APPDATA", base.c_str(), 1);
    BenchApp app;

    struct Case {
        const char* name;
        Bytes bytes;
        const char* mime_type;
        const char* input;
        const char* convert_encode;
        const char* output;
    };
    const std::vector<Case> cases = {
        {"12 MP JPEG", must_encode(images::encode_jpeg(photo_like(4000, 3000, false), 90)), "image/jpeg", "in.jpg",
         "-quality 82", "out.jpg"},
        {"2000x1000 PNG", must_encode(images::encode_png(photo_like(2000, 1000, true))), "image/png", "in.png",
         "-define png:compression-level=9", "out.png"},
    };

    bridge::CommandTable commands;
    catalog_db::register_snapshot_commands(commands);
    for (const Case& c : cases) {
        const int runs = 5;
        write_file(base / c.input, c.bytes);
        const std::string args =
            R"({"imageDataUrl":"data:)" + std::string(c.mime_type) + ";base64," + base64::encode(c.bytes) + R"("})";

        auto empty_images = [&] { std::filesystem::remove_all(base / "brivanta" / "images"); };
        const bench::Stats command = bench::time_ms(
            runs,
            [&] {
                auto answer = bridge::dispatch_command(commands, "catalog_store_image_data_url", args, app);
                if (!answer || !answer->ok) {
                    std::fprintf(stderr, "store failed: %s\n", answer ? answer->json.c_str() : "no command");
                    std::exit(1);
                }
            },
            empty_images);
        const bench::Stats pictures = bench::time_ms(runs, [&] {
            auto out = catalog_db::optimize_image_payload({c.bytes, c.mime_type, "x"});
            if (!out) std::exit(1);
        });
        const std::string convert = "cd '" + base.string() + "' && convert " + c.input +
                                    " -filter Lanczos -resize 720x720 " + c.convert_encode + " " + c.output;
        const bench::Stats magick = bench::time_ms(runs, [&] {
            if (std::system(convert.c_str()) != 0) std::exit(1);
        });
        const std::string baseline = std::string("convert ") + c.input + " -filter Lanczos -resize 720x720 " +
                                     c.convert_encode + " " + c.output + " (process start included)";
        std::printf("== %s, %zu KB in\n", c.name, c.bytes.size() / 1024);
        bench::report("catalog_store_image_data_url through the dispatcher", command, baseline, magick);
        bench::report("the picture work alone (decode, fit, encode)", pictures, baseline, magick);
    }
    std::filesystem::remove_all(base);
    return 0;
}
