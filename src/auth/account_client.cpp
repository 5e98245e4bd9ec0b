/*
 * Turns each account request into one HTTP exchange, and its answer into a typed record or a
 * failure with a fixed text and kind. A request function fills a Call, send checks the address and
 * the token and performs it, and read_answer separates failing statuses from unreadable and
 * malformed bodies. An answer with a failing status is still a successful send, so the caller must
 * look at the status or leave that to read_answer. Nothing is kept between requests; the kind of a
 * failure tells, through is_dead_session_failure, whether the session is over.
 */
#include "auth/account_client.hpp"

#include "auth/http_request.hpp"
#include "common/percent_encoding.hpp"

namespace brivanta::auth {

namespace {

// The texts of one kind of request.
struct Texts {
    std::string_view name;          // "get_me": "get_me request failed: ", "get_me error "
    std::string_view parse_prefix;  // "cannot parse get_me response: "
};

constexpr Texts exchange_texts{"exchange", "cannot parse exchange response: "};
constexpr Texts refresh_texts{"refresh", "cannot parse refresh response: "};
constexpr Texts me_texts{"get_me", "cannot parse get_me response: "};
constexpr Texts devices_texts{"get_devices", "cannot parse devices response: "};
constexpr Texts revoke_texts{"revoke_device", ""};

constexpr std::string_view family_revoked = "token_family_revoked";

// The bearer and cancel members only refer to the caller's data, which must outlive the send; the
// method, path and body are owned here.
struct Call {
    std::string method;
    std::string path;
    std::optional<std::string_view> bearer;  // none: no Authorization header
    std::optional<std::string> json_body;
    bool skip_body = false;
    const std::atomic<bool>* cancel = nullptr;
};

// Sends one request; the answer, or the "request failed" text.
Result<HttpResponse> send(const AccountSettings& settings, const Texts& texts, const Call& call) {
    const std::string failed = std::string(texts.name) + " request failed: ";
    // Checked at each request and not once at the start, since the settings can be replaced while
    // the program runs. It comes before the token is used, so a refused address never receives
    // one.
    if (!is_allowed_base_url(settings.base_url))
        return fail(ErrorKind::account_request_failed,
                    failed + "builder error: the account service must be reached over https");
    HttpRequest request;
    request.method = call.method;
    request.url = settings.base_url + call.path;
    request.answer_timeout = settings.answer_timeout;
    request.body_timeout = settings.body_timeout;
    request.protocols = service_protocols(settings.base_url);
    request.skip_body = call.skip_body;
    request.cancel = call.cancel;
    if (call.bearer) {
        // The session token goes into a header only when it cannot break it.
        if (!is_header_token(*call.bearer))
            return fail(ErrorKind::account_request_failed,
                        failed + "builder error: the session token is not a valid header value");
        request.headers.emplace_back("Authorization", "Bearer " + std::string(*call.bearer));
    }
    if (call.json_body) {
        request.headers.emplace_back("Content-Type", "application/json");
        request.body = call.json_body;
    }
    auto response = perform_http_request(request);
    // Only a failure of the exchange itself ends here; a 500 is returned as a normal response.
    if (!response) return fail(ErrorKind::account_request_failed, failed + response.error().message());
    return response;
}

bool is_success(long status) { return status >= 200 && status <= 299; }

// A failing status; one that ends the session is of the kind
// account_unauthorized.
Error status_error(const Texts& texts, const HttpResponse& response) {
    // An unreadable body stands as the empty text.
    std::string_view body = response.body_error ? std::string_view() : std::string_view(response.body);
    // The request's name takes part in the decision: a 400 holding "invalid_grant" ends the
    // session for "refresh" but is a plain refusal for "exchange".
    const ErrorKind kind = answer_ends_session(texts.name, response.status, body) ? ErrorKind::account_unauthorized
                                                                                  : ErrorKind::account_refused;
    return Error(kind,
                 std::string(texts.name) + " error " + std::to_string(response.status) + ": " + cap_quoted_text(body));
}

// The record of a successful answer, or the request's failure text.
template <typename T>
Result<T> read_answer(const Texts& texts, const HttpResponse& response, Result<T> (*parse)(std::string_view)) {
    // The status is judged before the body, so a 503 with an unreadable body is reported as a
    // failing status and not as a parse failure.
    if (!is_success(response.status)) return fail(status_error(texts, response));
    if (response.body_error)
        return fail(ErrorKind::account_bad_answer, std::string(texts.parse_prefix) + *response.body_error);
    auto record = parse(response.body);
    // The reader's own description of the fault is not shown.
    if (!record)
        return fail(ErrorKind::account_bad_answer, std::string(texts.parse_prefix) + "error decoding response body");
    return record;
}

Call bearer_call(std::string method, std::string path, std::string_view jwt) {
    return Call{.method = std::move(method), .path = std::move(path), .bearer = jwt};
}

}  // namespace

Result<ExchangeResponse> request_code_exchange(const AccountSettings& settings, std::string_view code,
                                               std::string_view pkce_id, const DeviceInfo& device,
                                               const std::atomic<bool>* cancel) {
    // The call owns the serialised body, so the views in the temporary request record need not
    // outlive this statement.
    Call call{.method = "POST",
              .path = "/auth/exchange",
              .json_body = serialize_exchange_request({code, pkce_id, device}),
              .cancel = cancel};
    HttpResponse response = TRY(send(settings, exchange_texts, call));
    return read_answer(exchange_texts, response, json_parse_exchange_response);
}

Result<RefreshResponse> request_token_refresh(const AccountSettings& settings, std::string_view refresh_token,
                                              std::string_view device_id) {
    Call call{
        .method = "POST", .path = "/auth/refresh", .json_body = serialize_refresh_request({refresh_token, device_id})};
    HttpResponse response = TRY(send(settings, refresh_texts, call));
    // Tested before read_answer, which would turn the same answer into a "refresh error 401: ..."
    // text. An unreadable body is left to read_answer, as its content cannot be relied on.
    if (!is_success(response.status) && !response.body_error && response.body.find(family_revoked) != std::string::npos)
        return fail(ErrorKind::account_revoked, std::string(family_revoked));
    return read_answer(refresh_texts, response, json_parse_refresh_response);
}

bool answer_ends_session(std::string_view request, long status, std::string_view body) {
    if (status == 401 || status == 403) return true;
    // Past this line only a refresh with a 4xx status remains, so a 500 whose body holds
    // "invalid_grant" gives false, and so does a 400 to "get_me".
    if (request != refresh_texts.name || status < 400 || status > 499) return false;
    // The family text counts with each 4xx status that gets here, "invalid_grant" only with 400: a
    // 422 holding just the latter keeps the session.
    return body.find(family_revoked) != std::string_view::npos ||
           (status == 400 && body.find("invalid_grant") != std::string_view::npos);
}

bool is_dead_session_failure(const Error& error) {
    return error.kind() == ErrorKind::account_revoked || error.kind() == ErrorKind::account_unauthorized;
}

Result<UserProfile> request_me(const AccountSettings& settings, std::string_view jwt) {
    HttpResponse response = TRY(send(settings, me_texts, bearer_call("GET", "/auth/me", jwt)));
    MeResponse me = TRY(read_answer(me_texts, response, json_parse_me_response));
    // A member of a local is not moved implicitly on return, so without the move the profile would
    // be copied.
    return std::move(me.user);
}

Result<std::vector<DeviceEntry>> request_devices(const AccountSettings& settings, std::string_view jwt) {
    HttpResponse response = TRY(send(settings, devices_texts, bearer_call("GET", "/auth/devices", jwt)));
    DevicesResponse devices = TRY(read_answer(devices_texts, response, json_parse_devices_response));
    return std::move(devices.devices);
}

Status request_revoke_device(const AccountSettings& settings, std::string_view jwt, std::string_view device_id) {
    Call call = bearer_call("DELETE", "/auth/devices/" + percent::encode_component(device_id), jwt);
    HttpResponse response = TRY(send(settings, revoke_texts, call));
    // A success needs no look at the body, so a body that failed to arrive does not turn a
    // completed revocation into a failure.
    if (!is_success(response.status)) return fail(status_error(revoke_texts, response));
    return {};
}

void request_logout(const AccountSettings& settings, std::string_view jwt) {
    Call call = bearer_call("POST", "/auth/logout", jwt);
    // Nothing here uses the answer's body, so waiting for it would only delay the caller.
    call.skip_body = true;
    (void)send(settings, Texts{"logout", ""}, call);
}

void request_logout_all(const AccountSettings& settings, std::string_view jwt) {
    Call call = bearer_call("POST", "/auth/logout/all", jwt);
    call.skip_body = true;
    (void)send(settings, Texts{"logout_all", ""}, call);
}

}  // namespace brivanta::auth
