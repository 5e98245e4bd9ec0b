// What the close reads of the page's process: the /proc line's fields (a
// name may hold spaces and parentheses), and a real child process found
// among this process's descendants while it works, stopped and gone; and the
// budget that keeps a page ending on every load from reloading for ever.

#include "platform/process_progress.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "platform/reload_budget.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace brivanta::platform {
namespace {

using namespace std::chrono_literals;

TEST(ProcessProgress, ReadsTheStatLine) {
    struct Case {
        const char* line;
        std::optional<ProcessStat> expected;
    };
    const std::string tail = " 0 0 0 0 0 0 0 0 20 0 0 0";
    const Case cases[] = {
        {"812 (WebKitWebProces) R 800 812 800 0 -1 4194560 900 0 0 0 150 37 0 0 20 0 12",
         ProcessStat{.pid = 812, .name = "WebKitWebProces", .state = 'R', .parent = 800, .cpu_ticks = 187}},
        {"9 (a (b) c)) T 1 9 9 0 -1 0 0 0 0 0 5 6 0 0",
         ProcessStat{.pid = 9, .name = "a (b) c)", .state = 'T', .parent = 1, .cpu_ticks = 11}},
        {"", std::nullopt},
        {"12 (short) S 1 2 3", std::nullopt},
        {"x (name) S 1 9 9 0 -1 0 0 0 0 0 5 6 0 0", std::nullopt},
        {"12 (name) S 1 9 9 0 -1 0 0 0 0 0 five 6 0 0", std::nullopt},
        {"12 name) S 1 9 9 0 -1 0 0 0 0 0 5 6 0 0", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        auto stat = parse_process_stat(c.line);
        ASSERT_EQ(stat.has_value(), c.expected.has_value());
        if (!stat) continue;
        EXPECT_EQ(stat->pid, c.expected->pid);
        EXPECT_EQ(stat->name, c.expected->name);
        EXPECT_EQ(stat->state, c.expected->state);
        EXPECT_EQ(stat->parent, c.expected->parent);
        EXPECT_EQ(stat->cpu_ticks, c.expected->cpu_ticks);
    }
}

template <typename Check>
bool eventually(Check check, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!check()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// A shell under a name of its own, busy in an endless loop: a page's process
// as the close sees it.
TEST(ProcessProgress, FollowsAWorkingThenStoppedThenEndedChild) {
    testing::TempDir folder;
    const std::filesystem::path program = folder.path() / "busyprobe";
    std::filesystem::copy_file("/bin/sh", program);
    std::filesystem::permissions(program, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
    std::string name = program.string();
    char* argv[] = {name.data(), const_cast<char*>("-c"), const_cast<char*>("while :; do :; done"), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, name.c_str(), nullptr, nullptr, argv, environ), 0);
    auto reap = [&] {
        if (child == 0) return;
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        child = 0;
    };
    struct Reaper {
        std::function<void()> run;
        ~Reaper() { run(); }
    } reaper{reap};

    const int self = static_cast<int>(getpid());
    ASSERT_TRUE(eventually([&] { return read_descendants_named(self, "busyprobe").found == 1; }, 10s));
    const ProcessesState working = read_descendants_named(self, "busyprobe");
    EXPECT_FALSE(working.all_halted());
    EXPECT_TRUE(
        eventually([&] { return read_descendants_named(self, "busyprobe").cpu_ticks > working.cpu_ticks; }, 30s));
    EXPECT_EQ(read_descendants_named(self, "no-such-program").found, 0);

    ASSERT_EQ(kill(child, SIGSTOP), 0);
    ASSERT_TRUE(eventually([&] { return read_descendants_named(self, "busyprobe").all_halted(); }, 10s));
    const std::uint64_t stopped_at = read_descendants_named(self, "busyprobe").cpu_ticks;
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(read_descendants_named(self, "busyprobe").cpu_ticks, stopped_at);

    reap();
    EXPECT_EQ(read_descendants_named(self, "busyprobe").found, 0);
}

TEST(ReloadBudget, AllowsAFewReloadsAMinute) {
    ReloadBudget budget;
    const auto start = ReloadBudget::Clock::now();
    for (int i = 0; i < ReloadBudget::reloads_per_span; ++i) EXPECT_TRUE(budget.take(start + i * 1s)) << i;
    EXPECT_FALSE(budget.take(start + 10s));
    EXPECT_FALSE(budget.take(start + 59s));
    // The first reload has left the minute: one more is allowed, not two.
    EXPECT_TRUE(budget.take(start + 60s));
    EXPECT_FALSE(budget.take(start + 60s));
    EXPECT_TRUE(budget.take(start + 200s));
}

}  // namespace
}  // namespace brivanta::platform
