#pragma once

// Small text helpers shared by the subsystems that normalise what users type
// or what stored files hold.

#include <string>
#include <string_view>
#include <vector>

namespace brivanta::text {

// Removes leading and trailing characters that Unicode counts as white space
// (the White_Space property: tab to carriage return, space, U+0085, U+00A0,
// U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000). The text is
// UTF-8; bytes that do not form one of these characters stay.
std::string_view trim_unicode_space(std::string_view text);

// Lower-cases the ASCII letters A to Z and leaves every other byte alone.
std::string ascii_lower(std::string_view text);

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or
// code points above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// `text` with every ill-formed UTF-8 sequence replaced by U+FFFD, the way
// paths are shown to the page when the file system holds other bytes.
std::string lossy_utf8(std::string_view text);

// Whether a code point has the Unicode White_Space property (the characters
// listed above).
bool is_unicode_space(char32_t code_point);

// The non-empty pieces of `text` between runs of Unicode white space.
std::vector<std::string_view> split_unicode_space(std::string_view text);

// Whether two texts are equal when the ASCII letters are compared without case.
bool ascii_iequals(std::string_view a, std::string_view b);

// The code points of `text`; each ill-formed sequence counts as one U+FFFD.
std::u32string decode_utf8(std::string_view text);

// Appends the UTF-8 bytes of one code point.
void append_utf8(std::string& out, char32_t code_point);

}  // namespace brivanta::text
