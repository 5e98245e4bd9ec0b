// A 12 Mpx JPEG made into a 720 px card picture, each tool as a whole
// process: ours (this program's image store pipeline: header probe, JPEG
// decode at the smallest DCT scale covering the target, Lanczos3, baseline
// JPEG at quality 82) against vipsthumbnail and ImageMagick with their
// shrink-on-load, at the same output size and JPEG quality. hyperfine times
// the processes; /usr/bin/time -v gives each one's peak resident memory.
//
//   ./build/bench/bench_picture_import                 the comparison
//   ./build/bench/bench_picture_import IN.jpg OUT.jpg  one picture, as the store makes it

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "catalog_db/image_store.hpp"
#include "common/images/decode.hpp"
#include "common/images/encode.hpp"
#include "common/images/image.hpp"
#include "common/json.hpp"

namespace fs = std::filesystem;
using namespace brivanta;

namespace {

int import_one(const char* in, const char* out) {
    // The file mapped and copied once into the buffer the store takes (no
    // zero-filling, no growth).
    Bytes bytes;
    if (const int fd = ::open(in, O_RDONLY); fd >= 0) {
        struct stat info {};
        if (::fstat(fd, &info) == 0 && info.st_size > 0) {
            const auto size = static_cast<std::size_t>(info.st_size);
            void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
            if (map != MAP_FAILED) {
                const auto* begin = static_cast<const std::uint8_t*>(map);
                bytes.assign(begin, begin + size);
                ::munmap(map, size);
            }
        }
        ::close(fd);
    }
    if (bytes.empty()) {
        std::fprintf(stderr, "cannot read %s\n", in);
        return 1;
    }
    auto stored = catalog_db::optimize_image_payload({std::move(bytes), "image/jpeg", "jpg"});
    if (!stored) {
        std::fprintf(stderr, "%s\n", stored.error().c_str());
        return 1;
    }
    std::ofstream(out, std::ios::binary)
        .write(reinterpret_cast<const char*>(stored->bytes.data()), std::streamsize(stored->bytes.size()));
    return 0;
}

std::string quoted(const std::string& text) { return "'" + text + "'"; }

int run(const std::string& command) { return std::system(command.c_str()); }

std::string read_text(const fs::path& path) {
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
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

std::string picture_size(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    auto info = images::probe_image(bytes);
    if (!info) return "unreadable";
    return std::to_string(info->size.width) + "x" + std::to_string(info->size.height) + ", " +
           std::to_string(bytes.size()) + " bytes";
}

}  // namespace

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
    // A noisy photo-like 4000 x 3000 JPEG at quality 90, made by ImageMagick.
    if (run("/usr/bin/convert -size 4000x3000 gradient:'#3a6ea5-#f0c27b' -attenuate 0.4 +noise Gaussian -quality 90 " +
            photo.string()) != 0) {
        std::printf("ImageMagick is not installed: nothing to compare\n");
        return 0;
    }
    struct Tool {
        const char* name;
        std::string command;
        fs::path output;
    };
    const std::vector<Tool> tools = {
        {"ours", quoted(self.string()) + " " + photo.string() + " " + (dir / "ours.jpg").string(), dir / "ours.jpg"},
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
        "hyperfine -N --warmup 2 --runs 20 --style none --export-json " + (dir / "times.json").string();
    for (const Tool& tool : tools) {
        hyperfine += ' ';
        hyperfine += quoted(tool.command);
    }
    if (run(hyperfine + " >/dev/null") != 0) {
        std::printf("hyperfine failed (is it installed?)\n");
        return 1;
    }
    const auto parsed = json::parse(read_text(dir / "times.json"));
    if (!parsed || !parsed->find("results")) {
        std::printf("cannot read hyperfine's figures\n");
        return 1;
    }
    const json::Array& times = parsed->find("results")->as_array();
    const auto seconds = [&](std::size_t i, const char* key) {
        const json::Value* value = times[i].find(key);
        return value && value->is_number()
                   ? (value->kind() == json::Kind::Float ? value->as_double() : double(value->as_int()))
                   : 0.0;
    };
    std::printf("12 Mpx JPEG (4000x3000, quality 90) to a 720 px picture, whole process, 20 runs each\n");
    std::printf(
        "(hyperfine -N --warmup 2: wall medians with min-max and processor time; peak RSS by /usr/bin/time -v,\n"
        " median of 5; the same output size and JPEG quality for every tool)\n");
    double ours_median = 0, ours_cpu = 0, ours_rss = 0;
    for (std::size_t i = 0; i < tools.size(); ++i) {
        const double median = seconds(i, "median") * 1e3;
        const double low = seconds(i, "min") * 1e3;
        const double high = seconds(i, "max") * 1e3;
        if (i == 0) ours_median = median;
        const double cpu = (seconds(i, "user") + seconds(i, "system")) * 1e3;
        if (i == 0) ours_cpu = cpu;
        const double rss = peak_rss_mib(tools[i].command, dir / "time.log", 5);
        std::printf("  %s\n    wall %.1f ms (%.1f-%.1f), processor %.1f ms (mean, user + system), peak %.1f MiB; %s\n",
                    tools[i].name, median, low, high, cpu, rss, picture_size(tools[i].output).c_str());
        if (i > 0)
            std::printf("    ours is %.2fx faster (wall), %.2fx (processor), with %.2fx the peak memory\n",
                        median / ours_median, cpu / ours_cpu, ours_rss / rss);
        else
            ours_rss = rss;
    }
    fs::remove_all(dir);
    return 0;
}
