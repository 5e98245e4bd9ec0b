/*
 * Runs an HTTP server on its own thread and answers from a table that the test can change while it
 * runs. Each request is logged first and then looked up by method and raw path: a scripted answer
 * wins, next comes the built-in sign-in redirect, and anything else is a 404. The log, the table
 * and the sign-in values are shared between server threads and the test under one mutex, with one
 * condition variable for waiting. Construction returns once the server is running; destruction
 * releases delayed answers before it stops and joins.
 */
#include "auth/fake_account_service.hpp"

#include <httplib.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "common/base64.hpp"
#include "common/json.hpp"
#include "common/text.hpp"

namespace brivanta::testing {

// Stays at one address for the life of the service, because the route handlers and the server
// thread hold raw pointers to it.
struct FakeAccountService::Impl {
    httplib::Server server;
    std::thread thread;
    // Set before the server thread starts and not changed afterwards, so it is read without the
    // mutex.
    int port = 0;
    mutable std::mutex mutex;
    // Told of every request, and of the end of the service, which cuts every
    // scripted delay short.
    mutable std::condition_variable changed;
    bool stopping = false;
    // Looking an answer up does not use it up: it serves every later request to that method and
    // path until it is replaced.
    std::map<std::pair<std::string, std::string>, Answer> answers;
    std::vector<Request> requests;
    std::string code = "code-1";
    std::string pkce_id = "pkce-1";

    void handle(const httplib::Request& request, httplib::Response& response) {
        // The path as sent, not decoded: escapes are part of what is tested.
        std::string raw_path = request.target.substr(0, request.target.find('?'));
        Request recorded{request.method, raw_path, request.target, request.body, {}};
        // A header sent more than once keeps only the last value seen.
        for (const auto& [name, value] : request.headers) recorded.headers[text::ascii_lower(name)] = value;
        Answer answer;
        bool scripted = false;
        {
            std::lock_guard lock(mutex);
            // Logged before any delay, so a test can wait for a request to arrive and act while
            // its answer is still held back.
            requests.push_back(recorded);
            changed.notify_all();
            if (auto it = answers.find({request.method, raw_path}); it != answers.end()) {
                // Copied, so that the delay and the sending run without the table's lock, and
                // rescripting does not alter an answer under way.
                answer = it->second;
                scripted = true;
            }
            if (!scripted && raw_path.starts_with("/auth/native/oauth/")) {
                std::string target = request.get_param_value("redirect_uri");
                response.status = 302;
                response.set_header("Location", target + "?code=" + code + "&pkce_id=" + pkce_id);
                return;
            }
        }
        if (!scripted) {
            response.status = 404;
            response.set_content("{\"error\":\"not_scripted\"}", "application/json");
            return;
        }
        if (answer.delay.count() > 0) {
            std::unique_lock lock(mutex);
            // The wait releases the mutex, so other requests are still served. Their notifications
            // only recheck `stopping` and do not shorten the delay.
            changed.wait_for(lock, answer.delay, [this] { return stopping; });
        }
        response.status = answer.status;
        for (const auto& [name, value] : answer.headers) response.set_header(name, value);
        if (answer.oversize) {
            send_oversize(response, answer);
            return;
        }
        const std::string& body = answer.body;
        if (answer.break_off) {
            auto shared = std::make_shared<std::string>(body);
            // Announces 100 bytes more than the body has. A 10-byte body is announced as 110; the
            // first call sends 5, and the next, at offset 5, returns false, which makes httplib
            // drop the connection. The body is shared because the provider runs after this method
            // has returned.
            response.set_content_provider(shared->size() + 100, answer.content_type,
                                          [shared](size_t offset, size_t, httplib::DataSink& sink) {
                                              if (offset > 0) return false;
                                              sink.write(shared->data(), shared->size() / 2);
                                              return true;
                                          });
            return;
        }
        response.set_content(body, answer.content_type);
    }

