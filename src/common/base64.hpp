#pragma once

#include <string>
#include <string_view>

#include "common/bytes.hpp"
#include "common/result.hpp"

// Base64 as RFC 4648 defines it, in the two forms the program exchanges:
// the standard alphabet with "=" padding (data URLs) and the URL-safe
// alphabet without padding (session tokens).
namespace brivanta::base64 {

// Standard alphabet ("+", "/") with "=" padding to a multiple of four.
std::string encode(ByteView bytes);
inline std::string encode(std::string_view text) { return encode(as_bytes(text)); }

// Strict decoding of the standard alphabet: the length is a multiple of four,
// the "=" padding is present exactly as needed, the bits left over in the last
// character are zero, and any other character (white space included) fails.
// Error texts name the problem and its offset, e.g. "invalid byte 10 at offset 4".
Result<Bytes> decode(std::string_view text);

// URL-safe alphabet ("-", "_") without padding.
std::string encode_url(ByteView bytes);
inline std::string encode_url(std::string_view text) { return encode_url(as_bytes(text)); }

// Strict decoding of the URL-safe alphabet without padding: "=" is refused,
// a length of 4n + 1 is refused, leftover bits must be zero.
Result<Bytes> decode_url(std::string_view text);

}  // namespace brivanta::base64
