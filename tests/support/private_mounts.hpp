#pragma once

// Real full and read-only disks for tests, whoever runs them: a child process
// enters a user and mount namespace of its own (no privilege needed, and
// root's power to write anywhere does not reach through a read-only mount),
// mounts a small tmpfs over a test folder, and reports what it saw back to
// the test through a file. The mounts vanish with the child. The child is the
// running test again, started by exec (support/child_process.hpp): a fresh
// process with one thread, as entering a user namespace requires.

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

namespace brivanta::testing {

namespace private_mounts_detail {

inline bool write_proc(const char* path, const std::string& text) {
    int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

inline bool enter_namespaces() {
    uid_t uid = ::getuid();
    gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    write_proc("/proc/self/setgroups", "deny");
    if (!write_proc("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n")) return false;
    if (!write_proc("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n")) return false;
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

constexpr int unavailable = 77;
constexpr const char* report_variable = "BRIVANTA_TEST_MOUNTS_REPORT";

}  // namespace private_mounts_detail

// Runs `body` in a child with mounts of its own, as the part `part` of the
// running test; `settings` ("NAME=value") go to the child's environment (a
// catalog test hands down its folder in BRIVANTA_TEST_FOLDER). In the child,
// the call with the same part runs `body` and ends the process; the test must
// reach it there without calling for another part first. In the test: the
// texts `body` returned, or nullopt when this system offers no user
// namespaces (the caller skips).
inline std::optional<std::vector<std::string>>
run_with_private_mounts(const std::string& part, const std::vector<std::string>& settings,
                        const std::function<std::vector<std::string>()>& body) {
    if (!child_part().empty()) {
        if (child_part() != part) {
            ADD_FAILURE() << "the child for part " << child_part() << " reached part " << part;
            return std::nullopt;
        }
        if (!private_mounts_detail::enter_namespaces()) ::_exit(private_mounts_detail::unavailable);
        // Each text goes as its length, a newline, and its bytes.
        std::ofstream report(child_setting(private_mounts_detail::report_variable), std::ios::binary);
        for (const std::string& text : body()) report << text.size() << '\n' << text;
        report.close();
        ::_exit(report ? 0 : 1);
    }
    TempDir reports;
    const std::filesystem::path report = reports.path() / "texts";
    std::vector<std::string> env = settings;
    env.push_back(std::string(private_mounts_detail::report_variable) + "=" + report.string());
    ChildEnd end = run_in_child(part, std::chrono::seconds(240), env);
    // The child ends with _exit once its body ran, before gtest reports the
    // test: its own report of texts is what shows that it ran.
    end.ran_test = end.ran_test || std::filesystem::exists(report);
    if (end.exit_code == private_mounts_detail::unavailable) return std::nullopt;
    std::ifstream in(report, std::ios::binary);
    const std::string all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<std::string> texts;
    for (std::size_t at = 0; at < all.size();) {
        std::size_t newline = all.find('\n', at);
        if (newline == std::string::npos) break;
        std::size_t size = std::stoul(all.substr(at, newline - at));
        texts.push_back(all.substr(newline + 1, size));
        at = newline + 1 + size;
    }
    if (!end.passed()) {
        std::ostringstream why;
        why << "<" << end << ">";
        texts.push_back(why.str());
    }
    return texts;
}

// In the child: a tmpfs of `size_kib` over `folder` (created when missing).
inline bool mount_tmpfs(const std::filesystem::path& folder, int size_kib) {
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    std::string options = "size=" + std::to_string(size_kib) + "k";
    return ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

// In the child: the mount over `folder` turned read-only.
inline bool remount_read_only(const std::filesystem::path& folder) {
    return ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

// In the child: fills the disk under `folder` until it takes no byte more.
inline void fill_disk(const std::filesystem::path& folder) {
    std::ofstream filler(folder / "filler", std::ios::binary);
    std::string block(4096, 'x');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {}
    filler.close();
    // What the buffered stream held back, byte by byte.
    std::ofstream rest(folder / "filler-rest", std::ios::binary);
    while (rest.put('x') && rest.flush()) {}
}

}  // namespace brivanta::testing
