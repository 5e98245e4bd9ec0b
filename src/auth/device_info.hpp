#pragma once

// The description of this installation that goes with every code exchange:
// the host name, "linux", the distribution (or kernel) name and version, the
// application version and the processor architecture the program runs on.

#include <string>
#include <string_view>

#include "auth/account_messages.hpp"

namespace brivanta::auth {

// Reads the host and system anew on every call; never fails.
DeviceInfo collect_device_info(std::string_view device_id, std::string_view app_version);

// The first `count` characters of UTF-8 text (ill-formed bytes become U+FFFD).
std::string first_characters(std::string_view text, size_t count);

// "NAME VERSION_ID" from an os-release file's text, or empty when it names
// neither.
std::string os_release_name(std::string_view os_release);

}  // namespace brivanta::auth
