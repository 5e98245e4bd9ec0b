#pragma once

// The requests the program sends to the account service, each with a fresh
// HTTP client, and their fixed failure texts:
//
//   request        sending failed              failing status            body not the record
//   exchange       "exchange request failed: " "exchange error S: B"     "cannot parse exchange response: "
//   refresh        "refresh request failed: "  "refresh error S: B" (*)  "cannot parse refresh response: "
//   get_me         "get_me request failed: "   "get_me error S: B"       "cannot parse get_me response: "
//   get_devices    "get_devices request ..."   "get_devices error S: B"  "cannot parse devices response: "
//   revoke_device  "revoke_device request ..." "revoke_device error S: B"  (body not read)
//   logout, logout_all: outcome discarded
//
// (*) exactly "token_family_revoked" when the failing answer's body holds
// that text. S is the status number alone, B the body (capped). Each text
// comes with its kind: account_request_failed, account_refused (or
// account_unauthorized for an answer that ends the session, see
// answer_ends_session), account_revoked, account_bad_answer. Only https
// reaches the service (http only on the loopback address), redirects are
// never followed, so a bearer token cannot travel to another origin, and a
// session token that is not visible ASCII is never put into a header.

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "auth/account_messages.hpp"
#include "auth/account_settings.hpp"

namespace brivanta::auth {

Result<ExchangeResponse> request_code_exchange(const AccountSettings& settings, std::string_view code,
                                               std::string_view pkce_id, const DeviceInfo& device,
                                               const std::atomic<bool>* cancel = nullptr);

// Fails with exactly "token_family_revoked" when the service says so.
Result<RefreshResponse> request_token_refresh(const AccountSettings& settings, std::string_view refresh_token,
                                              std::string_view device_id);

// The one table of the service's answers that end a session (the page reads
// the same rows, tests/fixtures/session_end.json): 401 and 403 to any request,
// and a refresh refused with 400 as "invalid_grant" or for a revoked token
// family. Every other answer (5xx, another 4xx), a time-out and a network
// failure keep the session: the service may answer better later.
bool answer_ends_session(std::string_view request, long status, std::string_view body);

// A failure of a request that says the tokens are dead for good (an answer
// of the table above); it ends the session.
bool is_dead_session_failure(const Error& error);

Result<UserProfile> request_me(const AccountSettings& settings, std::string_view jwt);
Result<std::vector<DeviceEntry>> request_devices(const AccountSettings& settings, std::string_view jwt);
Status request_revoke_device(const AccountSettings& settings, std::string_view jwt, std::string_view device_id);

// Best effort: the outcome is discarded.
void request_logout(const AccountSettings& settings, std::string_view jwt);
void request_logout_all(const AccountSettings& settings, std::string_view jwt);

}  // namespace brivanta::auth
