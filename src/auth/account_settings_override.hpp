#pragma once

// For tests and tools only: replaces the whole account settings record.
// Production code reads it through account_settings() and never includes this
// header; the scoped guard that uses it lives in the test support.

#include "auth/account_settings.hpp"

namespace brivanta::auth::detail {

// Puts `settings` in force and returns the record it replaced.
AccountSettings exchange_account_settings(AccountSettings settings);

}  // namespace brivanta::auth::detail
