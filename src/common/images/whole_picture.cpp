#include "common/images/whole_picture.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>

#include "common/images/decode.hpp"

namespace brivanta::images {
namespace {

// The head read for the JPEG's segments before its first scan, as the page
// reads it.
constexpr std::size_t head_bytes = 256 * 1024;

bool starts_with(ByteView bytes, std::string_view magic, std::size_t offset = 0) {
    return bytes.size() >= offset + magic.size() && std::memcmp(bytes.data() + offset, magic.data(), magic.size()) == 0;
}

std::uint32_t big16(ByteView bytes, std::size_t at) { return std::uint32_t{bytes[at]} << 8 | bytes[at + 1]; }
std::uint32_t big32(ByteView bytes, std::size_t at) { return big16(bytes, at) << 16 | big16(bytes, at + 2); }
std::uint32_t little16(ByteView bytes, std::size_t at) { return std::uint32_t{bytes[at + 1]} << 8 | bytes[at]; }
std::uint32_t little32(ByteView bytes, std::size_t at) { return little16(bytes, at + 2) << 16 | little16(bytes, at); }

// Whether `wanted` stands somewhere at or after `from`.
bool found_after(ByteView bytes, ByteView wanted, std::size_t from) {
    if (from > bytes.size()) return false;
    const auto tail = bytes.subspan(from);
    return std::find_end(tail.begin(), tail.end(), wanted.begin(), wanted.end()) != tail.end();
}

constexpr std::array<std::uint8_t, 12> png_end{0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xae, 0x42, 0x60, 0x82};
constexpr std::array<std::uint8_t, 2> jpeg_end{0xff, 0xd9};

// Where a JPEG's first scan starts: an end marker before it belongs to a
// thumbnail in the Exif block. 2 when the segments before the scan pass the
// head.
std::size_t jpeg_scan_start(ByteView head) {
    std::size_t at = 2;
    while (at + 4 <= head.size()) {
        if (head[at] != 0xff) return 2;
        const std::uint8_t marker = head[at + 1];
        if (marker == 0xff) {
            at += 1;
            continue;
        }
        if (marker == 0xd8 || marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
            at += 2;
            continue;
        }
        if (marker == 0xda) return at;
        at += 2 + big16(head, at + 2);
    }
    return 2;
}

// A GIF's blocks, each skipped by its own lengths, up to the trailer.
bool gif_is_whole(ByteView bytes) {
    const auto byte_at = [&](std::size_t at) -> std::uint32_t { return at < bytes.size() ? bytes[at] : 0; };
    const auto colour_table = [](std::uint32_t flags) -> std::size_t {
        return flags & 0x80 ? std::size_t{3} << ((flags & 7) + 1) : 0;
    };
    std::size_t at = 13 + colour_table(byte_at(10));
    const auto skip_sub_blocks = [&] {
        for (;;) {
            if (at >= bytes.size()) return false;
            const std::size_t length = bytes[at];
            at += 1 + length;
            if (length == 0) return true;
        }
    };
    for (;;) {
        if (at >= bytes.size()) return false;
        const std::uint8_t block = bytes[at];
        if (block == 0x3b) return true;
        if (block == 0x21)
            at += 2;
        else if (block == 0x2c)
            at += 10 + colour_table(byte_at(at + 9)) + 1;
        else
            return false;
        if (!skip_sub_blocks()) return false;
    }
}

// The bytes a BMP needs: its pixel rows after the offset, or the compressed
// size it declares; nothing when its header is cut short.
std::optional<unsigned __int128> bmp_length(ByteView bytes) {
    if (bytes.size() < 18) return std::nullopt;
    const std::uint32_t offset = little32(bytes, 10);
    const bool core = little32(bytes, 14) == 12;
    if (bytes.size() < (core ? 26u : 34u)) return std::nullopt;
    const auto magnitude = [](std::uint32_t value) -> std::uint64_t {
        const auto signed_value = static_cast<std::int32_t>(value);
        return signed_value < 0 ? std::uint64_t(-std::int64_t{signed_value}) : std::uint64_t(signed_value);
    };
    const std::uint64_t width = core ? little16(bytes, 18) : magnitude(little32(bytes, 18));
    const std::uint64_t height = core ? little16(bytes, 20) : magnitude(little32(bytes, 22));
    const std::uint64_t bits = little16(bytes, core ? 24 : 28);
    const std::uint32_t compression = core ? 0 : little32(bytes, 30);
    if (compression == 0 || compression == 3 || compression == 6)
        return offset + (unsigned __int128)((width * bits + 31) / 32) * 4 * height;
    if (bytes.size() < 38) return std::nullopt;
    return offset + (unsigned __int128)little32(bytes, 34);
}

// An ISO media file (HEIF) that names AVIF among its brands.
bool is_avif(ByteView bytes) {
    if (!starts_with(bytes, "ftyp", 4) || bytes.size() < 16) return false;
    const std::size_t box = std::min<std::size_t>(big32(bytes, 0), bytes.size());
    for (std::size_t at = 8; at + 4 <= box; at += at == 8 ? 8 : 4)
        if (starts_with(bytes, "avif", at) || starts_with(bytes, "avis", at)) return true;
    return false;
}

// The top-level boxes, each within the file, reach its end exactly (a last
// box of size 0 runs to the end).
bool avif_is_whole(ByteView bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (bytes.size() - at < 8) return false;
        std::uint64_t size = big32(bytes, at);
        if (size == 0) return true;
        if (size == 1) {
            if (bytes.size() - at < 16) return false;
            size = std::uint64_t{big32(bytes, at + 8)} << 32 | big32(bytes, at + 12);
            if (size < 16) return false;
        } else if (size < 8) {
            return false;
        }
        if (size > bytes.size() - at) return false;
        at += size;
    }
    return true;
}

bool is_xml_space(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The text of an SVG from the start of its root element, or nothing when the
// bytes are not XML whose root is "svg": a byte-order mark, white space, the
// declaration, comments and a document type may stand before it.
std::optional<std::string_view> svg_root(std::string_view text) {
    if (text.starts_with("\xef\xbb\xbf")) text.remove_prefix(3);
    for (;;) {
        while (!text.empty() && is_xml_space(text.front())) text.remove_prefix(1);
        std::size_t end = std::string_view::npos;
        if (text.starts_with("<?")) {
            end = text.find("?>");
            if (end != std::string_view::npos) end += 2;
        } else if (text.starts_with("<!--")) {
            end = text.find("-->", 4);
            if (end != std::string_view::npos) end += 3;
        } else if (text.starts_with("<!DOCTYPE")) {
            // An internal subset in brackets may hold ">" of its own.
            int depth = 0;
            for (std::size_t at = 0; at < text.size() && end == std::string_view::npos; ++at) {
                if (text[at] == '[') ++depth;
                if (text[at] == ']') --depth;
                if (text[at] == '>' && depth <= 0) end = at + 1;
            }
        } else {
            break;
        }
        if (end == std::string_view::npos) return std::nullopt;
        text.remove_prefix(end);
    }
    if (!text.starts_with("<svg") || text.size() < 5) return std::nullopt;
    const char after = text[4];
    if (!is_xml_space(static_cast<std::uint8_t>(after)) && after != '>' && after != '/') return std::nullopt;
    return text;
}

// The root element is closed at the end, past white space and comments:
// "</svg>", or the root itself written as an empty element.
bool svg_is_whole(std::string_view root) {
    std::string_view text = root;
    for (;;) {
        while (!text.empty() && is_xml_space(text.back())) text.remove_suffix(1);
        if (!text.ends_with("-->")) break;
        const std::size_t open = text.rfind("<!--");
        if (open == std::string_view::npos) return false;
        text = text.substr(0, open);
    }
    if (!text.ends_with(">")) return false;
    text.remove_suffix(1);
    while (!text.empty() && is_xml_space(text.back())) text.remove_suffix(1);
    if (text.ends_with("</svg")) return true;
    // "<svg .../>": no other element after the root's own start.
    return text.ends_with("/") && text.find('<', 1) == std::string_view::npos;
}

std::optional<PictureKind> sniff(ByteView bytes) {
    if (const std::optional<ImageFormat> format = detect_format(bytes)) {
        switch (*format) {
        case ImageFormat::png: return PictureKind::png;
        case ImageFormat::jpeg: return PictureKind::jpeg;
        case ImageFormat::gif: return PictureKind::gif;
        case ImageFormat::webp: return PictureKind::webp;
        case ImageFormat::bmp: return PictureKind::bmp;
        }
    }
    if (is_avif(bytes)) return PictureKind::avif;
    if (svg_root(as_text(bytes))) return PictureKind::svg;
    return std::nullopt;
}

bool is_whole(PictureKind kind, ByteView bytes) {
    switch (kind) {
    case PictureKind::png: return found_after(bytes, png_end, 8);
    case PictureKind::jpeg:
        return found_after(bytes, jpeg_end, jpeg_scan_start(bytes.first(std::min(bytes.size(), head_bytes))));
    case PictureKind::gif: return gif_is_whole(bytes);
    case PictureKind::webp: return bytes.size() >= std::uint64_t{little32(bytes, 4)} + 8;
    case PictureKind::bmp: {
        const auto length = bmp_length(bytes);
        return length && bytes.size() >= *length;
    }
    case PictureKind::avif: return avif_is_whole(bytes);
    case PictureKind::svg: return svg_is_whole(*svg_root(as_text(bytes)));
    }
    return false;
}

}  // namespace

std::string picture_refusal::too_large() {
    return "This picture is larger than " + std::to_string(max_picture_bytes >> 20) + " MB. Choose a smaller file.";
}

std::string_view picture_mime_type(PictureKind kind) {
    switch (kind) {
    case PictureKind::png: return "image/png";
    case PictureKind::jpeg: return "image/jpeg";
    case PictureKind::gif: return "image/gif";
    case PictureKind::webp: return "image/webp";
    case PictureKind::bmp: return "image/bmp";
    case PictureKind::avif: return "image/avif";
    case PictureKind::svg: return "image/svg+xml";
    }
    return "image/png";
}

std::string_view picture_extension(PictureKind kind) {
    switch (kind) {
    case PictureKind::png: return "png";
    case PictureKind::jpeg: return "jpg";
    case PictureKind::gif: return "gif";
    case PictureKind::webp: return "webp";
    case PictureKind::bmp: return "bmp";
    case PictureKind::avif: return "avif";
    case PictureKind::svg: return "svg";
    }
    return "png";
}

bool picture_decodes(PictureKind kind) { return kind != PictureKind::avif && kind != PictureKind::svg; }

Result<PictureKind> check_whole_picture(ByteView bytes) {
    if (bytes.size() > max_picture_bytes) return fail(picture_refusal::too_large());
    const std::optional<PictureKind> kind = sniff(bytes);
    if (!kind) return fail(std::string(picture_refusal::not_a_picture));
    if (!is_whole(*kind, bytes)) return fail(std::string(picture_refusal::incomplete));
    return *kind;
}

}  // namespace brivanta::images
