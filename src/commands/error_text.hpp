#pragma once

#include <string>
#include <string_view>

namespace brivanta::commands {

// The rejection text of the commands registered with Rejection::with_trace:
// "{name} failed: {message}\n\nStack backtrace:\n{trace}". The trace is
// captured here, every time, where the dispatcher turns the body's failure
// into the rejection.
std::string command_error_text(std::string_view command_name, std::string_view message);

}  // namespace brivanta::commands
