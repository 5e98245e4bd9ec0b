#include "auth/deep_link.hpp"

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
    constexpr std::string_view callback_prefix = "brivanta://auth/callback";
    if (url.size() < callback_prefix.size() || !url.starts_with(callback_prefix)) return;
    (void)app;
    // Completing the sign-in belongs to the account code, which is not here
    // yet: it reads the query of `url` as the loopback callback does, finishes
    // the sign-in and emits "auth://login-error" with the error text or
    // "auth://session-ready" with the new session.
}

}  // namespace brivanta::auth
