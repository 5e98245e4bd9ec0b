/*
 * Holds the one account settings record in force, guarded by a mutex, and tells which addresses
 * may serve as its base URL. Readers get a copy, so a later change does not touch the settings of
 * a request under way.
 */
#include "auth/account_settings.hpp"

#include "auth/account_settings_override.hpp"

#include <mutex>
#include <utility>

#include "common/url.hpp"

#ifndef BRIVANTA_ACCOUNT_SERVICE_BASE_URL
#define BRIVANTA_ACCOUNT_SERVICE_BASE_URL "https://account.brivanta.invalid"
#endif

namespace brivanta::auth {

namespace {

std::mutex settings_mutex;

// Returns a reference to the shared record, so a caller must hold settings_mutex for as long as it
// uses it.
AccountSettings& current() {
    static AccountSettings settings{.base_url = BRIVANTA_ACCOUNT_SERVICE_BASE_URL};
    return settings;
}

bool is_loopback_host(std::string_view host) { return host == "127.0.0.1" || host == "[::1]" || host == "localhost"; }

}  // namespace

AccountSettings account_settings() {
    std::lock_guard lock(settings_mutex);
    return current();
}

bool is_allowed_base_url(std::string_view text) {
    auto parsed = url::parse_whatwg(text);
    if (!parsed || !parsed->host || parsed->host->empty()) return false;
    if (!parsed->username.empty() || !parsed->password.empty() || parsed->query || parsed->fragment) return false;
    // The serialised form adds "/" as the path; the text itself has none.
    if (parsed->path != "/" || text.ends_with("/")) return false;
    if (parsed->scheme == "https") return true;
    return parsed->scheme == "http" && is_loopback_host(*parsed->host);
}

std::string service_protocols(std::string_view base_url) { return base_url.starts_with("http://") ? "http" : "https"; }

Status use_test_account_service(std::string_view url) {
    if (!is_allowed_base_url(url))
        return fail("the test account service must be https:// or http:// on the loopback address, without a path: " +
                    std::string(url));
    std::lock_guard lock(settings_mutex);
    current().base_url = std::string(url);
    return {};
}

// Hands back the former record so that the caller can restore it later. An unsuitable base URL is
// refused when a request is sent.
AccountSettings detail::exchange_account_settings(AccountSettings settings) {
    std::lock_guard lock(settings_mutex);
    return std::exchange(current(), std::move(settings));
}

}  // namespace brivanta::auth
