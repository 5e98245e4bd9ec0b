/*
 * Takes one snapshot of /proc and sums up the processes below a given root whose names match. Each
 * readable stat line is parsed into a record filed under its parent's pid, and a walk from the
 * root then follows those links downwards. The result holds counts and summed CPU ticks of that
 * moment, so progress shows only when a caller compares two snapshots.
 */
#include "platform/process_progress.hpp"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <vector>

namespace brivanta::platform {

namespace {

// The whole text must be the number: "12" gives 12, while "12a", " 12" and an empty text give
// nothing.
template <typename Number>
std::optional<Number> number_of(std::string_view text) {
    Number value{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Runs of spaces yield no empty words. The views point into `text`, which must outlive them.
std::vector<std::string_view> words_of(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find(' ', at), text.size());
        if (end > at) words.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

// State D is left out: a process waiting for the disk can still go on.
bool is_halted(char state) { return state == 'T' || state == 't' || state == 'Z' || state == 'X'; }

}  // namespace

// For "7 (a (b) c) S 1 ..." the name is "a (b) c" and the words after it start at "S". The times
// are then words 11 and 12 counted from zero, so 30 and 12 give 42 ticks.
std::optional<ProcessStat> parse_process_stat(std::string_view line) {
    // The name is the text between the first '(' and the last ')': it may
    // hold spaces and parentheses of its own.
    const std::size_t open = line.find('(');
    const std::size_t close = line.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
    // The space before '(' is cut off, since number_of refuses it. A line starting with '(' leaves
    // an empty text and is refused too.
    auto pid = number_of<int>(line.substr(0, open == 0 ? 0 : open - 1));
    const std::vector<std::string_view> rest = words_of(line.substr(close + 1));
    // state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime stime
    if (!pid || rest.size() < 13 || rest[0].size() != 1) return std::nullopt;
    auto parent = number_of<int>(rest[1]);
    auto user = number_of<std::uint64_t>(rest[11]);
    auto system = number_of<std::uint64_t>(rest[12]);
    if (!parent || !user || !system) return std::nullopt;
    return ProcessStat{.pid = *pid,
                       .name = std::string(line.substr(open + 1, close - open - 1)),
                       .state = rest[0][0],
                       .parent = *parent,
                       .cpu_ticks = *user + *system};
}

ProcessesState read_descendants_named(int root, std::string_view name_prefix) {
    std::multimap<int, ProcessStat> by_parent;
    std::error_code error;
    // With the error code given, a /proc that cannot be opened yields an empty listing and so a
    // state of zeros.
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string pid = entry.path().filename().string();
        if (!number_of<int>(pid)) continue;
        std::ifstream file(entry.path() / "stat");
        std::string line;
        // Gone meanwhile, or not readable: not one of ours.
        if (!std::getline(file, line)) continue;
        if (auto stat = parse_process_stat(line)) by_parent.emplace(stat->parent, std::move(*stat));
    }
    ProcessesState state;
    std::vector<int> parents{root};
    // A pid reused while the folder was read could make a loop.
    std::set<int> seen{root};
    while (!parents.empty()) {
        const int parent = parents.back();
        parents.pop_back();
        auto [first, last] = by_parent.equal_range(parent);
        for (auto it = first; it != last; ++it) {
            const ProcessStat& child = it->second;
            if (!seen.insert(child.pid).second) continue;
            // Queued before the name is tested, so that a matching process below one of another
            // name is still found. The root is never counted itself.
            parents.push_back(child.pid);
            if (!child.name.starts_with(name_prefix)) continue;
            state.found += 1;
            if (is_halted(child.state)) state.halted += 1;
            state.cpu_ticks += child.cpu_ticks;
        }
    }
    return state;
}

}  // namespace brivanta::platform
