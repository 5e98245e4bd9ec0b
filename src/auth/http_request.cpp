#include "auth/http_request.hpp"

#include <curl/curl.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "common/text.hpp"

namespace brivanta::auth {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr long receive_buffer_bytes = 512 * 1024;

// What the transfer's callbacks share with the loop that drives it.
struct Transfer {
    const HttpRequest* request = nullptr;
    CURL* easy = nullptr;
    HttpResponse response;
    bool headers_done = false;
    SteadyClock::time_point headers_at;
    bool too_large = false;
    SteadyClock::time_point started;
    // Why the transfer was stopped from a callback, when it was.
    std::optional<std::string> gave_up;
};

// Set once for the whole process: every request in flight ends at its next
// progress callback, and every later one fails before it is sent.
std::atomic<bool> all_cancelled{false};

bool cancelled(const HttpRequest& request) {
    return all_cancelled.load() || (request.cancel && request.cancel->load());
}

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        // A new answer begins (after a redirect or an interim 1xx).
        transfer->headers_done = false;
        transfer->response.content_type.reset();
    } else if (line == "\r\n" || line == "\n") {
        transfer->headers_done = true;
        transfer->headers_at = SteadyClock::now();
        long status = 0;
        curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &status);
        // Stop after the final answer's headers: the body is neither read nor
        // waited for.
        if (transfer->request->skip_body && status >= 200) return 0;
    } else if (size_t colon = line.find(':'); colon != std::string_view::npos) {
        if (text::ascii_iequals(line.substr(0, colon), "content-type") && !transfer->response.content_type) {
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
            while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.remove_suffix(1);
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
            transfer->response.content_type = std::string(value);
        }
    }
    return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    size_t length = size * count;
    if (transfer->request->skip_body) return 0;
    std::string& body = transfer->response.body;
    if (body.empty()) {
        // A body that says it is too long is refused before it is read; one
        // that fits gets its room at once rather than growing piece by piece.
        curl_off_t declared = -1;
        curl_easy_getinfo(transfer->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared);
        if (declared > static_cast<curl_off_t>(transfer->request->max_body)) {
            transfer->too_large = true;
            return 0;
        }
        if (declared > 0) body.reserve(static_cast<std::size_t>(declared));
    }
    if (body.size() + length > transfer->request->max_body) {
        transfer->too_large = true;
        return 0;  // ends the transfer with CURLE_WRITE_ERROR
    }
    body.append(data, length);
    return length;
}

// Called by curl at least about once a second, also while nothing arrives:
// the request ends here when it is cancelled or a deadline has passed.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* transfer = static_cast<Transfer*>(user);
    const HttpRequest& request = *transfer->request;
    const SteadyClock::time_point now = SteadyClock::now();
    if (cancelled(request))
        transfer->gave_up = "cancelled";
    else if (!transfer->headers_done && now - transfer->started >= request.answer_timeout)
        transfer->gave_up = "operation timed out";
    else if (transfer->headers_done && now - transfer->headers_at >= request.body_timeout)
        transfer->gave_up = "operation timed out";
    return transfer->gave_up ? 1 : 0;
}

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

std::string with_url(std::string_view kind, const std::string& url, std::string_view detail) {
    std::string out(kind);
    out += " for url (";
    out += url;
    out += ")";
    if (!detail.empty()) {
        out += ": ";
        out += detail;
    }
    return out;
}

std::string detail_of(CURLcode code, const char* buffer) {
    if (buffer && buffer[0]) return buffer;
    return curl_easy_strerror(code);
}

}  // namespace

void cancel_all_http_requests() { all_cancelled.store(true); }

bool is_header_token(std::string_view value) {
    if (value.empty()) return false;
    for (unsigned char c : value)
        if (c < 0x21 || c > 0x7E) return false;
    return true;
}

std::string cap_quoted_text(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return std::string(text);
    size_t cut = max_bytes;
    // Step back to the start of a UTF-8 sequence.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return std::string(text.substr(0, cut)) + "…";
}

