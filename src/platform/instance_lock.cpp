#include "platform/instance_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/file_io.hpp"

namespace brivanta::platform {

namespace {

InstanceLock::Problem problem_of(int error) {
    switch (error) {
    case ELOOP: return InstanceLock::Problem::symbolic_link;
    case EISDIR: return InstanceLock::Problem::folder;
    default: return InstanceLock::Problem::os_error;
    }
}

std::string describe(InstanceLock::Problem problem, int error) {
    switch (problem) {
    case InstanceLock::Problem::symbolic_link: return "it is a symbolic link";
    case InstanceLock::Problem::folder: return "it is a folder";
    case InstanceLock::Problem::not_a_file: return "it is not a regular file";
    default: return files::os_error_text(error);
    }
}

// Whether the folder refuses every write (a read-only disk, or a folder this
// user may not write to).
bool takes_no_writes(const std::filesystem::path& root) { return ::access(root.c_str(), W_OK) != 0; }

}  // namespace

InstanceLock InstanceLock::take(const std::filesystem::path& root) {
    std::error_code error;
    std::filesystem::create_directories(root, error);
    const std::filesystem::path file = root / "instance.lock";
    auto refused = [&](Problem problem, int error) {
        return InstanceLock(Outcome::refused, UniqueFd(), file.string() + ": " + describe(problem, error), problem,
                            file);
    };
    // Close-on-exec: a launched browser or helper must not inherit the lock
    // and hold the root after this program has ended.
    UniqueFd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    int open_error = fd ? 0 : errno;
    if (!fd && (open_error == EACCES || open_error == EROFS || open_error == EPERM)) {
        // A lock file this program may only read locks all the same.
        fd = UniqueFd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        if (!fd && errno == ENOENT && takes_no_writes(root)) {
            // A read-only folder: the catalog opens read-only and nothing can
            // be overwritten, so the program runs without the lock.
            return InstanceLock(Outcome::unavailable, UniqueFd(),
                                file.string() + ": " + files::os_error_text(open_error));
        }
        if (!fd) open_error = errno;
    }
    if (!fd) return refused(problem_of(open_error), open_error);
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) return refused(Problem::os_error, errno);
    if (!S_ISREG(status.st_mode)) return refused(Problem::not_a_file, 0);
    for (;;) {
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) return InstanceLock(Outcome::held, std::move(fd), {});
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) return InstanceLock(Outcome::held_elsewhere, UniqueFd(), {});
        return refused(Problem::os_error, errno);
    }
}

}  // namespace brivanta::platform
