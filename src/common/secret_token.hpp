#pragma once

#include <string>

#include "common/result.hpp"

namespace brivanta {

// 128 bits from the system's cryptographic random source as 32 lower-case
// hexadecimal digits, for a value that must not be guessed. Fails only when
// that source does.
Result<std::string> random_secret_token();

}  // namespace brivanta