Result<HttpResponse> perform_http_request(const HttpRequest& request) {
    global_init();
    for (const auto& [name, value] : request.headers) {
        // curl would send a line break inside a value as a second header.
        for (char c : name + value)
            if (c == '\r' || c == '\n' || c == '\0') return fail("builder error: invalid header value");
    }

    if (cancelled(request)) return fail(with_url("error sending request", request.url, "cancelled"));

    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) return fail("builder error: cannot create the HTTP client");

    Transfer transfer;
    transfer.request = &request;
    transfer.easy = easy.get();
    char error_buffer[CURL_ERROR_SIZE] = {};
    std::unique_ptr<curl_slist, ListDeleter> headers;
    auto add_header = [&](const std::string& line) {
        curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
        if (grown) {
            (void)headers.release();
            headers.reset(grown);
        }
        return grown != nullptr;
    };
    for (const auto& [name, value] : request.headers)
        if (!add_header(name + ": " + value)) return fail("builder error: cannot add a header");
    // No "Expect: 100-continue" round trip before a body.
    if (!add_header("Expect:")) return fail("builder error: cannot add a header");

    CURL* e = easy.get();
    bool set = curl_easy_setopt(e, CURLOPT_URL, request.url.c_str()) == CURLE_OK;
    set = set && curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, request.protocols.c_str()) == CURLE_OK;
    set = set && curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, request.protocols.c_str()) == CURLE_OK;
    if (!set) return fail("builder error: " + detail_of(CURLE_UNSUPPORTED_PROTOCOL, nullptr));
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, request.max_redirects > 0 ? 1L : 0L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, static_cast<long>(request.max_redirects));
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer);
    // curl reads the socket one buffer at a time: 16 KiB by default, so a
    // body of megabytes would take hundreds of reads.
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, receive_buffer_bytes);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.answer_timeout.count()));
    if (request.method == "GET") {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "POST") {
        curl_easy_setopt(e, CURLOPT_POST, 1L);
    } else {
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    if (request.body) {
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, request.body->data());
    } else if (request.method == "POST") {
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE, 0L);
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, "");
    }

    transfer.started = SteadyClock::now();
    const CURLcode result = curl_easy_perform(e);
    const std::optional<std::string>& gave_up = transfer.gave_up;
    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    char* effective = nullptr;
    curl_easy_getinfo(e, CURLINFO_EFFECTIVE_URL, &effective);
    std::string url = effective ? effective : request.url;

    // A redirect that may not be followed ends the request, whatever the
    // last answer said.
    bool redirect_refused =
        request.max_redirects > 0 && (result == CURLE_TOO_MANY_REDIRECTS ||
                                      (result == CURLE_UNSUPPORTED_PROTOCOL && status >= 300 && status <= 399));
    if (redirect_refused) return fail(with_url("error following redirect", url, detail_of(result, error_buffer)));

    if (transfer.headers_done && status >= 200) {
        transfer.response.status = status;
        if (request.skip_body) return std::move(transfer.response);
        if (transfer.too_large) {
            transfer.response.body_error =
                "error decoding response body: the body is larger than " + std::to_string(request.max_body) + " bytes";
        } else if (gave_up) {
            transfer.response.body_error = "error decoding response body: " + *gave_up;
        } else if (result != CURLE_OK) {
            transfer.response.body_error = "request or response body error: " + detail_of(result, error_buffer);
        }
        return std::move(transfer.response);
    }

    if (gave_up) return fail(with_url("error sending request", url, *gave_up));
    switch (result) {
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_BAD_FUNCTION_ARGUMENT:
        if (url == request.url) return fail("builder error: " + detail_of(result, error_buffer));
        return fail(with_url("error following redirect", url, detail_of(result, error_buffer)));
    case CURLE_TOO_MANY_REDIRECTS:
        return fail(with_url("error following redirect", url, detail_of(result, error_buffer)));
    default: return fail(with_url("error sending request", url, detail_of(result, error_buffer)));
    }
}

}  // namespace brivanta::auth
