#pragma once

// What the system tells of a program's helper processes, read from /proc: how
// much CPU time they have used and whether they can run at all. The window's
// close reads it to tell a page that is working (its process uses CPU time)
// from one that is stopped or gone. Linux only; elsewhere nothing is found.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brivanta::platform {

struct ProcessStat {
    int pid = 0;
    std::string name;
    // The state letter: R running, S sleeping, D in the disk's wait, T and t
    // stopped, Z and X ended.
    char state = '?';
    int parent = 0;
    // User and system time together, in clock ticks.
    std::uint64_t cpu_ticks = 0;
};

// One /proc/<pid>/stat line; nothing for a line of another shape.
std::optional<ProcessStat> parse_process_stat(std::string_view line);

struct ProcessesState {
    int found = 0;
    // Stopped by a signal or a tracer, or ended and not yet reaped: none of
    // them can make progress.
    int halted = 0;
    std::uint64_t cpu_ticks = 0;

    bool all_halted() const { return found > 0 && halted == found; }
};

// The processes below `root` (children, theirs, and so on) whose name begins
// with `name_prefix` (the system keeps only a name's first 15 bytes).
ProcessesState read_descendants_named(int root, std::string_view name_prefix);

}  // namespace brivanta::platform
