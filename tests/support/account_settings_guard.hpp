#pragma once

// A guard that replaces the account settings (the fake service's address,
// short timeouts) for the length of a test and restores them after.

#include <utility>

#include "auth/account_settings.hpp"
#include "auth/account_settings_override.hpp"

namespace brivanta::auth {

class ScopedAccountSettings {
public:
    explicit ScopedAccountSettings(AccountSettings settings)
        : m_previous(detail::exchange_account_settings(std::move(settings))) {}
    ~ScopedAccountSettings() { detail::exchange_account_settings(std::move(m_previous)); }
    ScopedAccountSettings(const ScopedAccountSettings&) = delete;
    ScopedAccountSettings& operator=(const ScopedAccountSettings&) = delete;

private:
    AccountSettings m_previous;
};

}  // namespace brivanta::auth
