// A 12 Mpx JPEG made into a 720 px card picture, each tool as a whole
// process: a small program of ours, not the program's import road (the image
// store's shrinking step alone: header probe, JPEG decode
// at the smallest DCT scale covering the target with each batch of rows
// resampled by Lanczos3 as it is decoded, baseline JPEG at quality 82)
// against vipsthumbnail and ImageMagick with their shrink-on-load, at the
// same output size and JPEG quality. hyperfine times the processes;
// /usr/bin/time -v gives each one's peak resident memory. Each output is
// compared (PSNR over RGB) with a reference that takes no shortcut: the full
// picture decoded and resized with ImageMagick's Lanczos, kept as PNG.
//
// This program links only the codecs and the shrinking step, so that its
// process start is what a picture tool of ours would cost. The program's own
// road (the catalog_store_image_data_url command through the window, with its
// page channel, decoding, storing and recording) is timed beside it and the floor,
// vipsthumbnail, by bench/picture_accept.mjs.
//
//   ./build/bench/bench_picture_import                 the comparison
//   ./build/bench/bench_picture_import IN.jpg OUT.jpg  one picture, as the store makes it

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "catalog_db/image_optimize.hpp"
#include "common/images/decode.hpp"
#include "common/unique_fd.hpp"
#include "goals.hpp"

namespace fs = std::filesystem;
using namespace brivanta;

