#pragma once

#include <string>
#include <string_view>

namespace brivanta::bridge {

// The rejection text of the catalog, reminder, preference and wallpaper
// commands: "{name} failed: {message}\n\nStack backtrace:\n{trace}". The trace
// is captured here, every time, so it shows the path into the failing body.
std::string command_error_text(std::string_view command_name, std::string_view message);

}  // namespace brivanta::bridge
