#pragma once

// Percent-encoding ("%XX") of URL parts: the one place that reads and writes
// it byte by byte. The sign-in callback's query has rules of its own
// (auth/login_completion.hpp) and uses only the digit reader from here.

#include <optional>
#include <string>
#include <string_view>

namespace brivanta::percent {

// The value of one hexadecimal digit of either case; -1 for anything else.
int hex_value(char32_t c);

// Decodes every "%XX" escape once. nullopt when a "%" is not followed by two
// hexadecimal digits.
std::optional<std::string> decode_strict(std::string_view text);

// Decodes every "%XX" escape once; a "%" without two hexadecimal digits
// stays as it is.
std::string decode_lenient(std::string_view text);

// One URL component (a path segment, a query value) as RFC 3986 writes it:
// every byte outside the unreserved characters (ASCII letters, digits, "-",
// ".", "_", "~") becomes "%" and two upper-case hexadecimal digits.
std::string encode_component(std::string_view text);

// A path as the path of a URI: each segment as encode_component writes it,
// the "/" between them kept.
std::string encode_path(std::string_view path);

}  // namespace brivanta::percent
