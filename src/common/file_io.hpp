#pragma once

// Whole-file reads and writes whose errors are the operating system's own
// message, so that callers can put them behind their "cannot ..." prefix.

#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace brivanta::files {

// The system's message for an errno value ("No such file or directory").
std::string os_error_text(int error_number);

// Reads the whole file as bytes.
Result<std::string> read_file(const std::filesystem::path& path);

// Writes `bytes` whole to an open descriptor, going on after interruptions.
Status write_all(int fd, std::string_view bytes);

// Creates or truncates the file and writes `bytes` whole.
Status write_file(const std::filesystem::path& path, std::string_view bytes);

// Creates `folder` with all missing parents; an existing folder is fine.
Status create_directories(const std::filesystem::path& folder);

// Whether anything exists under `path` (its metadata can be read, links
// followed); any failure to read it counts as "does not exist".
bool exists(const std::filesystem::path& path);

}  // namespace brivanta::files
