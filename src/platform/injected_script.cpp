/*
 * Builds the page's script by plain text substitution on a copy of the template. The random token
 * is drawn first, and its failure ends the call before any text is touched. Each value is then
 * written as a JavaScript literal in place of its marker, with the token last.
 */
#include "platform/injected_script.hpp"

#include "common/images/whole_picture.hpp"
#include "common/json.hpp"

namespace brivanta::platform {

namespace {

void replace_all(std::string& text, std::string_view marker, std::string_view value) {
    // The search resumes after the inserted value, so a value containing its own marker is not
    // expanded again and the loop ends.
    for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + value.size()))
        text.replace(at, marker.size(), value);
}

std::string json_list(const std::vector<std::string>& names) {
    std::string list = "[";
    for (const std::string& name : names) {
        // A size above 1 means an element already follows the bracket; no names give "[]".
        if (list.size() > 1) list += ",";
        list += json::quote(name);
    }
    return list + "]";
}

}  // namespace

Result<InjectedScript> make_injected_script(std::string_view script_template, const InjectedScriptValues& values,
                                            const std::function<Result<std::string>()>& random) {
    auto token = random();
    if (!token) return fail(std::move(token).error().prefixed("no token can be made for the page bridge: "));
    InjectedScript script{std::string(script_template), std::move(*token)};
    replace_all(script.source, "__LINK_CLICK_RULE__", values.link_click_rule ? "true" : "false");
    replace_all(script.source, "__LARGE_PAYLOAD__", std::to_string(values.large_payload_bytes));
    replace_all(script.source, "__LARGEST_PICTURE__", std::to_string(images::max_picture_bytes));
    // The quotes are added without escaping, so this value must hold no single quote, backslash or
    // line break.
    replace_all(script.source, "__PART_CALL__", "'" + std::string(values.part_call) + "'");
    std::string call_queues = "{";
    for (const auto& [name, queue] : values.call_queues) {
        if (call_queues.size() > 1) call_queues += ",";
        call_queues += json::quote(name) + ":" + json::quote(queue);
    }
    replace_all(script.source, "__CALL_QUEUES__", call_queues + "}");
    replace_all(script.source, "__WRITE_CALLS__", json_list(values.write_calls));
    // Replaced last, so no other substitution runs over text that already holds the token. It is
    // read from the script because the local result was moved from.
    replace_all(script.source, "__CHANNEL_TOKEN__", "'" + script.token + "'");
    return script;
}

}  // namespace brivanta::platform
