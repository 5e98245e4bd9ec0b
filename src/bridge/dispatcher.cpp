/*
 * Finds a command by name, runs its body and turns the reply into an Answer; an unknown name gives
 * none, distinct from a failed command.
 */
#include "bridge/dispatcher.hpp"

#include "bridge/error_text.hpp"

namespace brivanta::bridge {

std::optional<Answer> dispatch_command(const CommandTable& table, std::string_view name, std::string_view args_json,
                                       App& app) {
    const CommandTable::Entry* entry = table.find(name);
    if (!entry) return std::nullopt;

    CommandCall call(name, args_json, app);
    Reply reply = entry->body(call);
    if (reply) return Answer{true, std::move(*reply)};
    // Invalid arguments are answered with the plain message even when the entry asks for a trace.
    if (entry->rejection == Rejection::with_trace && reply.error().kind() != ErrorKind::invalid_argument)
        return Answer{false, json::quote(command_error_text(name, reply.error().message()))};
    return Answer{false, json::quote(reply.error().message())};
}

}  // namespace brivanta::bridge
