#pragma once

// The local-file scheme: which file an "asset://localhost/<encoded path>"
// request may read. The page turns an absolute path into such a URL with
// encodeURIComponent; we decode it exactly once, refuse any ".." component,
// open the file once and serve it from that descriptor only when the
// descriptor's real path lies inside the per-user root as it resolves now. A
// link swapped in after the check cannot redirect the read: there is no
// second open by name.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/unique_fd.hpp"

namespace brivanta::platform {

struct Refusal {
    int status;  // 400, 403 or 404
    std::string reason;
};

struct LocalFile {
    UniqueFd fd;                 // open for reading
    std::filesystem::path path;  // the real path of what fd reads
    std::uint64_t size = 0;
};

// `url_path` is the request's path as the web view hands it over (still
// percent-encoded, beginning with "/"); `root` the per-user root.
std::expected<LocalFile, Refusal> open_local_file(std::string_view url_path, const std::filesystem::path& root);

// A byte range of a file of `size` bytes, from a "Range" header.
struct ByteRange {
    std::uint64_t start;
    std::uint64_t length;
};
struct RangeRequest {
    enum class Kind { Whole, Partial, Unsatisfiable } kind;
    ByteRange range;
};

// Read by libsoup. Only a single range is honoured; a header it does not
// understand, or several ranges, get the whole file, as HTTP allows.
RangeRequest parse_range_header(std::optional<std::string_view> header, std::uint64_t size);

}  // namespace brivanta::platform
