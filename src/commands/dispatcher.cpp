#include "commands/dispatcher.hpp"

#include <string>

#include "commands/error_text.hpp"
#include "commands/unexpected_error.hpp"

namespace brivanta::commands {

namespace {

// A body that throws fails like one that returns its error: the page gets the
// command's usual rejection, the queue goes on with the calls behind it, and
// the log says what was thrown.
Reply run_body(const CommandTable::Entry& entry, CommandCall& call) {
    return answer_or_reject(
        "command " + std::string(entry.name), [&] { return entry.body(call); },
        [](std::string text) -> Reply { return fail(std::move(text)); });
}

}  // namespace

std::optional<Answer> dispatch_command(const CommandTable& table, std::string_view name, std::string_view args_json,
                                       App& app, const AttachedPicture* picture) {
    const CommandTable::Entry* entry = table.find(name);
    if (!entry) return std::nullopt;

    CommandCall call(name, args_json, app, picture);
    Reply reply = run_body(*entry, call);
    if (reply) return Answer{true, std::move(*reply)};
    if (reply.error().kind() == ErrorKind::invalid_argument) return Answer{false, json::quote(reply.error().message())};
    return rejection(table, name, reply.error().message());
}

Answer rejection(const CommandTable& table, std::string_view name, std::string_view message) {
    const CommandTable::Entry* entry = table.find(name);
    if (entry && entry->rejection == Rejection::with_trace)
        return Answer{false, json::quote(command_error_text(name, message))};
    return Answer{false, json::quote(message)};
}

}  // namespace brivanta::commands
