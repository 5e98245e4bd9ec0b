#pragma once

// Whole-file reads and writes whose errors are the operating system's own
// message, so that callers can put them behind their "cannot ..." prefix.

#include <sys/types.h>

#include <filesystem>
#include <functional>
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

// The steps of a durable write, in their order.
enum class WriteStep { create, write, sync, close, rename, sync_folder };
// Runs before each step; an error stands for the step's own (tests inject
// failures with it).
using WriteProbe = std::function<Status(WriteStep)>;

// Creates or truncates `path`, writes `bytes` whole, flushes them to the
// disk and closes the file: the first half of every atomic save. The error's
// kind names the step that failed (ErrorKind::file_create_failed and the
// three after it), so that callers can word it their own way; its text is
// the system's message.
Status write_synced_file(const std::filesystem::path& path, std::string_view bytes, mode_t mode = 0644,
                         const WriteProbe& probe = {});

// Flushes a folder's entries (a rename in it) to the disk.
Status sync_folder(const std::filesystem::path& folder);

// Replaces `target` atomically: the bytes go to a temporary file beside it
// (named after the target and ending in ".tmp"), which is flushed, renamed
// over the target, and the folder flushed. Readers see the old file or the
// whole new one, never a part; a crash leaves at worst a temporary file that
// is_atomic_write_leftover recognises. On failure the temporary file is
// removed and the target is as it was. The error is the system's message.
Status write_file_atomically(const std::filesystem::path& target, std::string_view bytes, mode_t mode = 0644,
                             const WriteProbe& probe = {});

// Whether `name` is a temporary file that write_file_atomically leaves behind
// when the process dies mid-write: "{target name}.{8 hex digits}.tmp".
bool is_atomic_write_leftover(std::string_view name);

// Removes the leftover temporary files directly in `folder`; gives their count.
int remove_atomic_write_leftovers(const std::filesystem::path& folder);

// Creates `folder` with all missing parents; an existing folder is fine.
Status create_directories(const std::filesystem::path& folder);

// Whether anything exists under `path` (its metadata can be read, links
// followed); any failure to read it counts as "does not exist".
bool exists(const std::filesystem::path& path);

}  // namespace brivanta::files
