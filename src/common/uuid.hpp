#pragma once

#include <string>

#include "common/result.hpp"

namespace brivanta {

// A random version-4 UUID as 36 lower-case characters with hyphens
// ("xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx"), from the system's random source.
// Fails only when that source does.
Result<std::string> random_uuid_v4();

// The same as 32 lower-case hexadecimal digits without hyphens, the token
// form used in file names.
Result<std::string> random_uuid_v4_token();

}  // namespace brivanta
