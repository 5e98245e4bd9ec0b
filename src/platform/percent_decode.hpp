#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brivanta::platform {

// Decodes "%XX" escapes once. nullopt when a "%" is not followed by two
// hexadecimal digits.
std::optional<std::string> percent_decode(std::string_view text);

}  // namespace brivanta::platform
