#pragma once

// Real full and read-only disks for tests, whoever runs them: a child process
// enters a user and mount namespace of its own (no privilege needed, and
// root's power to write anywhere does not reach through a read-only mount),
// mounts a small tmpfs over a test folder, and reports what it saw back to
// the test through a pipe. The mounts vanish with the child.

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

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

}  // namespace private_mounts_detail

// Runs `body` in a child with mounts of its own; the texts it returns, or
// nullopt when this system offers no user namespaces (the caller skips).
inline std::optional<std::vector<std::string>>
run_with_private_mounts(const std::function<std::vector<std::string>()>& body) {
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return std::nullopt;
    pid_t child = ::fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
        ::close(pipe_fds[0]);
        if (!private_mounts_detail::enter_namespaces()) ::_exit(private_mounts_detail::unavailable);
        // Each text goes as its length, a newline, and its bytes.
        for (const std::string& text : body()) {
            std::string framed = std::to_string(text.size()) + "\n" + text;
            for (std::size_t at = 0; at < framed.size();) {
                ssize_t n = ::write(pipe_fds[1], framed.data() + at, framed.size() - at);
                if (n <= 0) ::_exit(1);
                at += static_cast<std::size_t>(n);
            }
        }
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    std::string all;
    char buffer[65536];
    for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        all.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipe_fds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    if (WIFEXITED(status) && WEXITSTATUS(status) == private_mounts_detail::unavailable) return std::nullopt;
    std::vector<std::string> texts;
    for (std::size_t at = 0; at < all.size();) {
        std::size_t newline = all.find('\n', at);
        if (newline == std::string::npos) break;
        std::size_t size = std::stoul(all.substr(at, newline - at));
        texts.push_back(all.substr(newline + 1, size));
        at = newline + 1 + size;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) texts.push_back("<child ended abnormally>");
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
