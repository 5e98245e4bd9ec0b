#pragma once

// The session's token pair in the credential store: the session token under
// "session_jwt" and the refresh token under "refresh_token". One process-wide
// lock makes every load, save and clear of the pair one step, so a sign-in
// finishing on its own thread never interleaves with a command's read.

#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace brivanta::auth {

struct StoredTokens {
    std::string jwt;
    std::string refresh_token;
};

// The pair exactly as stored, or none when an entry is missing, blank or
// unreadable. Never fails.
std::optional<StoredTokens> load_stored_tokens();

// Stores both entries. When the refresh token cannot be written, both entries
// are removed, so that no new session token stays beside an old refresh
// token, and the failure is reported.
Status save_stored_tokens(std::string_view jwt, std::string_view refresh_token);

// Removes both entries; failures are dropped.
void clear_stored_tokens();

}  // namespace brivanta::auth
