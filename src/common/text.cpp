/*
 * Works on UTF-8 text byte by byte, without a locale. Trimming and splitting rest on
 * leading_space, which decodes just enough to ask is_unicode_space. Validation, lossy repair and
 * decoding all step through the text with read_sequence, so they agree on what is ill-formed and
 * on how many bytes one replacement character covers. The functions that return views point into
 * the caller's text, which must outlive them.
 */
#include "common/text.hpp"

#include <cstdint>

namespace brivanta::text {

bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

namespace {

// The length in bytes of the white-space character that starts `text`, or 0.
std::size_t leading_space(std::string_view text) {
    if (text.empty()) return 0;
    auto b = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    if (b(0) < 0x80) return is_unicode_space(b(0)) ? 1 : 0;
    if ((b(0) & 0xE0) == 0xC0 && text.size() >= 2) {
        char32_t c = (char32_t(b(0) & 0x1F) << 6) | (b(1) & 0x3F);
        return is_unicode_space(c) ? 2 : 0;
    }
    if ((b(0) & 0xF0) == 0xE0 && text.size() >= 3) {
        char32_t c = (char32_t(b(0) & 0x0F) << 12) | (char32_t(b(1) & 0x3F) << 6) | (b(2) & 0x3F);
        return is_unicode_space(c) ? 3 : 0;
    }
    // Four-byte leads, stray continuation bytes and characters cut off by the end of the text
    // count as no white space.
    return 0;
}

// The length in bytes of the white-space character that ends `text`, or 0.
std::size_t trailing_space(std::string_view text) {
    // Every white-space character is at most three bytes long in UTF-8.
    for (std::size_t len = 1; len <= 3 && len <= text.size(); ++len) {
        std::string_view tail = text.substr(text.size() - len);
        // A continuation byte means the character starts further left, so the tail grows by one.
        // For "a" followed by U+00A0 (C2 A0), the first tail is A0 and is skipped; the second is
        // C2 A0, and 2 is returned.
        if ((static_cast<std::uint8_t>(tail[0]) & 0xC0) == 0x80) continue;
        return leading_space(tail) == len ? len : 0;
    }
    return 0;
}

// Reads the UTF-8 sequence that starts `text` by the Unicode table of
// well-formed byte sequences. `length` is its size when well-formed, else 0;
// `prefix` is the number of bytes that still fit the table (at least 1), which
// is how far one replacement character reaches.
struct Sequence {
    std::size_t length;
    std::size_t prefix;
};

// Needs a non-empty `text`, as the first byte is read unconditionally.
Sequence read_sequence(std::string_view text) {
    auto b = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    std::uint8_t lead = b(0);
    if (lead < 0x80) return {1, 1};
    std::size_t len = 0;
    // The range allowed for the second byte. Some leads narrow it: E0 and F0 to shut out overlong
    // forms, ED to shut out surrogates, F4 to stay at or below U+10FFFF.
    std::uint8_t low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF)
        len = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        len = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        len = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        // A continuation byte, C0, C1 or anything from F5 up cannot start a sequence, so one byte
        // is consumed alone.
        return {0, 1};
    }
    std::size_t i = 1;
    for (; i < len && i < text.size(); ++i) {
        std::uint8_t lo = i == 1 ? low : 0x80, hi = i == 1 ? high : 0xBF;
        if (b(i) < lo || b(i) > hi) break;
    }
    // When the loop stops early, `i` counts the bytes that fitted: E2 82 followed by "a" gives {0,
    // 2}, and the "a" is read afresh as the next sequence.
    return {i == len ? len : 0, i};
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
    while (!text.empty()) {
        Sequence seq = read_sequence(text);
        if (seq.length == 0) return false;
        text.remove_prefix(seq.length);
    }
    return true;
}

std::string lossy_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        Sequence seq = read_sequence(text);
        if (seq.length) {
            out.append(text.substr(0, seq.length));
            text.remove_prefix(seq.length);
        } else {
            out += "\xEF\xBF\xBD";
            // `prefix` is at least 1, so the loop advances on every pass and ends.
            text.remove_prefix(seq.prefix);
        }
    }
    return out;
}

std::string_view trim_unicode_space(std::string_view text) {
    while (std::size_t n = leading_space(text)) text.remove_prefix(n);
    while (std::size_t n = trailing_space(text)) text.remove_suffix(n);
    return text;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::vector<std::string_view> split_unicode_space(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (std::size_t n = leading_space(text.substr(pos))) {
            // Adjacent white space leaves `pos` equal to `start`, so no empty piece is stored.
            if (pos > start) pieces.push_back(text.substr(start, pos - start));
            pos += n;
            start = pos;
        } else {
            ++pos;  // A continuation byte never starts a white-space character.
        }
    }
    if (pos > start) pieces.push_back(text.substr(start, pos - start));
    return pieces;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

std::u32string decode_utf8(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    while (!text.empty()) {
        Sequence seq = read_sequence(text);
        if (!seq.length) {
            out.push_back(0xFFFD);
            text.remove_prefix(seq.prefix);
            continue;
        }
        auto b = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
        // The lead byte gives its payload bits, and each continuation byte then adds six more: E2
        // 82 AC becomes 2, then 0x82, then 0x20AC.
        char32_t c = seq.length == 1   ? b(0)
                     : seq.length == 2 ? (b(0) & 0x1F)
                     : seq.length == 3 ? (b(0) & 0x0F)
                                       : (b(0) & 0x07);
        for (std::size_t i = 1; i < seq.length; ++i) c = (c << 6) | (b(i) & 0x3F);
        out.push_back(c);
        text.remove_prefix(seq.length);
    }
    return out;
}

// The inverse of the step in decode_utf8: 0x20AC is written as E2 82 AC. The caller must pass a
// code point that is no surrogate and not above 0x10FFFF, as neither is checked.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace brivanta::text
