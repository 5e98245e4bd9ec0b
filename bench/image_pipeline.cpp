// Stores pictures as the catalog's image store does (data URL, strict Base64,
// decode, Lanczos3 fit into 720 pixels, one encode, SHA-256) and compares the
// time with ImageMagick's convert doing the same decode, Lanczos resize to
// 720 pixels and encode on the same files, measured in the same run.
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

extern char** environ;

using namespace brivanta;
using namespace brivanta::images;

namespace {

using Clock = std::chrono::steady_clock;

// Wall-clock and processor time of one run of convert; the processor time
// counts the whole child process (ours counts every thread of this one), so
// it shows the work done even when the machine is busy with other things.
struct Timing {
    double wall_ms = 0;
    double cpu_ms = 0;
};

double to_ms(const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; }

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

// Runs convert once and returns its wall-clock and processor time, or
// nothing when it fails.
std::optional<Timing> run_convert(const std::vector<std::string>& args, bool single_thread) {
    std::vector<char*> argv;
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
    if (single_thread) env_text.emplace_back("MAGICK_THREAD_LIMIT=1");
    std::vector<char*> env;
    for (auto& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "convert", nullptr, nullptr, argv.data(), env.data()) != 0) return std::nullopt;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return Timing{std::chrono::duration<double, std::milli>(Clock::now() - start).count(),
                  to_ms(usage.ru_utime) + to_ms(usage.ru_stime)};
}

bench::WallAndCpu time_convert(int runs, const std::vector<std::string>& args, bool single_thread) {
    std::vector<double> wall;
    std::vector<double> cpu;
    for (int i = 0; i < runs; ++i) {
        const Timing t = run_convert(args, single_thread).value_or(Timing{});
        wall.push_back(t.wall_ms);
        cpu.push_back(t.cpu_ms);
    }
    return {bench::stats_of(std::move(wall)), bench::stats_of(std::move(cpu))};
}

bool have_convert() {
    for (const char* dir : {"/usr/local/bin", "/usr/bin", "/bin"}) {
        if (access((std::string(dir) + "/convert").c_str(), X_OK) == 0) return true;
    }
    return false;
}

void write_file(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

}  // namespace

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
        std::vector<std::string> convert_output;  // encoder options and output
    };
    const std::vector<std::string> jpeg_out = {"-quality", "82", (dir / "out.jpg").string()};
    // PNG quality 95: zlib level 9 with adaptive filtering, as the store writes.
    const std::vector<std::string> png_out = {"-quality", "95", "PNG32:" + (dir / "out.png").string()};
    const Case cases[] = {
        {"12 MP JPEG photo (4000 x 3000)", jpeg, "image/jpeg", "jpg", jpeg_out},
        {"2000 x 1000 translucent PNG artwork", artwork, "image/png", "png", png_out},
        {"2000 x 1000 translucent PNG photo with grain (worst case for deflate)", photo_png, "image/png", "png",
         png_out},
    };
    const bool convert = have_convert();
    if (!convert) std::printf("convert (ImageMagick) is not installed: only our own times are shown\n");
    std::printf("medians of several runs with the fastest and slowest; ratio = our time / convert time\n\n");

    for (const Case& c : cases) {
        const std::string data_url = std::string("data:") + c.mime + ";base64," + base64::encode(c.bytes);
        const Bytes stored = store_data_url(data_url);
        const bench::WallAndCpu ours = bench::time_wall_and_cpu(9, [&] { store_data_url(data_url); });
        std::printf("== %s: %zu bytes in, %zu bytes stored\n", c.name, c.bytes.size(), stored.size());
        if (!convert) {
            bench::figure("ours, data URL to stored bytes, wall", ours.wall);
            bench::figure("ours, data URL to stored bytes, processor", ours.cpu);
        }
        if (!convert) continue;

        const std::filesystem::path input = dir / (std::string("in.") + c.extension);
        write_file(input, c.bytes);
        std::vector<std::string> args = {"convert", input.string(), "-filter", "Lanczos", "-resize", "720x720>"};
        args.insert(args.end(), c.convert_output.begin(), c.convert_output.end());
        if (!run_convert(args, false)) {
            std::printf("  convert failed; skipping the comparison\n");
            continue;
        }
        for (bool single : {false, true}) {
            const bench::WallAndCpu magick = time_convert(5, args, single);
            std::string baseline = "convert";
            for (std::size_t i = 1; i < args.size(); ++i) baseline += " " + args[i];
            baseline += single ? ", MAGICK_THREAD_LIMIT=1" : ", all threads";
            bench::report("ours, data URL to stored bytes, wall", ours.wall, baseline + ", wall", magick.wall);
            bench::report("ours, data URL to stored bytes, processor", ours.cpu, baseline + ", processor", magick.cpu);
        }
    }
    std::filesystem::remove_all(dir);
    return 0;
}
