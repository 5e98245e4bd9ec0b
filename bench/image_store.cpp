// Storing a picture sent as a data URL, against the floor: the faster of
// vipsthumbnail and ImageMagick's convert doing the same picture work with
// their best options (for the JPEG, their shrink-on-load), each less its own
// process start, which the command never pays (outside_tool.hpp).
//
// Run (one command, from the repository root; scripts/bench.sh runs it):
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
// and prints each over the floor's own work (below 1 means we are faster).

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench_app.hpp"
#include "catalog_db/commands.hpp"
#include "catalog_db/image_store.hpp"
#include "commands/command.hpp"
#include "commands/dispatcher.hpp"
#include "common/base64.hpp"
#include "common/images/encode.hpp"
#include "common/images/image.hpp"
#include "harness.hpp"
#include "outside_tool.hpp"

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

// The goals, over the floor's own work (wall medians). The picture work
// alone does what the tools do (for the JPEG a decode at a quarter scale, as
// their shrink-on-load): within a fifth of the faster tool for the JPEG, and
// no slower for the PNG, which everyone decodes whole and our deflate encodes
// faster. The command adds Base64, the file written and flushed and its row
// in the catalog: within half again of the floor.
constexpr double pictures_goal_jpeg = 1.2;
constexpr double pictures_goal_png = 1.0;
constexpr double command_goal = 1.5;

int main() {
    const std::string_view jpeg = "image/jpeg";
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
        double pictures_goal;
    };
    const std::vector<Case> cases = {
        {"12 MP JPEG", must_encode(images::encode_jpeg(photo_like(4000, 3000, false), 90)), "image/jpeg", "in.jpg",
         pictures_goal_jpeg},
        {"2000x1000 PNG", must_encode(images::encode_png(photo_like(2000, 1000, true))), "image/png", "in.png",
         pictures_goal_png},
    };

    commands::CommandTable commands;
    catalog_db::register_snapshot_commands(commands);
    for (const Case& c : cases) {
        const int runs = 5;
        write_file(base / c.input, c.bytes);
        const std::string args =
            R"({"imageDataUrl":"data:)" + std::string(c.mime_type) + ";base64," + base64::encode(c.bytes) + R"("})";

        auto empty_images = [&] { std::filesystem::remove_all(base / "brivanta" / "images"); };
        auto store = [&] {
            auto answer = commands::dispatch_command(commands, "catalog_store_image_data_url", args, app);
            if (!answer || !answer->ok) {
                std::fprintf(stderr, "store failed: %s\n", answer ? answer->json.c_str() : "no command");
                std::exit(1);
            }
        };
        auto pictures = [&] {
            auto stored = catalog_db::optimize_image_payload({c.bytes, c.mime_type, "x"});
            if (!stored) std::exit(1);
        };
        // Ours before and after the tools, so that drift of the machine falls
        // on both alike.
        std::vector<double> command, picture_work;
        auto time_ours = [&] {
            for (int i = 0; i < runs; ++i) {
                empty_images();
                command.push_back(bench::elapsed_ms(store));
            }
            for (int i = 0; i < runs; ++i) picture_work.push_back(bench::elapsed_ms(pictures));
        };
        std::printf("== %s, %zu KB in\n", c.name, c.bytes.size() / 1024);
        time_ours();
        std::printf("  the outside tools, 7 rounds each (each round its no-op, then its work):\n");
        const std::optional<bench::Floor> floor = bench::fastest_tool(
            bench::card_picture_tools((base / c.input).string(), (base / "out").string(), c.mime_type == jpeg), 7);
        time_ours();
        if (!floor) {
            std::printf("  no outside tool ran: nothing to compare\n");
            ++bench::goals_missed();
            continue;
        }
        const std::string name = "floor, " + floor->name + ", its own work (process start taken off)";
        bench::report("catalog_store_image_data_url through the dispatcher", bench::stats_of(command), name,
                      floor->work.wall, command_goal);
        bench::report("the picture work alone (decode, fit, encode)", bench::stats_of(picture_work), name,
                      floor->work.wall, c.pictures_goal);
    }
    std::filesystem::remove_all(base);
    return bench::exit_status();
}
