#pragma once

// The local-file scheme: which file an "asset://localhost/<encoded path>"
// request may read. The page turns an absolute path into such a URL with
// encodeURIComponent; we decode it exactly once, refuse any ".." component,
// resolve every link and serve the file only when its real path lies inside
// the per-user root as it resolves now.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brivanta::platform {

struct Refusal {
    int status;  // 400, 403 or 404
    std::string reason;
};

// `url_path` is the request's path as the web view hands it over (still
// percent-encoded, beginning with "/"); `root` the per-user root.
std::expected<std::filesystem::path, Refusal> resolve_local_file(std::string_view url_path,
                                                                  const std::filesystem::path& root);

// A byte range of a file of `size` bytes, from a "Range" header.
struct ByteRange {
    std::uint64_t start;
    std::uint64_t length;
};
struct RangeRequest {
    enum class Kind { Whole, Partial, Unsatisfiable } kind;
    ByteRange range;
};

// Only the single-range forms "bytes=a-b", "bytes=a-" and "bytes=-n" are
// honoured; a header we do not understand (several ranges, other units)
// gets the whole file, as HTTP allows.
RangeRequest parse_range_header(std::optional<std::string_view> header, std::uint64_t size);

}  // namespace brivanta::platform
