#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/bytes.hpp"

// SHA-256 as FIPS 180-4 defines it; picture and avatar files are named by it.
namespace brivanta {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(ByteView bytes);

// The digest as 64 lower-case hexadecimal digits, two per byte, in digest order.
std::string sha256_hex(ByteView bytes);
inline std::string sha256_hex(std::string_view text) { return sha256_hex(as_bytes(text)); }

// Lower-case hexadecimal text of any bytes, two digits per byte.
std::string hex_lower(ByteView bytes);

}  // namespace brivanta
