#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace brivanta {

// Binary content (decoded payloads, file contents, encoded pictures) travels
// as a plain byte vector; functions that only read bytes take a span.
using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// Views the characters of a text as bytes, for hashing or encoding a text.
inline ByteView as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Views bytes as characters, for writing them through text-oriented APIs.
inline std::string_view as_text(ByteView bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

}  // namespace brivanta
