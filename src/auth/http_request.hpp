#pragma once

// One HTTP request over libcurl, as the account code sends them: a fresh
// handle per request (no reuse, no cookies), a deadline for the answer's
// status and headers and a second one for its body, a cap on the body, an
// explicit list of allowed protocols and redirect rules, and cancellation
// from another thread. Nothing is logged.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"

namespace brivanta::auth {

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> body;

    // From the start of the request to the end of the answer's headers, and
    // from there to the end of the body.
    std::chrono::milliseconds answer_timeout{15000};
    std::chrono::milliseconds body_timeout{15000};
    // A longer body is not read (the answer then counts as unreadable).
    std::size_t max_body = 1 << 20;
    // Comma-separated protocol names curl may use, for the first URL and for
    // every redirect ("https", "http,https").
    std::string protocols = "https";
    int max_redirects = 0;  // 0: redirects are answers, never followed
    // Stop after the headers; the body is neither read nor waited for.
    bool skip_body = false;
    // Set from another thread to give up at once.
    const std::atomic<bool>* cancel = nullptr;
};

struct HttpResponse {
    long status = 0;
    // The first Content-Type header's value as sent, if any.
    std::optional<std::string> content_type;
    std::string body;
    // Set when the body could not be read whole (broke off, too large, too
    // slow): what went wrong; `body` then holds what arrived.
    std::optional<std::string> body_error;
};

// The answer, or the client's message for a request that got none:
// "builder error: ..." when nothing could be sent (a URL or header value
// refused, a protocol not allowed), "error sending request for url (URL): ..."
// (no connection, TLS, time-out, cancelled), "error following redirect for
// url (URL): ...".
Result<HttpResponse> perform_http_request(const HttpRequest& request);

// Ends every request in flight within about a second (at its next progress
// callback) with "error sending request for url (URL): cancelled", and fails
// every later one the same way before anything is sent. For the window's
// close: from then on no network work may hold the program. Any thread.
void cancel_all_http_requests();

// Whether every byte is visible ASCII (0x21 to 0x7E): what may follow
// "Bearer " in a header without changing the request.
bool is_header_token(std::string_view value);

// At most `max_bytes` of `text`, cut on a character boundary, with "…" added
// when something was cut.
std::string cap_quoted_text(std::string_view text, std::size_t max_bytes = 1024);

}  // namespace brivanta::auth