namespace {

bool write_all(int fd, ByteView bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written <= 0) return false;
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

// The file is mapped and read in place: no copy of it is ever made.
int import_one(const char* in, const char* out) {
    UniqueFd file(::open(in, O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (!file || ::fstat(file.get(), &info) != 0 || info.st_size <= 0) {
        std::fprintf(stderr, "cannot read %s\n", in);
        return 1;
    }
    const auto size = static_cast<std::size_t>(info.st_size);
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, file.get(), 0);
    if (map == MAP_FAILED) {
        std::fprintf(stderr, "cannot map %s\n", in);
        return 1;
    }
    const ByteView received(static_cast<const std::uint8_t*>(map), size);
    auto shrunk = catalog_db::shrink_image(received);
    if (!shrunk) {
        std::fprintf(stderr, "%s\n", shrunk.error().message().c_str());
        return 1;
    }
    UniqueFd output(::open(out, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!output || !write_all(output.get(), *shrunk ? ByteView((*shrunk)->bytes) : received) || output.close() != 0) {
        std::fprintf(stderr, "cannot write %s\n", out);
        return 1;
    }
    return 0;
}

std::string quoted(const std::string& text) { return "'" + text + "'"; }

int run(const std::string& command) { return std::system(command.c_str()); }

Bytes read_file(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::string read_text(const fs::path& path) {
    const Bytes bytes = read_file(path);
    return std::string(as_text(bytes));
}

// The median of `runs` peak resident set sizes, in MiB.
double peak_rss_mib(const std::string& command, const fs::path& log, int runs) {
    std::vector<double> peaks;
    for (int i = 0; i < runs; ++i) {
        if (run("/usr/bin/time -v sh -c " + quoted(command) + " 2>" + log.string() + " >/dev/null") != 0) return 0;
        const std::string text = read_text(log);
        const std::string key = "Maximum resident set size (kbytes): ";
        const auto at = text.find(key);
        if (at != std::string::npos) peaks.push_back(std::stod(text.substr(at + key.size())) / 1024.0);
    }
    if (peaks.empty()) return 0;
    std::sort(peaks.begin(), peaks.end());
    return peaks[peaks.size() / 2];
}

// hyperfine's figures for one command, in seconds.
struct Times {
    double median = 0, user = 0, system = 0, min = 0, max = 0;
};

// hyperfine's CSV: command,mean,stddev,median,user,system,min,max. The
// command may hold commas (quoted), so the numbers are read from the end.
std::vector<Times> read_times(const fs::path& csv) {
    std::vector<Times> out;
    std::istringstream lines(read_text(csv));
    std::string line;
    std::getline(lines, line);  // header
    while (std::getline(lines, line)) {
        std::vector<double> numbers;
        for (int i = 0; i < 7; ++i) {
            const auto comma = line.rfind(',');
            if (comma == std::string::npos) return {};
            numbers.insert(numbers.begin(), std::stod(line.substr(comma + 1)));
            line.resize(comma);
        }
        out.push_back({numbers[2], numbers[3], numbers[4], numbers[5], numbers[6]});
    }
    return out;
}

// Size, bytes and PSNR against the reference (RGB, all samples).
std::string describe_output(const fs::path& path, const images::Image& reference) {
    const Bytes bytes = read_file(path);
    auto image = images::decode_image(bytes);
    if (!image) return "unreadable";
    std::string text = std::to_string(image->width) + "x" + std::to_string(image->height) + ", " +
                       std::to_string(bytes.size()) + " bytes";
    const images::Image rgb = images::to_rgb(std::move(*image));
    if (rgb.size() != reference.size()) return text + ", not the reference's size";
    double squares = 0;
    for (std::size_t i = 0; i < rgb.pixels.size(); ++i) {
        const double d = double(rgb.pixels[i]) - double(reference.pixels[i]);
        squares += d * d;
    }
    const double mse = squares / double(rgb.pixels.size());
    char psnr[64];
    std::snprintf(psnr, sizeof psnr, ", PSNR %.2f dB", mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99.0);
    return text + psnr;
}

std::string jpeg_quality(const fs::path& path) {
    const fs::path log = path.string() + ".q";
    if (run("/usr/bin/identify -format %Q " + path.string() + " >" + log.string() + " 2>/dev/null") != 0) return "?";
    return read_text(log);
}

}  // namespace

// The small program decodes at a reduced scale and resamples as the tools
// do, and starts faster than either (no library to load and set up): no
// slower than the faster tool.
constexpr double goal = 1.0;

int main(int argc, char** argv) {
    if (argc == 3) return import_one(argv[1], argv[2]);
    if (argc != 1) {
        std::fprintf(stderr, "usage: %s [IN.jpg OUT.jpg]\n", argv[0]);
        return 2;
    }
    const fs::path self = fs::canonical("/proc/self/exe");
    const fs::path dir = fs::temp_directory_path() / ("brivanta_import_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path photo = dir / "photo.jpg";
    const fs::path reference_png = dir / "reference.png";
    // A noisy photo-like 4000 x 3000 JPEG at quality 90, made by ImageMagick,
    // and the reference: the whole picture decoded, Lanczos to 720 x 540.
    if (run("/usr/bin/convert -size 4000x3000 gradient:'#3a6ea5-#f0c27b' -attenuate 0.4 +noise Gaussian -quality 90 " +
            photo.string()) != 0 ||
        run("/usr/bin/convert " + photo.string() + " -filter Lanczos -resize 720x540! " + reference_png.string()) !=
            0) {
        std::printf("ImageMagick is not installed: nothing to compare\n");
        return 1;
    }
    const auto reference = images::decode_image(read_file(reference_png));
    if (!reference) {
        std::printf("cannot read the reference: %s\n", reference.error().message().c_str());
        return 1;
    }
    const images::Image reference_rgb = images::to_rgb(*reference);
    struct Tool {
        const char* name;
        std::string command;
        fs::path output;
    };
    const std::vector<Tool> tools = {
        {"the small program (bench_picture_import: the store's shrinking step alone, not the program's import road)",
         quoted(self.string()) + " " + photo.string() + " " + (dir / "ours.jpg").string(), dir / "ours.jpg"},
        {"vipsthumbnail --size 720x, Q=82, optimize_coding, strip",
         "vipsthumbnail " + photo.string() + " --size 720x -o " + (dir / "vips.jpg").string() +
             "[Q=82,optimize_coding,strip]",
         dir / "vips.jpg"},
        {"ImageMagick convert -define jpeg:size=720x540 -thumbnail 720x -quality 82",
         "/usr/bin/convert -define jpeg:size=720x540 " + photo.string() + " -thumbnail 720x -quality 82 " +
             (dir / "magick.jpg").string(),
         dir / "magick.jpg"},
    };
    std::string hyperfine =
        "hyperfine -N --warmup 2 --runs 20 --style none --export-csv " + (dir / "times.csv").string();
    for (const Tool& tool : tools) {
        hyperfine += ' ';
        hyperfine += quoted(tool.command);
    }
    if (run(hyperfine + " >/dev/null") != 0) {
        std::printf("hyperfine failed (is it installed?)\n");
        return 1;
    }
    const std::vector<Times> times = read_times(dir / "times.csv");
    if (times.size() != tools.size()) {
        std::printf("cannot read hyperfine's figures\n");
        return 1;
    }
    std::printf("12 Mpx JPEG (4000x3000, quality 90) to a 720 px picture, whole process, 20 runs each\n");
    std::printf(
        "(hyperfine -N --warmup 2: wall medians with min-max and mean processor time; peak RSS by /usr/bin/time -v,\n"
        " median of 5; PSNR against the whole picture resized by ImageMagick's Lanczos without shrink-on-load)\n");
    double ours_median = 0, ours_cpu = 0, ours_rss = 0;
    for (std::size_t i = 0; i < tools.size(); ++i) {
        const Times& t = times[i];
        const double median = t.median * 1e3;
        const double cpu = (t.user + t.system) * 1e3;
        const double rss = peak_rss_mib(tools[i].command, dir / "time.log", 5);
        if (i == 0) {
            ours_median = median;
            ours_cpu = cpu;
            ours_rss = rss;
        }
        std::printf("  %s\n    wall %.1f ms (%.1f-%.1f), processor %.1f ms, peak %.1f MiB\n    output %s, quality %s\n",
                    tools[i].name, median, t.min * 1e3, t.max * 1e3, cpu, rss,
                    describe_output(tools[i].output, reference_rgb).c_str(), jpeg_quality(tools[i].output).c_str());
        if (i > 0)
            std::printf("    the small program is %.2fx faster (wall), %.2fx (processor), with %.2fx the peak memory\n",
                        median / ours_median, cpu / ours_cpu, ours_rss / rss);
    }
    // The floor: the faster of the two tools, both whole processes as the
    // small program is one.
    const std::size_t floor = times[1].median <= times[2].median ? 1 : 2;
    const double ratio = ours_median / (times[floor].median * 1e3);
    std::printf("  the small program over the floor, %s: wall ratio %.2fx%s\n", tools[floor].name, ratio,
                bench::goal_text(ratio, goal).c_str());
    fs::remove_all(dir);
    return bench::exit_status();
}
