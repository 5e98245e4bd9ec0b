/*
 * Finds a MIME type by taking what follows the last dot in a path's final segment, lower-casing it
 * and scanning a fixed table; a name with no match gets a generic type.
 */
#include "platform/content_type.hpp"

#include <glib.h>

#include <algorithm>
#include <array>
#include <string>
#include <utility>

namespace brivanta::platform {

std::string_view content_type_for(std::string_view path) {
    // The size must equal the number of entries: a larger one would leave empty pairs at the end,
    // and a name ending in a dot would match one and get an empty type.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 22> types{{
        {"html", "text/html"},   {"htm", "text/html"},         {"js", "text/javascript"}, {"mjs", "text/javascript"},
        {"css", "text/css"},     {"svg", "image/svg+xml"},     {"woff2", "font/woff2"},   {"woff", "font/woff"},
        {"ttf", "font/ttf"},     {"png", "image/png"},         {"jpg", "image/jpeg"},     {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},    {"webp", "image/webp"},       {"bmp", "image/bmp"},      {"avif", "image/avif"},
        {"ico", "image/x-icon"}, {"json", "application/json"}, {"txt", "text/plain"},     {"mp4", "video/mp4"},
        {"webm", "video/webm"},  {"map", "application/json"},
    }};
    // Folders are cut off first, so their dots do not count: "v1.2/readme" leaves "readme", which
    // has no extension.
    auto slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return "application/octet-stream";
    std::string extension(name.substr(dot + 1));
    // ASCII only: the process locale must not change which type a name gets.
    std::ranges::transform(extension, extension.begin(), [](char c) { return g_ascii_tolower(c); });
    for (const auto& [known, type] : types)
        if (known == extension) return type;
    return "application/octet-stream";
}

}  // namespace brivanta::platform
