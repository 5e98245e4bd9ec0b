/*
 * Turns the script template into the page's bridge script by replacing each marker with a
 * JavaScript literal. A new token is drawn first, and a failure there ends the work before any
 * text is built. The token is both written into the source and returned beside it, so the caller
 * holds the same value as the script.
 */
#include "platform/bridge_script.hpp"

#include "common/json.hpp"

namespace brivanta::platform {

namespace {

void replace_all(std::string& text, std::string_view marker, std::string_view value) {
    // The search resumes behind the inserted value, so a value that contains its own marker cannot
    // loop forever.
    for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + value.size()))
        text.replace(at, marker.size(), value);
}

}  // namespace

Result<BridgeScript> make_bridge_script(std::string_view script_template, const BridgeScriptValues& values,
                                        const std::function<Result<std::string>()>& random) {
    auto token = random();
    if (!token) return fail(std::move(token).error().prefixed("no token can be made for the page bridge: "));
    BridgeScript script{std::string(script_template), std::move(*token)};
    replace_all(script.source, "__LINK_CLICK_RULE__", values.link_click_rule ? "true" : "false");
    replace_all(script.source, "__LARGE_PAYLOAD__", std::to_string(values.large_payload_bytes));
    replace_all(script.source, "__PART_CALL__", "'" + std::string(values.part_call) + "'");
    std::string network_calls = "[";
    for (const std::string& name : values.network_calls) {
        // A size above 1 means a name already follows the "[", so two names give ["x","y"] and
        // none gives [].
        if (network_calls.size() > 1) network_calls += ",";
        network_calls += json::quote(name);
    }
    replace_all(script.source, "__NETWORK_CALLS__", network_calls + "]");
    replace_all(script.source, "__BRIDGE_TOKEN__", "'" + script.token + "'");
    return script;
}

}  // namespace brivanta::platform
