#include "auth/deep_link.hpp"

#include "auth/login_completion.hpp"
#include "auth/loopback_server.hpp"
#include "common/json.hpp"
#include "common/url.hpp"

namespace brivanta::auth {

void register_deep_link_listener(App& app) {
    app.listen(deep_link_event, [&app](std::string_view payload) { on_deep_link_urls(app, payload); });
}

std::optional<std::vector<std::string>> parse_deep_link_payload(std::string_view payload_json) {
    auto payload = json::parse(payload_json);
    if (!payload || !payload->is_array()) return std::nullopt;
    std::vector<std::string> urls;
    for (const json::Value& element : payload->as_array()) {
        if (!element.is_string()) return std::nullopt;
        auto url = url::parse_absolute(element.as_string());
        if (!url) return std::nullopt;
        urls.push_back(std::move(url->href));
    }
    return urls;
}

void on_deep_link_urls(App& app, std::string_view payload_json) {
    // An invalid payload is dropped without a word: it comes from whoever
    // started the program, not from the user's own action in the window.
    auto urls = parse_deep_link_payload(payload_json);
    if (!urls) return;
    for (const std::string& url : *urls) handle_deep_link_url(app, url);
}

void handle_deep_link_url(App& app, std::string_view url) {
    if (!url.starts_with(callback_url_prefix)) return;
    // Only a sign-in the user started may be completed, and only once: the
    // URL goes to the pending sign-in, which completes from it on its own
    // thread and reports the outcome. Without one the URL is dropped.
    CallbackServerSlot& slot = app.callback_server_slot();
    std::lock_guard lock(slot.mutex);
    if (slot.server) (void)slot.server->deliver_callback_url(std::string(url));
}

}  // namespace brivanta::auth
