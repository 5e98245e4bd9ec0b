#pragma once

#include <string>
#include <string_view>

#include "app/app.hpp"

namespace brivanta::commands {

// Emits an event to every listener: the one entry for events, callable from
// any thread (a command body, the sign-in thread, the main thread). The page
// receives it on the main context, and never once its window is gone;
// back-end listeners run on the disk queue. The name may hold only
// letters, digits, "-", "/", ":" and "_"; the payload is JSON text ("null" for
// none).
Status emit_event(App& app, std::string_view event, std::string payload_json);
Status emit_event_string(App& app, std::string_view event, std::string_view text);
Status emit_event_unit(App& app, std::string_view event);

bool is_valid_event_name(std::string_view event);

}  // namespace brivanta::commands
