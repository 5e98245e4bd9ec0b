#include "common/percent_encoding.hpp"

#include <glib.h>

namespace brivanta::percent {

namespace {

// Decodes `text`; a "%" without two hexadecimal digits stays, or fails the
// whole text when `strict`.
std::optional<std::string> decode(std::string_view text, bool strict) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        const int high = i + 2 < text.size() ? hex_value(static_cast<unsigned char>(text[i + 1])) : -1;
        const int low = i + 2 < text.size() ? hex_value(static_cast<unsigned char>(text[i + 2])) : -1;
        if (high >= 0 && low >= 0) {
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else if (strict) {
            return std::nullopt;
        } else {
            out += '%';
        }
    }
    return out;
}

}  // namespace

int hex_value(char32_t c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    return -1;
}

std::optional<std::string> decode_strict(std::string_view text) { return decode(text, true); }

std::string decode_lenient(std::string_view text) { return *decode(text, false); }

namespace {

// Every byte outside the unreserved characters and `kept` escaped.
std::string encode(std::string_view text, const char* kept) {
    // GLib escapes a C string: a NUL byte ends it, so each run between NUL
    // bytes is escaped on its own and the NUL written as "%00".
    std::string out;
    out.reserve(text.size());
    while (true) {
        const std::size_t nul = text.find('\0');
        const std::string run(text.substr(0, nul));
        char* escaped = g_uri_escape_string(run.c_str(), kept, FALSE);
        out += escaped;
        g_free(escaped);
        if (nul == std::string_view::npos) return out;
        out += "%00";
        text.remove_prefix(nul + 1);
    }
}

}  // namespace

std::string encode_component(std::string_view text) { return encode(text, nullptr); }

std::string encode_path(std::string_view path) { return encode(path, "/"); }

}  // namespace brivanta::percent
