#include "commands/dispatcher.hpp"

#include <cstdio>
#include <exception>

#include "commands/error_text.hpp"

namespace brivanta::commands {

namespace {

// A body that throws fails like one that returns its error: the page gets the
// command's usual rejection, the queue goes on with the calls behind it, and
// the log says what was thrown.
Reply run_body(const CommandTable::Entry& entry, CommandCall& call) {
    std::string what;
    try {
        return entry.body(call);
    } catch (const std::exception& error) { what = error.what(); } catch (...) {
        what = "an unknown exception";
    }
    std::fprintf(stderr, "brivanta: command %.*s threw: %s\n", static_cast<int>(entry.name.size()), entry.name.data(),
                 what.c_str());
    return fail("unexpected error: " + what);
}

}  // namespace

std::optional<Answer> dispatch_command(const CommandTable& table, std::string_view name, std::string_view args_json,
                                       App& app, const AttachedPicture* picture) {
    const CommandTable::Entry* entry = table.find(name);
    if (!entry) return std::nullopt;

    CommandCall call(name, args_json, app, picture);
    Reply reply = run_body(*entry, call);
    if (reply) return Answer{true, std::move(*reply)};
    if (entry->rejection == Rejection::with_trace && reply.error().kind() != ErrorKind::invalid_argument)
        return Answer{false, json::quote(command_error_text(name, reply.error().message()))};
    return Answer{false, json::quote(reply.error().message())};
}

}  // namespace brivanta::commands
