#pragma once

// The floor of the picture benchmarks: the best outside tool, with its own
// shrink-on-load, doing the same picture work, timed as a process and then
// without its process start. The program's picture work runs inside the
// program, which never pays a process start; so each tool is also run as a
// no-op of the same program (loading, linking and starting its library, and
// nothing else), taking turns with the real runs, and the median of those is
// subtracted from each real run. What is left is the tool's own work.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "harness.hpp"

extern char** environ;

namespace brivanta::bench {

// One outside tool's command line for a piece of work, and its no-op.
struct OutsideTool {
    std::string name;  // the command as a reader would type it
    std::vector<std::string> work;
    std::vector<std::string> no_op;
};

// Wall and processor time (the child's, every thread) of one process, or
// nothing when it could not run or failed.
inline std::optional<std::pair<double, double>> run_timed(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args.front().c_str(), &quiet, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0) return std::nullopt;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return std::pair{wall, ms(usage.ru_utime) + ms(usage.ru_stime)};
}

// A tool's times over `runs` rounds, each round its no-op then its work.
struct ToolTimes {
    WallAndCpu whole;  // the work, process start included
    WallAndCpu start;  // the no-op: the process start alone
    WallAndCpu work;   // each run of the work less the no-op's median
};

// Nothing when the tool is missing or fails.
inline std::optional<ToolTimes> time_tool(const OutsideTool& tool, int runs) {
    if (!run_timed(tool.work) || !run_timed(tool.no_op)) return std::nullopt;
    std::vector<double> wall, cpu, start_wall, start_cpu;
    for (int i = 0; i < runs; ++i) {
        auto start = run_timed(tool.no_op);
        auto whole = run_timed(tool.work);
        if (!start || !whole) return std::nullopt;
        start_wall.push_back(start->first);
        start_cpu.push_back(start->second);
        wall.push_back(whole->first);
        cpu.push_back(whole->second);
    }
    ToolTimes times{{stats_of(wall), stats_of(cpu)}, {stats_of(start_wall), stats_of(start_cpu)}, {}};
    auto less = [](std::vector<double> samples, double by) {
        for (double& sample : samples) sample = std::max(0.0, sample - by);
        return stats_of(std::move(samples));
    };
    times.work = {less(wall, times.start.wall.median), less(cpu, times.start.cpu.median)};
    return times;
}

// The floor among `tools`: the one whose own work (process start taken off)
// has the smallest median wall time. Prints each tool's figures.
struct Floor {
    std::string name;
    WallAndCpu work;
};

inline std::optional<Floor> fastest_tool(const std::vector<OutsideTool>& tools, int runs) {
    std::optional<Floor> best;
    for (const OutsideTool& tool : tools) {
        const std::optional<ToolTimes> times = time_tool(tool, runs);
        if (!times) {
            std::printf("    %s: not installed or failed; left out\n", tool.name.c_str());
            continue;
        }
        std::printf("    %s: whole process %s, its no-op (process start) %s, own work %s; processor %s\n",
                    tool.name.c_str(), describe(times->whole.wall).c_str(), describe(times->start.wall).c_str(),
                    describe(times->work.wall).c_str(), describe(times->work.cpu).c_str());
        if (!best || times->work.wall.median < best->work.wall.median) best = Floor{tool.name, times->work};
    }
    std::fflush(stdout);
    return best;
}

// The best outside tools making a card picture (fitted into 720 x 720) of
// `input`, written beside `output_stem`: a JPEG at quality 82 decoded at the
// smallest scale that covers the target (their shrink-on-load, as the store
// decodes), or a translucent PNG at compression level 9, which no tool can
// decode at a smaller scale.
inline std::vector<OutsideTool> card_picture_tools(const std::string& input, const std::string& output_stem,
                                                   bool jpeg) {
    const std::vector<std::string> vips_no_op = {"vipsthumbnail", "--vips-version"};
    const std::vector<std::string> magick_no_op = {"convert", "xc:", "null:"};
    if (jpeg)
        return {{"vipsthumbnail IN --size 720x720 -o OUT.jpg[Q=82,strip]",
                 {"vipsthumbnail", input, "--size", "720x720", "-o", output_stem + ".jpg[Q=82,strip]"},
                 vips_no_op},
                {"convert -define jpeg:size=720x720 IN -filter Lanczos -thumbnail 720x720 -quality 82 OUT.jpg",
                 {"convert", "-define", "jpeg:size=720x720", input, "-filter", "Lanczos", "-thumbnail", "720x720",
                  "-quality", "82", output_stem + ".jpg"},
                 magick_no_op}};
    return {{"vipsthumbnail IN --size 720x720 -o OUT.png[compression=9]",
             {"vipsthumbnail", input, "--size", "720x720", "-o", output_stem + ".png[compression=9]"},
             vips_no_op},
            {"convert IN -filter Lanczos -thumbnail 720x720 -define png:compression-level=9 PNG32:OUT.png",
             {"convert", input, "-filter", "Lanczos", "-thumbnail", "720x720", "-define", "png:compression-level=9",
              "PNG32:" + output_stem + ".png"},
             magick_no_op}};
}

}  // namespace brivanta::bench
