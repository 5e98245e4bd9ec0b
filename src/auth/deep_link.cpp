#include "auth/deep_link.hpp"

#include "auth/login_completion.hpp"
#include "auth/loopback_server.hpp"
#include "common/json.hpp"
#include "common/url.hpp"

namespace brivanta::auth {

void register_deep_link_listener(App& app, CallbackServerSlot& slot) {
    app.listen(deep_link_event, [&slot](std::string_view payload) { on_deep_link_urls(slot, payload); });
}

std::optional<std::vector<std::string>> parse_deep_link_payload(std::string_view payload_json) {
    auto payload = json::parse(payload_json);
    if (!payload || !payload->is_array()) return std::nullopt;
    std::vector<std::string> urls;
    for (const json::Value& element : payload->as_array()) {
        if (!element.is_string()) return std::nullopt;
        auto url = url::parse_whatwg(element.as_string());
        if (!url) return std::nullopt;
        urls.push_back(std::move(url->href));
    }
    return urls;
}

void on_deep_link_urls(CallbackServerSlot& slot, std::string_view payload_json) {
    // An invalid payload is dropped without a word: it comes from whoever
    // started the program, not from the user's own action in the window.
    auto urls = parse_deep_link_payload(payload_json);
    if (!urls) return;
    for (const std::string& url : *urls) handle_deep_link_url(slot, url);
}

void handle_deep_link_url(CallbackServerSlot& slot, std::string_view url) {
    if (!url.starts_with(callback_url_prefix)) return;
    // Only a sign-in the user started may be completed, and only once: the
    // URL goes to the pending sign-in, which completes from it on its own
    // thread and reports the outcome. Without one the URL is dropped.
    slot.deliver_callback_url(std::string(url));
}

}  // namespace brivanta::auth
