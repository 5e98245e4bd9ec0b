// The child-process helper itself: a child passes only when it ran its test to
// the end, and its time limit ends everything the child started.

#include "support/child_process.hpp"

#include <signal.h>
#include <spawn.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "support/temp_dir.hpp"

using namespace std::chrono_literals;
using brivanta::testing::child_part;
using brivanta::testing::child_setting;
using brivanta::testing::ChildEnd;
using brivanta::testing::run_filtered_in_child;
using brivanta::testing::run_in_child;

// Each test runs in two roles: the parent starts the same test again through the helper, and
// child_part() tells the roles apart, being empty in the parent. The child's branch therefore
// comes first and must not fall through to the parent's checks. The parent then judges the
// ChildEnd it gets back.
TEST(ChildProcess, PassesOnlyAChildThatRanItsTestToTheEnd) {
    if (child_part() == "pass") return;
    if (!child_part().empty()) return;

    struct Case {
        const char* name;
        std::string filter;
        const char* part;
        bool passes;
    };
    const std::string self = "ChildProcess.PassesOnlyAChildThatRanItsTestToTheEnd";
    const Case cases[] = {
        {"ran its test", self, "pass", true},
        {"filter matched no test", "ChildProcess.NoSuchTest", "pass", false},
    };
    for (const Case& c : cases) {
        const ChildEnd end = run_filtered_in_child(c.filter, c.part, 240s);
        EXPECT_EQ(end.passed(), c.passes) << c.name << ": " << end;
        // Both cases exit with 0, even the one that ran nothing, so passed() has to rest on more
        // than the exit code.
        EXPECT_EQ(end.exit_code, 0) << c.name;
    }
}

TEST(ChildProcess, TimeLimitEndsTheChildsWholeGroup) {
    if (child_part() == "starts a helper and hangs") {
        // A helper program started the usual way stays in the child's group.
        char sleep_path[] = "/bin/sleep";
        // Far longer than the 10 s limit plus the 60 s wait below, so the helper cannot be gone by
        // then just because its sleep ran out.
        char seconds[] = "600";
        char* argv[] = {sleep_path, seconds, nullptr};
        pid_t helper = 0;
        ASSERT_EQ(::posix_spawn(&helper, sleep_path, nullptr, nullptr, argv, environ), 0);
        {
            // Written under another name and renamed once closed, so the parent never reads half a
            // number.
            std::ofstream out(child_setting("HELPER_PID_FILE") + ".part");
            out << helper;
        }
        std::filesystem::rename(child_setting("HELPER_PID_FILE") + ".part", child_setting("HELPER_PID_FILE"));
        for (;;) std::this_thread::sleep_for(1s);
    }
    brivanta::testing::TempDir dir;
    const std::filesystem::path pid_file = dir.path() / "helper.pid";
    const ChildEnd end = run_in_child("starts a helper and hangs", 10s, {"HELPER_PID_FILE=" + pid_file.string()});
    EXPECT_TRUE(end.timed_out) << end;
    EXPECT_FALSE(end.passed());

    // Stays 0 when the file is missing; kill(0, 0) would then probe the test's own process group
    // and succeed.
    pid_t helper = 0;
    std::ifstream(pid_file) >> helper;
    ASSERT_GT(helper, 0) << "the child did not start its helper within its time limit";
    // The helper, orphaned by the kill, is reaped by init once it ends.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (::kill(helper, 0) == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    // Signal 0 delivers nothing and only asks whether the process exists.
    EXPECT_NE(::kill(helper, 0), 0) << "the helper " << helper << " outlived the child's time limit";
}
