#pragma once

// The page's word that writes are waiting (unsaved, on their way, or refused by
// the disk), or that none waits any more: while they wait, the program asks the
// desktop not to end the session. A message of its own on the page channel,
// answered on the main thread at once, whatever the command queues are doing.

#include <string>
#include <string_view>

#include "common/result.hpp"

namespace brivanta::platform {

inline constexpr std::string_view writes_waiting_call = "plugin:window|writes_waiting";

struct WritesWaiting {
    bool waiting = false;
    // What the desktop shows the user while it holds the session's end (in the
    // page's language); a plain default when the page gives none.
    std::string reason;
};

// Reads the message's arguments, {"waiting": true|false, "reason": text},
// "reason" optional; anything else, or more than a short message, is refused.
Result<WritesWaiting> read_writes_waiting(std::string_view args_json);

}  // namespace brivanta::platform
