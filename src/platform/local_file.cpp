#include "platform/local_file.hpp"

#include <fcntl.h>
#include <libsoup/soup.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <system_error>

#include "common/percent_encoding.hpp"

namespace brivanta::platform {

namespace fs = std::filesystem;

namespace {

bool lies_within(const fs::path& path, const fs::path& root) {
    auto [root_end, path_it] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    return root_end == root.end() && path_it != path.end();
}

// The real path of what an open descriptor reads, as the kernel names it.
std::optional<fs::path> descriptor_path(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    const ssize_t length = ::readlink(link, target, sizeof target);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) return std::nullopt;
    return fs::path(std::string(target, static_cast<std::size_t>(length)));
}

}  // namespace

std::expected<LocalFile, Refusal> open_local_file(std::string_view url_path, const fs::path& root) {
    if (!url_path.empty() && url_path.front() == '/') url_path.remove_prefix(1);
    auto decoded = percent::decode_strict(url_path);
    if (!decoded) return std::unexpected(Refusal{400, "malformed escape in path"});
    if (decoded->find('\0') != std::string::npos) return std::unexpected(Refusal{400, "NUL in path"});

    fs::path requested(*decoded);
    if (!requested.is_absolute()) return std::unexpected(Refusal{403, "path is not absolute"});
    for (const fs::path& part : requested)
        if (part == "..") return std::unexpected(Refusal{403, "path climbs out with '..'"});

    std::error_code error;
    fs::path real_root = fs::canonical(root, error);
    if (error) return std::unexpected(Refusal{403, "the per-user root does not exist"});

    // One open, never blocking (a FIFO placed in the folder answers at once)
    // and never taking a terminal; everything after it asks the descriptor.
    UniqueFd fd(::open(requested.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd) {
        if (errno == ENOENT || errno == ENOTDIR) {
            // A name outside the scope is refused as such, whether it exists
            // or not.
            if (!lies_within(requested.lexically_normal(), real_root) && !lies_within(requested, root))
                return std::unexpected(Refusal{403, "path lies outside the allowed scope"});
            return std::unexpected(Refusal{404, "no such file"});
        }
        return std::unexpected(Refusal{403, "cannot open the file"});
    }
    std::optional<fs::path> real = descriptor_path(fd.get());
    if (!real || !lies_within(*real, real_root))
        return std::unexpected(Refusal{403, "path lies outside the allowed scope"});
    struct stat info;
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::unexpected(Refusal{404, "not a file"});
    // Reads may block as usual from here on.
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    return LocalFile{std::move(fd), std::move(*real), static_cast<std::uint64_t>(info.st_size)};
}

RangeRequest parse_range_header(std::optional<std::string_view> header, std::uint64_t size) {
    RangeRequest whole{RangeRequest::Kind::Whole, {0, size}};
    if (!header) return whole;
    std::unique_ptr<SoupMessageHeaders, decltype(&soup_message_headers_unref)> headers(
        soup_message_headers_new(SOUP_MESSAGE_HEADERS_REQUEST), soup_message_headers_unref);
    soup_message_headers_append(headers.get(), "Range", std::string(*header).c_str());
    SoupRange* ranges = nullptr;
    int count = 0;
    // Given the size, libsoup turns "bytes=-n" and "bytes=a-" into explicit
    // first and last bytes; nothing of an empty file can be satisfied.
    if (!soup_message_headers_get_ranges(headers.get(), static_cast<goffset>(size), &ranges, &count)) return whole;
    const SoupRange range = ranges[0];
    soup_message_headers_free_ranges(headers.get(), ranges);
    if (count != 1) return whole;

    RangeRequest unsatisfiable{RangeRequest::Kind::Unsatisfiable, {0, 0}};
    if (size == 0) return unsatisfiable;
    const std::uint64_t first = static_cast<std::uint64_t>(std::max<goffset>(range.start, 0));
    if (first >= size || range.end < range.start) return unsatisfiable;
    const std::uint64_t last = std::min<std::uint64_t>(static_cast<std::uint64_t>(range.end), size - 1);
    return {RangeRequest::Kind::Partial, {first, last - first + 1}};
}

}  // namespace brivanta::platform
