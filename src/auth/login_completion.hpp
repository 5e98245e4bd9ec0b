#pragma once

// The end of a browser sign-in: the one-time code and pkce_id of the callback
// URL are exchanged, with this installation's device record, for a token
// pair, which is stored; the new session is returned. The callback arrives at
// the pending sign-in's loopback server, or as a URL of the application's own
// scheme handed to that same pending sign-in (see deep_link.hpp): never
// without a sign-in that the user started.

#include <atomic>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "auth/account_settings.hpp"
#include "auth/session_records.hpp"

namespace brivanta::auth {

inline constexpr std::string_view callback_url_prefix = "brivanta://auth/callback";

struct CallbackQuery {
    std::optional<std::string> code;
    std::optional<std::string> pkce_id;
};

// The decoded code and pkce_id of the URL's query (the text after its first
// "?", up to a "#" that starts the fragment): pieces split at "&", the key before the first "=" compared exactly,
// the value decoded; a later piece with the same key wins.
CallbackQuery parse_callback_query(std::string_view url);

// Whether the query carries a non-empty code and a non-empty pkce_id.
bool has_both_keys(const CallbackQuery& query);

// Completes a sign-in from the callback URL; fails with "missing pkce_id in
// callback URL", "missing code in callback URL", "cannot decode token claims
// after exchange" or the unchanged text of the step that failed (database,
// device id, exchange, token store). One completion runs at a time. `cancel`
// gives up the exchange when set.
Result<AuthSession> complete_login_from_callback(App& app, const AccountSettings& settings, std::string_view url,
                                                 const std::atomic<bool>* cancel = nullptr);

// "+" as a space, "%XY" as the one character U+00XY; a "%" without two
// hexadecimal digits stays "%" and the (at most two) characters after it are
// dropped. Escapes are not combined into multi-byte characters: the service
// only ever sends ASCII codes.
std::string form_urlencoded_decode(std::string_view text);

}  // namespace brivanta::auth
