#pragma once

// Why a folder takes no writes, in the words a person reading an error
// report understands: "the disk is full", "the folder is read-only". Used
// where a store falls back to reading what it cannot write, so that its
// report says what to fix rather than the engine's "disk I/O error".

#include <filesystem>
#include <optional>
#include <string>

namespace brivanta::files {

// The plain words for an errno value that means the disk takes no more
// writes (ENOSPC, EDQUOT, EROFS, EACCES, EPERM); nullopt for any other.
std::optional<std::string> disk_fault_text(int error_number);

// Looks at `folder` (and `file` in it, when given and present) as it is now:
// a read-only mount, a folder or file this process may not write, or a disk
// with almost no free space left. nullopt when nothing stops a write.
std::optional<std::string> folder_write_fault(const std::filesystem::path& folder,
                                              const std::filesystem::path& file = {});

}  // namespace brivanta::files
