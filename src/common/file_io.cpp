/*
 * Reads and writes whole files through POSIX descriptors, and replaces files so that readers never
 * see half of one. write_file_atomically builds on write_synced_file: a temporary file is created,
 * written, flushed and closed, and only then renamed over the target. An optional probe runs ahead
 * of each step and can make it fail. The leftover functions recognise the temporary names by their
 * shape, so the name format and that test must change together.
 */
#include "common/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "common/unique_fd.hpp"

namespace brivanta::files {

std::string os_error_text(int error_number) { return std::strerror(error_number); }

Result<std::string> read_file(const std::filesystem::path& path) {
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) return fail(os_error_text(errno));
    std::string bytes;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        if (n < 0) {
            // A signal arrived before any data was read; nothing is lost by asking again.
            if (errno == EINTR) continue;
            return fail(os_error_text(errno));
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

Status write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(os_error_text(errno));
        }
        // write may take fewer bytes than offered, so the loop goes on with the remainder.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

Status write_file(const std::filesystem::path& path, std::string_view bytes) {
    UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!file) return fail(os_error_text(errno));
    TRY(write_all(file.get(), bytes));
    // Some file systems report a failed write only at close, so its result counts.
    if (file.close() != 0) return fail(os_error_text(errno));
    return {};
}

namespace {

// Covers the four steps that write_synced_file runs; `close` is the default case.
ErrorKind failure_kind(WriteStep step) {
    switch (step) {
    case WriteStep::create: return ErrorKind::file_create_failed;
    case WriteStep::write: return ErrorKind::file_write_failed;
    case WriteStep::sync: return ErrorKind::file_sync_failed;
    default: return ErrorKind::file_close_failed;
    }
}

}  // namespace

Status write_synced_file(const std::filesystem::path& path, std::string_view bytes, mode_t mode,
                         const WriteProbe& probe) {
    // Runs one step. A probe error means the operation is not run at all; either way the message
    // is kept and the kind is set from the step.
    auto step = [&](WriteStep s, auto&& operation) -> Status {
        if (probe)
            if (Status injected = probe(s); !injected)
                return fail(failure_kind(s), std::move(injected).error().message());
        if (Status done = operation(); !done) return fail(failure_kind(s), std::move(done).error().message());
        return {};
    };
    UniqueFd file;
    TRY(step(WriteStep::create, [&]() -> Status {
        file.reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
        if (!file) return fail(os_error_text(errno));
        return {};
    }));
    TRY(step(WriteStep::write, [&] { return write_all(file.get(), bytes); }));
    // Must come before the rename: otherwise a crash could leave the new name in place with its
    // contents not yet on the disk.
    TRY(step(WriteStep::sync, [&]() -> Status {
        if (::fsync(file.get()) != 0) return fail(os_error_text(errno));
        return {};
    }));
    TRY(step(WriteStep::close, [&]() -> Status {
        if (file.close() != 0) return fail(os_error_text(errno));
        return {};
    }));
    return {};
}

Status sync_folder(const std::filesystem::path& folder) {
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir || ::fsync(dir.get()) != 0) return fail(os_error_text(errno));
    return {};
}

// The rename puts a new file in the target's place, so `mode`, less the umask, replaces the old
// permissions, and a target that is a symbolic link is itself replaced.
Status write_file_atomically(const std::filesystem::path& target, std::string_view bytes, mode_t mode,
                             const WriteProbe& probe) {
    // One generator per thread, so concurrent saves need no lock.
    static thread_local std::mt19937 random{std::random_device{}()};
    char token[16];
    // The text takes 1 + 8 + 4 = 13 characters and a terminator, which fits in 16.
    // is_atomic_write_leftover depends on this format.
    std::snprintf(token, sizeof token, ".%08x.tmp", static_cast<unsigned>(random()));
    // Staying in the target's folder keeps both names on one file system, which rename requires.
    std::filesystem::path temporary = target;
    temporary += token;

    if (auto written = write_synced_file(temporary, bytes, mode, probe); !written) {
        // When creation failed there is nothing of this call's to remove.
        if (written.error().kind() != ErrorKind::file_create_failed) ::unlink(temporary.c_str());
        return written;
    }
    Status renamed = probe ? probe(WriteStep::rename) : Status{};
    if (renamed && ::rename(temporary.c_str(), target.c_str()) != 0) renamed = fail(os_error_text(errno));
    if (!renamed) {
        ::unlink(temporary.c_str());
        return renamed;
    }
    // The rename reaches the disk with the folder's flush; the new file is in
    // place whatever the flush says.
    if (!probe || probe(WriteStep::sync_folder)) (void)sync_folder(target.parent_path());
    return {};
}

bool is_atomic_write_leftover(std::string_view name) {
    constexpr std::size_t suffix = 1 + 8 + 4;  // ".xxxxxxxx.tmp"
    // At least one character must precede the suffix: "a.0123abcd.tmp" passes, ".0123abcd.tmp"
    // does not.
    if (name.size() <= suffix || !name.ends_with(".tmp")) return false;
    std::string_view token = name.substr(name.size() - suffix, 9);
    if (token[0] != '.') return false;
    for (char c : token.substr(1))
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

int remove_atomic_write_leftovers(const std::filesystem::path& folder) {
    std::error_code error;
    int removed = 0;
    // A folder that cannot be opened yields an empty range, so the count is 0.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (!is_atomic_write_leftover(entry.path().filename().native())) continue;
        // A folder with a matching name is left alone.
        if (!entry.is_regular_file(error)) continue;
        if (std::filesystem::remove(entry.path(), error)) ++removed;
    }
    return removed;
}

Status create_directories(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return fail(error.message());
    return {};
}

bool exists(const std::filesystem::path& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

}  // namespace brivanta::files
