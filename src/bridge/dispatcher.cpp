#include "bridge/dispatcher.hpp"

#include "bridge/error_text.hpp"

namespace brivanta::bridge {

std::optional<Answer> dispatch_command(const CommandTable& table, std::string_view name, std::string_view args_json,
                                       App& app) {
    const CommandTable::Entry* entry = table.find(name);
    if (!entry) return std::nullopt;

    // The page always sends an object; anything else counts as no arguments,
    // so that each missing key is reported by name.
    json::Value args{json::Object{}};
    if (!args_json.empty()) {
        auto parsed = json::parse(args_json);
        if (parsed && parsed->is_object()) args = std::move(*parsed);
    }

    CommandCall call(name, args, app);
    Reply reply = entry->body(call);
    if (reply) return Answer{true, std::move(*reply)};
    if (entry->rejection == Rejection::with_trace && reply.error().kind() != ErrorKind::invalid_argument)
        return Answer{false, json::quote(command_error_text(name, reply.error()))};
    return Answer{false, json::quote(reply.error())};
}

}  // namespace brivanta::bridge
