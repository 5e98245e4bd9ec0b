#pragma once

// The desktop's notification service and its default URL handler, reached
// without waiting on them: each request starts on the main context and its
// answer comes back there later, so a slow or stalled service holds neither
// the window nor a command queue.

#include <chrono>
#include <string>

#include "common/result.hpp"
#include "platform/main_context.hpp"

namespace brivanta::platform {

// Any thread. Hands the notification to the session's
// org.freedesktop.Notifications service; a failure, which may come long
// after, is logged. `body_markup` must already be escaped.
void show_notification(MainContext& main, std::string app_name, std::string summary, std::string body_markup);

// Any thread. Opens `uri` with the desktop's default handler and answers its
// outcome when it comes within `wait` (a missing handler is known at once);
// a launch still under way then, or one started from the main context,
// answers success and logs a later failure.
Status launch_default_handler(MainContext& main, std::string uri, std::chrono::milliseconds wait);

}  // namespace brivanta::platform
