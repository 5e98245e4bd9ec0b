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
// failures the child prints and whose exit status the parent checks. A child
// passes only when it ran that one test to its end: a filter that matched
// nothing, or a skipped test, exits 0 too, and would otherwise pass for a
// test that checked nothing.
//
// The child leads a process group of its own, so that what it started (a
// server, a helper program) ends with it when the time limit kills it.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "common/json.hpp"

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
    int exit_code = -1;     // when it exited
    int signal = 0;         // when a signal ended it
    bool ran_test = false;  // it ran its one test to the end, not skipped

    bool passed() const { return started && !timed_out && signal == 0 && exit_code == 0 && ran_test; }
};

inline std::ostream& operator<<(std::ostream& out, const ChildEnd& end) {
    if (!end.started) return out << "the child could not be started";
    if (end.timed_out) return out << "the child did not end within its time limit and was killed with its group";
    if (end.signal) return out << "the child was ended by signal " << end.signal;
    if (end.exit_code == 0 && !end.ran_test) return out << "the child exited with 0 but ran no test to its end";
    return out << "the child exited with " << end.exit_code << " (its failures are printed above)";
}

namespace detail {

// Whether gtest's JSON report of a child names exactly one test, run to its
// end (a skipped test counts as not run).
inline bool ran_one_test(const std::filesystem::path& report) {
    std::ifstream in(report);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto parsed = json::parse(text);
    if (!parsed) return false;
    const json::Value* tests = parsed->find("tests");
    if (!tests || !tests->is_integer() || tests->as_int() != 1) return false;
    const json::Value* suites = parsed->find("testsuites");
    if (!suites || !suites->is_array()) return false;
    for (const json::Value& suite : suites->as_array()) {
        const json::Value* cases = suite.find("testsuite");
        if (!cases || !cases->is_array()) continue;
        for (const json::Value& test : cases->as_array()) {
            const json::Value* status = test.find("status");
            const json::Value* result = test.find("result");
            if (status && status->is_string() && status->as_string() == "RUN" && result && result->is_string() &&
                result->as_string() == "COMPLETED")
                return true;
        }
    }
    return false;
}

}  // namespace detail

// Starts this test binary with the gtest `filter`, BRIVANTA_TEST_CHILD=`part`
// and the `settings` ("NAME=value") added to its environment; waits up to
// `limit` for it to end, then kills its whole process group.
inline ChildEnd run_filtered_in_child(const std::string& filter, const std::string& part, std::chrono::seconds limit,
                                      const std::vector<std::string>& settings = {}) {
    ChildEnd end;
    std::error_code error;
    const std::filesystem::path temp = std::filesystem::temp_directory_path(error);
    std::string report_template = ((error ? std::filesystem::path("/tmp") : temp) / "child-test-XXXXXX.json").string();
    const int report_fd = ::mkstemps(report_template.data(), 5);
    if (report_fd < 0) return end;
    ::close(report_fd);
    const std::filesystem::path report = report_template;
    struct RemoveReport {
        std::filesystem::path path;
        ~RemoveReport() {
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
        }
    } remove_report{report};

    std::vector<std::string> args{"/proc/self/exe", "--gtest_filter=" + filter, "--gtest_brief=1",
                                  "--gtest_output=json:" + report.string()};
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

    posix_spawnattr_t attributes;
    if (::posix_spawnattr_init(&attributes) != 0) return end;
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    ::posix_spawnattr_setpgroup(&attributes, 0);
    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, "/proc/self/exe", nullptr, &attributes, argv.data(), envp.data());
    ::posix_spawnattr_destroy(&attributes);
    if (spawned != 0) return end;
    end.started = true;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
        pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child) break;
        if (done < 0 && errno != EINTR) return end;
        if (std::chrono::steady_clock::now() > deadline) {
            end.timed_out = true;
            ::kill(-child, SIGKILL);
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
            return end;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (WIFEXITED(status)) end.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
    end.ran_test = detail::ran_one_test(report);
    return end;
}

// Starts this test binary filtered to the running test (see
// run_filtered_in_child).
inline ChildEnd run_in_child(const std::string& part, std::chrono::seconds limit,
                             const std::vector<std::string>& settings = {}) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return run_filtered_in_child(std::string(test->test_suite_name()) + "." + test->name(), part, limit, settings);
}

}  // namespace brivanta::testing
