/*
 * Converts between bytes and Base64 text in the padded standard form and the unpadded URL-safe
 * form. Both encoders share one loop that takes three bytes at a time and differ only in alphabet
 * and padding. Both decoders share decode_symbols, which looks characters up in tables built at
 * compile time; decode first checks and strips the padding, while decode_url passes its text on
 * unchanged.
 */
#include "common/base64.hpp"

#include <array>

namespace brivanta::base64 {
namespace {

constexpr std::string_view standard_alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view url_alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

constexpr std::uint8_t invalid = 0xff;

// Inverts an alphabet: the slot of each character holds its 6-bit value and every other slot holds
// `invalid`. Values stop at 63, so the marker cannot collide with one.
constexpr std::array<std::uint8_t, 256> reverse_of(std::string_view alphabet) {
    std::array<std::uint8_t, 256> table{};
    table.fill(invalid);
    for (std::size_t i = 0; i < alphabet.size(); ++i)
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
    return table;
}

constexpr auto standard_values = reverse_of(standard_alphabet);
constexpr auto url_values = reverse_of(url_alphabet);

std::string encode_with(ByteView bytes, std::string_view alphabet, bool pad) {
    std::string out;
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters. Without padding this
    // is an upper bound.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Three bytes make 24 bits, read back as four 6-bit indexes from the top down.
        const std::uint32_t group = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += alphabet[(group >> 18) & 63];
        out += alphabet[(group >> 12) & 63];
        out += alphabet[(group >> 6) & 63];
        out += alphabet[group & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        // One byte fills the first symbol and two bits of the second; the other four bits stay
        // zero, as decode_symbols demands. The byte 77 gives indexes 19 and 16, "TQ".
        const std::uint32_t group = bytes[i] << 16;
        out += alphabet[(group >> 18) & 63];
        out += alphabet[(group >> 12) & 63];
        if (pad) out += "==";
    } else if (rest == 2) {
        const std::uint32_t group = (bytes[i] << 16) | (bytes[i + 1] << 8);
        out += alphabet[(group >> 18) & 63];
        out += alphabet[(group >> 12) & 63];
        out += alphabet[(group >> 6) & 63];
        if (pad) out += '=';
    }
    return out;
}

std::string invalid_byte(std::string_view text, std::size_t offset) {
    return "invalid byte " + std::to_string(static_cast<unsigned char>(text[offset])) + " at offset " +
           std::to_string(offset);
}

std::string invalid_last_symbol(std::string_view text) {
    return "invalid last symbol " + std::to_string(static_cast<unsigned char>(text.back())) + " at offset " +
           std::to_string(text.size() - 1) + ": its spare bits are not zero";
}

// Decodes `text` whose padding (if any) has already been checked and removed:
// its length is 4n, 4n + 2 or 4n + 3.
Result<Bytes> decode_symbols(std::string_view text, const std::array<std::uint8_t, 256>& values) {
    Bytes out;
    // Enough for every accepted length: 7 symbols reserve 7 / 4 * 3 + 2 = 5 bytes, exactly what
    // they decode to.
    out.reserve(text.size() / 4 * 3 + 2);
    std::uint32_t group = 0;
    int filled = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::uint8_t value = values[static_cast<unsigned char>(text[i])];
        // For decode_url this is also what refuses "=", which is not in its alphabet.
        if (value == invalid) return fail(invalid_byte(text, i));
        group = (group << 6) | value;
        if (++filled == 4) {
            out.push_back(static_cast<std::uint8_t>(group >> 16));
            out.push_back(static_cast<std::uint8_t>(group >> 8));
            out.push_back(static_cast<std::uint8_t>(group));
            group = 0;
            filled = 0;
        }
    }
    // Two symbols carry one byte and four spare bits, three carry two bytes
    // and two spare bits; the spare bits must be zero for the text to be the
    // one canonical encoding of its bytes.
    if (filled == 2) {
        // "TQ" gives 19 * 64 + 16 = 1232, whose low four bits are zero, and 1232 >> 4 is 77. "TR"
        // gives 1233 and is refused.
        if (group & 0xf) return fail(invalid_last_symbol(text));
        out.push_back(static_cast<std::uint8_t>(group >> 4));
    } else if (filled == 3) {
        if (group & 0x3) return fail(invalid_last_symbol(text));
        out.push_back(static_cast<std::uint8_t>(group >> 10));
        out.push_back(static_cast<std::uint8_t>(group >> 2));
    } else if (filled == 1) {
        // One symbol holds six bits, too few for a byte. Only decode_url gets here, since decode
        // refuses such a count as bad padding.
        return fail("invalid input length " + std::to_string(text.size()));
    }
    return out;
}

}  // namespace

std::string encode(ByteView bytes) { return encode_with(bytes, standard_alphabet, true); }

std::string encode_url(ByteView bytes) { return encode_with(bytes, url_alphabet, false); }

Result<Bytes> decode(std::string_view text) {
    // The first character outside the alphabet is reported before any length
    // or padding problem, so that a stray line break is named as such.
    std::size_t symbols = text.size();
    while (symbols > 0 && text[symbols - 1] == '=') --symbols;
    // An "=" in the middle is caught here too, because only the trailing run was taken off.
    for (std::size_t i = 0; i < symbols; ++i) {
        if (standard_values[static_cast<unsigned char>(text[i])] == invalid) return fail(invalid_byte(text, i));
    }
    if (text.size() % 4 != 0) return fail("invalid input length " + std::to_string(text.size()));
    const std::size_t padding = text.size() - symbols;
    // "TQ==" has 2 symbols and needs 2. "A===" has 1 symbol, so 3 are needed and 3 present; only
    // the limit of 2 below refuses it.
    const std::size_t needed = (4 - symbols % 4) % 4;
    if (padding != needed || padding > 2) return fail("invalid padding");
    return decode_symbols(text.substr(0, symbols), standard_values);
}

Result<Bytes> decode_url(std::string_view text) { return decode_symbols(text, url_values); }

}  // namespace brivanta::base64
