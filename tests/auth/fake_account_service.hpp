#pragma once

// A stand-in for the account service on 127.0.0.1 at a port the system
// chooses. It records every request and answers each endpoint (method and
// path) as the test scripts it: a status and body, a delay before the answer,
// a body that breaks off, or an oversized body. Its sign-in page
// "/auth/native/oauth/{provider}" redirects to the given redirect_uri with a
// code and a pkce_id, as the real service does once the user has signed in.

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace brivanta::testing {

class FakeAccountService {
public:
    struct Answer {
        int status = 200;
        std::string body;
        std::string content_type = "application/json";
        // Cut short when the service ends.
        std::chrono::milliseconds delay{0};
        // Sends the headers and half the body, then closes the connection.
        bool break_off = false;
        // When not zero, the body is this many bytes of "x", sent with its
        // length or, with `unknown_length`, in chunks that never announce it.
        std::size_t oversize = 0;
        bool unknown_length = false;
        std::vector<std::pair<std::string, std::string>> headers;
    };

    struct Request {
        std::string method;
        std::string path;    // without the query
        std::string target;  // path and query as sent
        std::string body;
        std::map<std::string, std::string> headers;  // names lower-cased
    };

    FakeAccountService();
    ~FakeAccountService();
    FakeAccountService(const FakeAccountService&) = delete;
    FakeAccountService& operator=(const FakeAccountService&) = delete;

    // "http://127.0.0.1:PORT"
    std::string base_url() const;
    int port() const;

    // Scripts the answer to `method` `path` (exact path, no query).
    void answer(const std::string& method, const std::string& path, Answer answer);
    // The code and pkce_id the sign-in page hands back.
    void set_sign_in_result(std::string code, std::string pkce_id);

    std::vector<Request> requests() const;
    // The requests to paths other than the sign-in page.
    std::vector<Request> api_requests() const;
    // Waits until at least `count` of those have come, for at most `limit`;
    // whether they have.
    bool wait_for_api_requests(std::size_t count, std::chrono::milliseconds limit) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// A session token whose middle part holds these claims (URL-safe Base64, no
// padding); the first and last parts are fixed filler.
std::string make_jwt(const std::string& email, const std::string& tier, long long exp, const std::string& device_id);

// GETs `url` over plain HTTP (127.0.0.1 only) without following redirects:
// the status, the Location header, the headers and the body.
struct FetchResult {
    int status = 0;  // 0: no answer
    std::string location;
    std::map<std::string, std::string> headers;  // names lower-cased
    std::string body;
};
FetchResult fetch(const std::string& url, const std::string& method = "GET");

}  // namespace brivanta::testing
