#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "commands/command.hpp"

namespace brivanta::commands {

// The answer that goes back to the page: resolve with `json`, or reject with
// `json` (the error text as a JSON string).
struct Answer {
    bool ok;
    std::string json;
};

// Matches `name` in `table`, reads the arguments and runs the body. nullopt
// when no command has that name (the page channel then rejects with "Command {name}
// not found"). `args_json` is the page's argument object; `picture`, one
// argument given as bytes beside it.
std::optional<Answer> dispatch_command(const CommandTable& table, std::string_view name, std::string_view args_json,
                                       App& app, const AttachedPicture* picture = nullptr);

// The rejection of a call of `name` that failed with `message` where no body
// returned it (its answer could not be built), worded as the command words
// its failures: with the command error text and its trace, or the message
// alone.
Answer rejection(const CommandTable& table, std::string_view name, std::string_view message);

}  // namespace brivanta::commands
