#pragma once

// What every benchmark needs: timing runs, their median with its spread,
// bytes written and peak memory of this process, stopping on a failed step,
// and one line per comparison that names the baseline and prints the ratio
// with its goal.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "goals.hpp"

namespace brivanta::bench {

// The median of some runs with the fastest and the slowest, in milliseconds.
struct Stats {
    double median = 0;
    double low = 0;
    double high = 0;
    std::size_t runs = 0;
};

inline Stats stats_of(std::vector<double> samples) {
    if (samples.empty()) return {};
    std::sort(samples.begin(), samples.end());
    return {samples[samples.size() / 2], samples.front(), samples.back(), samples.size()};
}

// The wall time of one run of `work`.
inline double elapsed_ms(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Times `work` `runs` times; `before` runs ahead of each run, untimed.
inline Stats time_ms(int runs, const std::function<void()>& work, const std::function<void()>& before = {}) {
    std::vector<double> samples;
    for (int i = 0; i < runs; ++i) {
        if (before) before();
        const auto start = std::chrono::steady_clock::now();
        work();
        samples.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    return stats_of(std::move(samples));
}

// The processor time of this process so far, every thread, in milliseconds.
inline double cpu_ms() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto ms = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
    };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Wall-clock and processor time of the same runs: the processor time shows
// the work done even when other load on the machine stretches the wall time.
struct WallAndCpu {
    Stats wall;
    Stats cpu;
};

// Wall and processor samples gathered over several stretches of runs, so
// that runs taken before and after a baseline's count as one set.
struct WallAndCpuSamples {
    std::vector<double> wall;
    std::vector<double> cpu;

    void time(int runs, const std::function<void()>& work) {
        for (int i = 0; i < runs; ++i) {
            const auto start = std::chrono::steady_clock::now();
            const double cpu_start = cpu_ms();
            work();
            wall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            cpu.push_back(cpu_ms() - cpu_start);
        }
    }
    WallAndCpu stats() const { return {stats_of(wall), stats_of(cpu)}; }
};

inline WallAndCpu time_wall_and_cpu(int runs, const std::function<void()>& work) {
    WallAndCpuSamples samples;
    samples.time(runs, work);
    return samples.stats();
}

// "12.3 ms (11.9-13.0, 5 runs)"; small figures keep three decimals.
inline std::string describe(const Stats& s, const char* unit = "ms") {
    char text[128];
    const char* format = s.median < 10 ? "%.3f %s (%.3f-%.3f, %zu runs)" : "%.1f %s (%.1f-%.1f, %zu runs)";
    std::snprintf(text, sizeof text, format, s.median, unit, s.low, s.high, s.runs);
    return text;
}

// One comparison: ours against a named baseline measured in the same run;
// the ratio is ours over the baseline, medians. `goal`, when given (above 0),
// is the ratio it must stay at or under: printed beside the ratio, and a
// miss makes exit_status() fail (goals.hpp).
inline void report(const std::string& what, const Stats& ours, const std::string& baseline_name, const Stats& baseline,
                   double goal = 0) {
    const double ratio = baseline.median > 0 ? ours.median / baseline.median : 0.0;
    std::printf("%s: %s\n    baseline, %s: %s\n    ratio %.2fx%s\n", what.c_str(), describe(ours).c_str(),
                baseline_name.c_str(), describe(baseline).c_str(), ratio,
                goal > 0 ? goal_text(ratio, goal).c_str() : "");
    std::fflush(stdout);
}

// One figure without a baseline of its own.
inline void figure(const std::string& what, const Stats& value, const char* unit = "ms") {
    std::printf("%s: %s\n", what.c_str(), describe(value, unit).c_str());
    std::fflush(stdout);
}

// Bytes this process has caused to be written to storage so far.
inline std::uint64_t bytes_written() {
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value)
        if (key == "write_bytes:") return value;
    return 0;
}

// The peak resident memory of this process, in KiB.
inline long peak_rss_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

inline void must(const Status& status, const char* what) {
    if (!status) {
        std::fprintf(stderr, "%s: %s\n", what, status.error().message().c_str());
        std::exit(1);
    }
}

template <typename T>
T must(Result<T> result, const char* what) {
    if (!result) {
        std::fprintf(stderr, "%s: %s\n", what, result.error().message().c_str());
        std::exit(1);
    }
    return std::move(*result);
}

}  // namespace brivanta::bench
