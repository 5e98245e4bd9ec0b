#include "common/disk_fault.hpp"

#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

namespace brivanta::files {

namespace {

// Below this much free space a store cannot start a write (SQLite's shared
// memory file alone takes 32 KiB), so an engine's I/O error there is a full
// disk.
constexpr unsigned long long nearly_full_bytes = 256 * 1024;

}  // namespace

std::optional<std::string> disk_fault_text(int error_number) {
    switch (error_number) {
    case ENOSPC: return "the disk is full";
    case EDQUOT: return "the disk quota is used up";
    case EROFS: return "the folder is read-only";
    case EACCES:
    case EPERM: return "the folder may not be written (permission denied)";
    default: return std::nullopt;
    }
}

std::optional<std::string> folder_write_fault(const std::filesystem::path& folder, const std::filesystem::path& file) {
    struct statvfs disk {};
    if (::statvfs(folder.c_str(), &disk) == 0) {
        if (disk.f_flag & ST_RDONLY) return disk_fault_text(EROFS);
        if (static_cast<unsigned long long>(disk.f_bavail) * disk.f_frsize < nearly_full_bytes)
            return disk_fault_text(ENOSPC);
    }
    if (::access(folder.c_str(), W_OK) != 0) {
        if (auto text = disk_fault_text(errno)) return text;
    }
    if (!file.empty() && ::access(file.c_str(), F_OK) == 0 && ::access(file.c_str(), W_OK) != 0)
        return std::string("the file is read-only");
    return std::nullopt;
}

}  // namespace brivanta::files
