#include "platform/local_file.hpp"

#include <charconv>
#include <system_error>

#include "platform/percent_decode.hpp"

namespace brivanta::platform {

namespace fs = std::filesystem;

namespace {

bool lies_within(const fs::path& path, const fs::path& root) {
    auto [root_end, path_it] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    return root_end == root.end() && path_it != path.end();
}

std::optional<std::uint64_t> parse_number(std::string_view text) {
    std::uint64_t value = 0;
    if (text.empty()) return std::nullopt;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::expected<fs::path, Refusal> resolve_local_file(std::string_view url_path, const fs::path& root) {
    if (!url_path.empty() && url_path.front() == '/') url_path.remove_prefix(1);
    auto decoded = percent_decode(url_path);
    if (!decoded) return std::unexpected(Refusal{400, "malformed escape in path"});
    if (decoded->find('\0') != std::string::npos) return std::unexpected(Refusal{400, "NUL in path"});

    fs::path requested(*decoded);
    if (!requested.is_absolute()) return std::unexpected(Refusal{403, "path is not absolute"});
    for (const fs::path& part : requested)
        if (part == "..") return std::unexpected(Refusal{403, "path climbs out with '..'"});

    std::error_code error;
    fs::path real_root = fs::canonical(root, error);
    if (error) return std::unexpected(Refusal{403, "the per-user root does not exist"});
    fs::path real = fs::canonical(requested, error);
    if (error) return std::unexpected(Refusal{404, "no such file"});
    if (!lies_within(real, real_root)) return std::unexpected(Refusal{403, "path lies outside the allowed scope"});
    if (!fs::is_regular_file(real, error)) return std::unexpected(Refusal{404, "not a file"});
    return real;
}

RangeRequest parse_range_header(std::optional<std::string_view> header, std::uint64_t size) {
    RangeRequest whole{RangeRequest::Kind::Whole, {0, size}};
    if (!header) return whole;
    std::string_view spec = *header;
    constexpr std::string_view unit = "bytes=";
    if (!spec.starts_with(unit) || spec.find(',') != std::string_view::npos) return whole;
    spec.remove_prefix(unit.size());
    auto dash = spec.find('-');
    if (dash == std::string_view::npos) return whole;
    auto first = spec.substr(0, dash);
    auto last = spec.substr(dash + 1);

    RangeRequest unsatisfiable{RangeRequest::Kind::Unsatisfiable, {0, 0}};
    if (first.empty()) {
        auto suffix = parse_number(last);
        if (!suffix) return whole;
        if (*suffix == 0 || size == 0) return unsatisfiable;
        std::uint64_t length = std::min(*suffix, size);
        return {RangeRequest::Kind::Partial, {size - length, length}};
    }
    auto start = parse_number(first);
    if (!start) return whole;
    std::optional<std::uint64_t> end = last.empty() ? std::optional<std::uint64_t>(*start) : parse_number(last);
    if (!end || *end < *start) return whole;
    if (*start >= size) return unsatisfiable;
    if (last.empty()) end = size - 1;
    std::uint64_t stop = std::min(*end, size - 1);
    return {RangeRequest::Kind::Partial, {*start, stop - *start + 1}};
}

}  // namespace brivanta::platform
