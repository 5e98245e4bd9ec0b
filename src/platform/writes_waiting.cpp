/*
 * Turns the JSON text of one page message into a WritesWaiting, checking its size, then its
 * syntax, then its keys one by one, so that a caller gets either a complete value or an error that
 * begins with `writes_waiting: `.
 */
#include "platform/writes_waiting.hpp"

#include "common/json.hpp"

namespace brivanta::platform {

namespace {

constexpr std::size_t args_limit = 1024;
constexpr std::size_t reason_limit = 200;
constexpr std::string_view default_reason = "Changes in brivanta are not saved yet";

}  // namespace

Result<WritesWaiting> read_writes_waiting(std::string_view args_json) {
    constexpr std::string_view prefix = "writes_waiting: ";
    // Checked before parsing, so an oversized message is never parsed; exactly 1024 bytes still
    // pass.
    if (args_json.size() > args_limit)
        return fail(std::string(prefix) + "the message is larger than " + std::to_string(args_limit) + " bytes");
    auto args = json::parse(args_json);
    if (!args || !args->is_object()) return fail(std::string(prefix) + "expected an object");
    WritesWaiting read;
    bool has_waiting = false;
    for (const auto& [key, value] : args->as_object()) {
        if (key == "waiting" && value.is_bool()) {
            read.waiting = value.as_bool();
            has_waiting = true;
        } else if (key == "reason" && value.is_string() && !value.as_string().empty() &&
                   value.as_string().size() <= reason_limit) {
            // Reached with 1 to 200 bytes of text; an empty or a 201-byte reason is refused below,
            // not shortened.
            read.reason = value.as_string();
        } else {
            return fail(std::string(prefix) + "unexpected or invalid key `" + key + "`");
        }
    }
    if (!has_waiting) return fail(std::string(prefix) + "missing `waiting`");
    // Still empty only when the key was absent, since the loop refuses an empty text.
    if (read.reason.empty()) read.reason = default_reason;
    return read;
}

}  // namespace brivanta::platform
