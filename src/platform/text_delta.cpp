#include "platform/text_delta.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

#include "common/large_text.hpp"

namespace brivanta::platform {

namespace {

bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// UTF-16 code units of a UTF-8 character by its lead byte: four-byte
// characters are surrogate pairs.
std::size_t units_of_lead(char byte) { return (static_cast<unsigned char>(byte) & 0xF8) == 0xF0 ? 2 : 1; }

// The length of the run of ASCII bytes that `text` begins with; catalogs are
// mostly ASCII, so counts and cuts skip such runs eight bytes at a time.
std::size_t ascii_run(std::string_view text) {
    std::size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + at, 8);
        if (word & 0x8080808080808080ull) break;
    }
    while (at < text.size() && static_cast<unsigned char>(text[at]) < 0x80) ++at;
    return at;
}

std::size_t ascii_run_back(std::string_view text) {
    std::size_t run = 0;
    for (; run + 8 <= text.size(); run += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + text.size() - run - 8, 8);
        if (word & 0x8080808080808080ull) break;
    }
    while (run < text.size() && static_cast<unsigned char>(text[text.size() - run - 1]) < 0x80) ++run;
    return run;
}

std::size_t units_in(std::string_view text) {
    std::size_t units = 0;
    while (!text.empty()) {
        const std::size_t ascii = ascii_run(text);
        units += ascii;
        text.remove_prefix(ascii);
        if (text.empty()) break;
        if (!is_continuation(text[0])) units += units_of_lead(text[0]);
        text.remove_prefix(1);
    }
    return units;
}

// The byte length of the first `units` code units of `text`, or nothing when
// the text is shorter or the count ends inside a surrogate pair.
std::optional<std::size_t> front_bytes(std::string_view text, std::size_t units) {
    std::size_t at = 0;
    while (units > 0) {
        if (at >= text.size()) return std::nullopt;
        if (const std::size_t ascii = std::min(units, ascii_run(text.substr(at))); ascii > 0) {
            at += ascii;
            units -= ascii;
            continue;
        }
        const std::size_t here = units_of_lead(text[at]);
        if (here > units) return std::nullopt;
        units -= here;
        ++at;
        while (at < text.size() && is_continuation(text[at])) ++at;
    }
    return at;
}

// The byte length of the last `units` code units of `text`, likewise.
std::optional<std::size_t> back_bytes(std::string_view text, std::size_t units) {
    std::size_t at = text.size();
    while (units > 0) {
        if (at == 0) return std::nullopt;
        if (const std::size_t ascii = std::min(units, ascii_run_back(text.substr(0, at))); ascii > 0) {
            at -= ascii;
            units -= ascii;
            continue;
        }
        --at;
        while (at > 0 && is_continuation(text[at])) --at;
        const std::size_t here = units_of_lead(text[at]);
        if (here > units) return std::nullopt;
        units -= here;
    }
    return text.size() - at;
}

// The length of the part `a` and `b` share at their front (at their back
// when `from_back`), at most `room` bytes: compared a block at a time with
// memcmp, then byte by byte inside the first block that differs.
std::size_t shared_bytes(std::string_view a, std::string_view b, std::size_t room, bool from_back) {
    constexpr std::size_t block = 4096;
    auto at = [from_back](std::string_view text, std::size_t offset, std::size_t length) {
        return text.data() + (from_back ? text.size() - offset - length : offset);
    };
    std::size_t same = 0;
    while (same + block <= room && std::memcmp(at(a, same, block), at(b, same, block), block) == 0) same += block;
    while (same < room && *at(a, same, 1) == *at(b, same, 1)) ++same;
    return same;
}

}  // namespace

TextDelta text_delta(std::string_view base, std::string_view text) {
    const std::size_t shorter = std::min(base.size(), text.size());
    std::size_t front = shared_bytes(text, base, shorter, false);
    // A cut falls before a character's first byte.
    while (front > 0 && front < text.size() && is_continuation(text[front])) --front;
    const std::size_t room = shorter - front;
    std::size_t back = shared_bytes(text, base, room, true);
    while (back > 0 && is_continuation(text[text.size() - back])) --back;
    TextDelta delta;
    delta.kept_front = units_in(text.substr(0, front));
    delta.kept_back = units_in(text.substr(text.size() - back));
    delta.middle = text.substr(front, text.size() - front - back);
    return delta;
}

Result<std::string> apply_text_delta(std::string_view base, std::size_t kept_front, std::size_t kept_back,
                                     std::string_view middle) {
    const auto front = front_bytes(base, kept_front);
    const auto back = back_bytes(base, kept_back);
    if (!front || !back || *front + *back > base.size()) return fail("the difference does not fit the text it is from");
    std::string text;
    reserve_large_text(text, *front + middle.size() + *back);
    text.append(base.substr(0, *front));
    text.append(middle);
    text.append(base.substr(base.size() - *back));
    return text;
}

}  // namespace brivanta::platform
