#include "bridge/dispatcher.hpp"

namespace brivanta::bridge {

std::optional<Answer> dispatch_command(const CommandTable& table, std::string_view name, std::string_view args_json,
                                       App& app) {
    CommandBody body = table.find(name);
    if (!body) return std::nullopt;

    // The page always sends an object; anything else counts as no arguments,
    // so that each missing key is reported by name.
    json::Value args{json::Object{}};
    if (!args_json.empty()) {
        auto parsed = json::parse(args_json);
        if (parsed && parsed->is_object()) args = std::move(*parsed);
    }

    CommandCall call(name, args, app);
    Reply reply = body(call);
    if (reply) return Answer{true, std::move(*reply)};
    return Answer{false, json::quote(reply.error())};
}

}  // namespace brivanta::bridge
