#pragma once

// Runs part of a test in a child process started by exec: this test binary
// again, filtered to the running test, with BRIVANTA_TEST_CHILD naming the
// part. Never a fork of the test process: threads running at a fork (a fake
// service's, a sanitizer's) may hold locks that the child then waits on for
// ever. posix_spawn starts the new program without copying this one's state.
//
// A test that uses it opens with
//     if (child_part() != "name") { check run_in_child("name", limit, ...); return; }
// and the rest of its body runs in the child, as an ordinary test whose
// failures the child prints and whose exit status the parent checks.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace brivanta::testing {

inline constexpr const char* child_part_variable = "BRIVANTA_TEST_CHILD";

// The part this process runs as a child, or "" in the test itself.
inline std::string child_part() {
    const char* part = std::getenv(child_part_variable);
    return part ? part : "";
}

// The value of `name` that the parent handed to this child, or "".
inline std::string child_setting(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

struct ChildEnd {
    bool started = false;
    bool timed_out = false;
    int exit_code = -1;  // when it exited
    int signal = 0;      // when a signal ended it

    bool passed() const { return started && !timed_out && signal == 0 && exit_code == 0; }
};

inline std::ostream& operator<<(std::ostream& out, const ChildEnd& end) {
    if (!end.started) return out << "the child could not be started";
    if (end.timed_out) return out << "the child did not end within its time limit and was killed";
    if (end.signal) return out << "the child was ended by signal " << end.signal;
    return out << "the child exited with " << end.exit_code << " (its failures are printed above)";
}

// Starts this test binary filtered to the running test, with
// BRIVANTA_TEST_CHILD=`part` and the `settings` ("NAME=value") added to its
// environment; waits up to `limit` for it to end, then kills it.
inline ChildEnd run_in_child(const std::string& part, std::chrono::seconds limit,
                             const std::vector<std::string>& settings = {}) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string filter = "--gtest_filter=";
    filter += test->test_suite_name();
    filter += ".";
    filter += test->name();
    std::vector<std::string> args{"/proc/self/exe", filter, "--gtest_brief=1"};
    std::vector<std::string> env{std::string(child_part_variable) + "=" + part};
    env.insert(env.end(), settings.begin(), settings.end());
    for (char** entry = environ; *entry; ++entry) {
        std::string text(*entry);
        if (!text.starts_with(std::string(child_part_variable) + "=")) env.push_back(std::move(text));
    }
    auto pointers = [](std::vector<std::string>& texts) {
        std::vector<char*> out;
        for (std::string& text : texts) out.push_back(text.data());
        out.push_back(nullptr);
        return out;
    };
    std::vector<char*> argv = pointers(args);
    std::vector<char*> envp = pointers(env);

    ChildEnd end;
    pid_t child = 0;
    if (::posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argv.data(), envp.data()) != 0) return end;
    end.started = true;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
        pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child) break;
        if (done < 0 && errno != EINTR) return end;
        if (std::chrono::steady_clock::now() > deadline) {
            end.timed_out = true;
            ::kill(child, SIGKILL);
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
            return end;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (WIFEXITED(status)) end.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
    return end;
}

}  // namespace brivanta::testing
