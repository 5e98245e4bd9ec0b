#pragma once

#include <string>

namespace brivanta {

// A random version-4 UUID as 36 lower-case characters with hyphens
// ("xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx"), from GLib. GLib draws it from a
// generator that the system seeds: fit for row ids and file names, never for
// a value that must not be guessed (see secret_token.hpp).
std::string random_uuid_v4();

// The same as 32 lower-case hexadecimal digits without hyphens, the token
// form used in file names.
std::string random_uuid_v4_token();

}  // namespace brivanta
