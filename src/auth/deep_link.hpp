#pragma once

// URLs of the brivanta scheme that reach the running program (the desktop
// environment starts it with such a URL on its command line): the back end
// listens for "deep-link://new-url" and hands each URL to the sign-in code.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "app/config.hpp"

namespace brivanta::auth {

inline constexpr std::string_view deep_link_event = config::deep_link_event;

class CallbackServerSlot;

// Subscribes on_deep_link_urls to the deep-link event of `app`, for the
// sign-in pending in `slot`, which must outlive the subscription.
void register_deep_link_listener(App& app, CallbackServerSlot& slot);

// The payload must be a JSON array of texts, each an absolute URL; anything
// else drops the whole payload. Each URL goes to handle_deep_link_url in its
// serialised form, in array order.
void on_deep_link_urls(CallbackServerSlot& slot, std::string_view payload_json);

// The URLs of a payload in serialised form, or nullopt when the payload is
// not an array of absolute URLs.
std::optional<std::vector<std::string>> parse_deep_link_payload(std::string_view payload_json);

// A sign-in callback URL ("brivanta://auth/callback...") completes the
// pending sign-in, if one is waiting (the outcome then arrives as its event);
// every other URL, and a callback without a pending sign-in, is ignored.
// Returns at once; never fails towards its caller; safe from any thread.
void handle_deep_link_url(CallbackServerSlot& slot, std::string_view url);

}  // namespace brivanta::auth
