#pragma once

// Where the account service is and how long the account code waits for it.
// The base URL is the build setting ACCOUNT_SERVICE_BASE_URL; an automated
// test run may point the program at a fake service on the loopback address
// (see use_test_account_service). Tests of the back end set the whole record
// through account_settings_override.hpp.

#include <chrono>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace brivanta::auth {

struct AccountSettings {
    // The service's origin, without path or trailing slash; an endpoint's URL
    // is this text followed by its path.
    std::string base_url;
    std::chrono::milliseconds answer_timeout{15000};
    std::chrono::milliseconds body_timeout{15000};
    std::chrono::milliseconds avatar_answer_timeout{30000};
    std::chrono::milliseconds avatar_body_timeout{30000};
    // How long a sign-in waits for the browser to come back.
    std::chrono::milliseconds login_deadline{300000};
    // How long the callback server waits for one connection's request head.
    std::chrono::milliseconds callback_read_timeout{5000};
};

// The settings in force (a copy; safe from any thread).
AccountSettings account_settings();

// Whether `url` may serve as the base URL: "https://host[:port]", or
// "http://" with a loopback host (127.0.0.1, [::1], localhost) for tests;
// no path, query, fragment or user name.
bool is_allowed_base_url(std::string_view url);

// The protocols curl may use to reach the service: "http" only for a
// loopback base URL, else "https".
std::string service_protocols(std::string_view base_url);

// Points the program at another service (the automated tests' fake one);
// refused unless is_allowed_base_url.
Status use_test_account_service(std::string_view url);

}  // namespace brivanta::auth
