/*
 * Checks an event's name and hands it with its JSON payload to the app, which does the sending.
 * The string and unit forms only prepare the payload, then go through the same check.
 */
#include "commands/events.hpp"

#include "common/json.hpp"

namespace brivanta::commands {

bool is_valid_event_name(std::string_view event) {
    if (event.empty()) return false;
    for (char c : event) {
        // Explicit ranges keep the check independent of the locale; each byte of a non-ASCII UTF-8
        // letter is refused.
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
                  c == ':' || c == '_';
        if (!ok) return false;
    }
    return true;
}

Status emit_event(App& app, std::string_view event, std::string payload_json) {
    if (!is_valid_event_name(event))
        return fail("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
    return app.emit_raw(event, std::move(payload_json));
}

Status emit_event_string(App& app, std::string_view event, std::string_view text) {
    return emit_event(app, event, json::quote(text));
}

Status emit_event_unit(App& app, std::string_view event) { return emit_event(app, event, "null"); }

}  // namespace brivanta::commands