    // Streams the "x" bytes from one small block rather than building the
    // whole body first.
    static void send_oversize(httplib::Response& response, const Answer& answer) {
        static const std::string block(64 * 1024, 'x');
        const std::size_t total = answer.oversize;
        auto next = [total](std::size_t offset, httplib::DataSink& sink) {
            if (offset >= total) return false;
            // A total of 100000 goes out as 65536 and then 34464 bytes.
            return sink.write(block.data(), std::min(block.size(), total - offset));
        };
        if (answer.unknown_length) {
            response.set_chunked_content_provider(answer.content_type,
                                                  [next, total](size_t offset, httplib::DataSink& sink) {
                                                      if (offset >= total) {
                                                          // Without a length httplib keeps asking for more, so
                                                          // the end has to be signalled here.
                                                          sink.done();
                                                          return true;
                                                      }
                                                      return next(offset, sink);
                                                  });
        } else {
            response.set_content_provider(
                total, answer.content_type,
                [next](size_t offset, size_t, httplib::DataSink& sink) { return next(offset, sink); });
        }
    }
};

FakeAccountService::FakeAccountService() : m_impl(std::make_unique<Impl>()) {
    auto handler = [impl = m_impl.get()](const httplib::Request& request, httplib::Response& response) {
        impl->handle(request, response);
    };
    m_impl->server.Get(".*", handler);
    m_impl->server.Post(".*", handler);
    m_impl->server.Delete(".*", handler);
    m_impl->server.Put(".*", handler);
    m_impl->port = m_impl->server.bind_to_any_port("127.0.0.1");
    // The port is already bound and known here. The wait below matters to the destructor too:
    // httplib's stop() does nothing on a server that is not yet running, and the join would then
    // hang.
    m_impl->thread = std::thread([impl = m_impl.get()] { impl->server.listen_after_bind(); });
    while (!m_impl->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeAccountService::~FakeAccountService() {
    {
        std::lock_guard lock(m_impl->mutex);
        m_impl->stopping = true;
    }
    // Must come before the join: the server thread finishes only when its handlers do, so a long
    // scripted delay would hold it up.
    m_impl->changed.notify_all();
    m_impl->server.stop();
    m_impl->thread.join();
}

std::string FakeAccountService::base_url() const { return "http://127.0.0.1:" + std::to_string(m_impl->port); }

int FakeAccountService::port() const { return m_impl->port; }

void FakeAccountService::answer(const std::string& method, const std::string& path, Answer answer) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->answers[{method, path}] = std::move(answer);
}

void FakeAccountService::set_sign_in_result(std::string code, std::string pkce_id) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->code = std::move(code);
    m_impl->pkce_id = std::move(pkce_id);
}

std::vector<FakeAccountService::Request> FakeAccountService::requests() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->requests;
}

// Counts the whole log, including requests that came before the call, so `count` is a total since
// construction.
bool FakeAccountService::wait_for_api_requests(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(m_impl->mutex);
    return m_impl->changed.wait_for(lock, limit, [&] {
        return static_cast<std::size_t>(
                   std::count_if(m_impl->requests.begin(), m_impl->requests.end(),
                                 [](const Request& r) { return !r.path.starts_with("/auth/native/oauth/"); })) >= count;
    });
}

std::vector<FakeAccountService::Request> FakeAccountService::api_requests() const {
    std::vector<Request> out;
    // requests() returns a copy, so moving out of it leaves the log intact.
    for (Request& request : requests())
        if (!request.path.starts_with("/auth/native/oauth/")) out.push_back(std::move(request));
    return out;
}

std::string make_jwt(const std::string& email, const std::string& tier, long long exp, const std::string& device_id) {
    std::string claims = "{\"sub\":\"user-1\",\"email\":" + json::quote(email) + ",\"tier\":" + json::quote(tier) +
                         ",\"exp\":" + std::to_string(exp) + ",\"device_id\":" + json::quote(device_id) + "}";
    return "eyJhbGciOiJIUzI1NiJ9." + base64::encode_url(claims) + ".c2lnbmF0dXJl";
}

FetchResult fetch(const std::string& url, const std::string& method) {
    // "http://127.0.0.1:PORT/rest"
    std::string_view rest = std::string_view(url).substr(std::string_view("http://").size());
    size_t slash = rest.find('/');
    std::string host_port(rest.substr(0, slash));
    std::string target(slash == std::string_view::npos ? "/" : rest.substr(slash));
    size_t colon = host_port.find(':');
    httplib::Client client(host_port.substr(0, colon), std::stoi(host_port.substr(colon + 1)));
    client.set_connection_timeout(5);
    client.set_read_timeout(20);
    httplib::Result result = method == "POST" ? client.Post(target.c_str()) : client.Get(target.c_str());
    FetchResult out;
    // A refused, broken or timed-out connection leaves status 0, which tests use to tell that a
    // port is closed.
    if (!result) return out;
    out.status = result->status;
    out.location = result->get_header_value("Location");
    for (const auto& [name, value] : result->headers) out.headers[text::ascii_lower(name)] = value;
    out.body = result->body;
    return out;
}

}  // namespace brivanta::testing
