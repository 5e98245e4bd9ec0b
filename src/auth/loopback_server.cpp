/*
 * Waits on one background thread for the callback that ends a browser sign-in, and reports the
 * outcome as an event. Binding, listening and the wake-up descriptor come before the thread
 * starts, so a returned handle already has a reachable port. The thread polls the listener, its
 * open connections and that descriptor; other threads set flags or a URL under the shared state's
 * mutex and then write to the descriptor. A valid browser request or a handed-over URL leads to
 * the same completion, after the listener has been closed. The slot keeps one such handle and
 * stops the one it replaces.
 */
#include "auth/loopback_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "auth/login_completion.hpp"
#include "commands/events.hpp"
#include "common/file_io.hpp"
#include "common/unique_fd.hpp"

namespace brivanta::auth {

const std::string_view callback_success_page =
    "<!DOCTYPE html>\n"
    "<html lang=\"es\">\n"
    "<head>\n"
    "<meta charset=\"utf-8\">\n"
    "<title>Brivanta</title>\n"
    "<style>\n"
    "  body { font-family: sans-serif; display: flex; flex-direction: column;\n"
    "         align-items: center; justify-content: center; min-height: 100vh;\n"
    "         margin: 0; background: #0f0f11; color: #e0e0e0; }\n"
    "  h1 { font-size: 1.5rem; margin-bottom: 0.5rem; }\n"
    "  p { color: #999; }\n"
    "</style>\n"
    "</head>\n"
    "<body>\n"
    "  <h1>&#10003; Login exitoso</h1>\n"
    "  <p>Puedes cerrar esta pestaña y volver a Brivanta.</p>\n"
    "</body>\n"
    "</html>";

const std::string_view callback_error_page =
    "<!DOCTYPE html>\n"
    "<html lang=\"es\">\n"
    "<head>\n"
    "<meta charset=\"utf-8\">\n"
    "<title>Brivanta — Error</title>\n"
    "<style>\n"
    "  body { font-family: sans-serif; display: flex; flex-direction: column;\n"
    "         align-items: center; justify-content: center; min-height: 100vh;\n"
    "         margin: 0; background: #0f0f11; color: #e0e0e0; }\n"
    "  h1 { font-size: 1.5rem; margin-bottom: 0.5rem; color: #e05050; }\n"
    "  p { color: #999; }\n"
    "</style>\n"
    "</head>\n"
    "<body>\n"
    "  <h1>&#10007; Error de autenticación</h1>\n"
    "  <p>Ocurrió un problema al iniciar sesión. Por favor intenta de nuevo desde la app.</p>\n"
    "</body>\n"
    "</html>";

using SteadyClock = std::chrono::steady_clock;

// Shared by the handle and the waiting thread. The mutex guards `stopped`, `waiting` and
// `delivered`; `cancel` is atomic because the running exchange reads it without that lock.
// `settings` is an own copy, while `app` is a reference and must outlive the thread.
struct CallbackServer::State {
    State(App& app, auth::AccountSettings settings) : app(app), settings(std::move(settings)) {}

    App& app;
    const auth::AccountSettings settings;
    UniqueFd listener;
    UniqueFd wake;  // an eventfd: written to end a wait at once

    std::mutex mutex;
    bool stopped = false;
    bool waiting = true;  // still accepts a callback
    // A handed-over URL not yet taken by the thread. It is set in the same locked step that clears
    // `waiting`, so a second URL cannot overwrite it.
    std::optional<std::string> delivered;
    // Gives up a running code exchange.
    std::atomic<bool> cancel{false};

    // An eventfd takes exactly eight bytes and keeps its count until read, so a wake-up written
    // just before the thread enters poll still ends that poll. A write refused because the counter
    // is full loses nothing: the descriptor is readable then anyway.
    void wake_up() {
        std::uint64_t one = 1;
        ssize_t written = ::write(wake.get(), &one, sizeof one);
        (void)written;
    }
};

namespace {

constexpr size_t max_connections = 8;
// Compared after a read of up to 2048 bytes has been appended, so a head can reach 8192 + 2048 =
// 10240 bytes before it is refused. One whose blank line arrives in that same read is still
// handled.
constexpr size_t max_request_head = 8 * 1024;

// One accepted connection and the part of its request received so far. The deadline is set once at
// accept, so a peer that sends slowly does not extend it.
struct Connection {
    UniqueFd fd;
    std::string head;
    SteadyClock::time_point deadline;
};

// Sends the whole answer, waiting at most two seconds for the peer; a
// failure is of no consequence.
void send_all(int fd, std::string_view bytes) {
    SteadyClock::time_point give_up = SteadyClock::now() + std::chrono::seconds(2);
    while (!bytes.empty()) {
        // Without MSG_NOSIGNAL, a browser that has already closed the connection would raise
        // SIGPIPE, which by default ends the whole program.
        ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            bytes.remove_prefix(static_cast<size_t>(sent));
            continue;
        }
        if (sent < 0 && errno == EINTR) continue;
        // The socket is non-blocking, so a full send buffer shows up as EAGAIN. Waiting in slices
        // of 100 ms lets the two-second limit be checked between them.
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && SteadyClock::now() < give_up) {
            pollfd out{fd, POLLOUT, 0};
            ::poll(&out, 1, 100);
            continue;
        }
        return;
    }
}

// Content-Length counts bytes, as size() does, so the accented letters of the pages are counted
// correctly. The callback's address carries the code and pkce_id: "no-store" keeps the answer out
// of caches and "no-referrer" keeps the address out of later Referer headers. The shutdown tells
// the browser that nothing more follows.
void answer(int fd, int status, std::string_view reason, std::string_view page) {
    std::string response = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
    response += "Content-Type: text/html; charset=utf-8\r\n";
    response += "Content-Length: " + std::to_string(page.size()) + "\r\n";
    response += "Cache-Control: no-store\r\n";
    response += "Referrer-Policy: no-referrer\r\n";
    response += "X-Content-Type-Options: nosniff\r\n";
    response += "Connection: close\r\n\r\n";
    response += page;
    send_all(fd, response);
    ::shutdown(fd, SHUT_WR);
}

void answer_error(int fd, int status, std::string_view reason) {
    answer(fd, status, reason, auth::callback_error_page);
}

struct RequestLine {
    std::string_view method;
    std::string_view target;
};

// For "GET /callback?code=a HTTP/1.1" the spaces are at 3 and 20, so the target is the 16
// characters from position 4. Both results are views into `head` and become invalid once it is
// changed or destroyed.
std::optional<RequestLine> parse_request_line(std::string_view head) {
    std::string_view line = head.substr(0, head.find("\r\n"));
    size_t first = line.find(' ');
    if (first == std::string_view::npos) return std::nullopt;
    size_t second = line.find(' ', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    return RequestLine{line.substr(0, first), line.substr(first + 1, second - first - 1)};
}

// Completes the sign-in and reports its outcome; a stopped sign-in's failure
// is not reported (the user gave it up or the window is closing).
Result<auth::AuthSession> complete_and_report(CallbackServer::State& state, std::string_view url) {
    auto outcome = auth::complete_login_from_callback(state.app, state.settings, url, &state.cancel);
    if (outcome)
        (void)commands::emit_event(state.app, "auth://session-ready", auth::serialize_auth_session_result(*outcome));
    else if (!state.cancel.load())
        (void)commands::emit_event_string(state.app, "auth://login-error", outcome.error().message());
    return outcome;
}

// Whether the request was the callback (the sign-in then ends).
bool handle_request(CallbackServer::State& state, Connection& connection) {
    auto line = parse_request_line(connection.head);
    if (!line) {
        answer_error(connection.fd.get(), 400, "Bad Request");
        return false;
    }
    std::string_view path = line->target.substr(0, line->target.find('?'));
    if (line->method != "GET") {
        answer_error(connection.fd.get(), 405, "Method Not Allowed");
        return false;
    }
    if (path != "/callback") {
        answer_error(connection.fd.get(), 404, "Not Found");
        return false;
    }
    // Checked before the state is touched, so a callback without both values gets an error page
    // and leaves the sign-in waiting.
    if (!auth::has_both_keys(auth::parse_callback_query(line->target))) {
        answer_error(connection.fd.get(), 400, "Bad Request");
        return false;
    }
    // A callback URL of the application's scheme may have been handed over
    // since this turn began: the sign-in then completes from that one, and
    // the browser is shown its outcome.
    std::optional<std::string> delivered;
    {
        std::lock_guard lock(state.mutex);
        // Taking the URL also empties the field, so it is completed once. It goes before the
        // browser's own values when both are present.
        delivered = std::exchange(state.delivered, std::nullopt);
        if (state.stopped || (!state.waiting && !delivered)) {
            answer_error(connection.fd.get(), 410, "Gone");
            return true;
        }
        state.waiting = false;
    }
    // No further connection is taken while the exchange runs.
    state.listener.reset();

    std::string url;
    if (delivered) {
        url = std::move(*delivered);
    } else {
        url = auth::callback_url_prefix;
        if (size_t question = line->target.find('?'); question != std::string_view::npos)
            url += line->target.substr(question);
    }
    auto outcome = complete_and_report(state, url);
    if (outcome)
        answer(connection.fd.get(), 200, "OK", auth::callback_success_page);
    else
        answer_error(connection.fd.get(), 400, "Bad Request");
    return true;
}

// Rounding up matters: with 0.4 ms left, rounding down would give 0 and the loop would spin until
// the deadline; this gives 1. A moment already past gives 0, never a negative value, which poll
// takes as "wait for ever". Two hours are cut to 3,600,000 ms, and the caller's next turn works
// out the rest.
int poll_timeout_ms(SteadyClock::time_point now, SteadyClock::time_point until) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60 * 60 * 1000));
}

void run_callback_server(CallbackServer::State& state) {
    // Fixed once for the whole sign-in; refused requests and dropped connections do not move it.
    const SteadyClock::time_point deadline = SteadyClock::now() + state.settings.login_deadline;
    std::vector<Connection> connections;
    for (;;) {
        // A handed-over URL and the deadline are decided under one lock, so
        // that a URL handed over at the deadline either completes the sign-in
        // or finds it ended (and is refused): never both, never neither.
        SteadyClock::time_point now = SteadyClock::now();
        std::optional<std::string> delivered;
        bool timed_out = false;
        {
            std::lock_guard lock(state.mutex);
            if (state.stopped) return;
            delivered = std::exchange(state.delivered, std::nullopt);
            // A URL already handed over wins even past the deadline. Otherwise `waiting` is
            // cleared under the same lock, so a later deliver_callback_url returns false.
            if (!delivered && now >= deadline) {
                state.waiting = false;
                timed_out = true;
            }
        }
        if (delivered) {
            state.listener.reset();
            (void)complete_and_report(state, *delivered);
            return;
        }
        if (timed_out) {
            state.listener.reset();
            (void)commands::emit_event_string(state.app, "auth://login-error", "login_timeout");
            return;
        }
        // Also drops connections finished in the previous turn, whose deadline was set to the
        // earliest possible time. Erasing here, before `fds` is built, keeps the two lists in
        // step.
        std::erase_if(connections, [&](const Connection& c) { return c.deadline <= now; });

        std::vector<pollfd> fds;
        fds.push_back({state.wake.get(), POLLIN, 0});
        bool accepting = connections.size() < max_connections;
        // With eight connections open the entry becomes -1, which poll skips. New browsers then
        // wait in the listen queue, and the wake-up and listener keep their places 0 and 1.
        fds.push_back({accepting ? state.listener.get() : -1, POLLIN, 0});
        SteadyClock::time_point wake_at = deadline;
        for (const Connection& c : connections) {
            fds.push_back({c.fd.get(), POLLIN, 0});
            wake_at = std::min(wake_at, c.deadline);
        }
        int ready = ::poll(fds.data(), fds.size(), poll_timeout_ms(now, wake_at));
        if (ready < 0) {
            if (errno == EINTR) continue;
            // The wait itself failed. A URL handed over meanwhile still
            // completes the sign-in; otherwise it ends with the failure, so
            // that the page does not wait for an outcome that cannot come.
            const int cause = errno;
            std::optional<std::string> handed_over;
            {
                std::lock_guard lock(state.mutex);
                if (state.stopped) return;
                handed_over = std::exchange(state.delivered, std::nullopt);
                state.waiting = false;
            }
            state.listener.reset();
            if (handed_over)
                (void)complete_and_report(state, *handed_over);
            else
                (void)commands::emit_event_string(state.app, "auth://login-error",
                                                  "cannot wait for the sign-in callback: " +
                                                      files::os_error_text(cause));
            return;
        }
        // Reading resets the counter; left unread, it would make every following poll return at
        // once. What the wake-up meant is found in the flags at the top of the next turn.
        if (fds[0].revents) {
            std::uint64_t count = 0;
            ssize_t got = ::read(state.wake.get(), &count, sizeof count);
            (void)got;
        }
        // The new connection goes to the end of `connections` and has no entry in `fds` yet, so
        // the loop below still matches fds[i] with connections[i - 2]. It is first read in the
        // next turn. A failed accept is passed over and the wait goes on.
        if (accepting && (fds[1].revents & POLLIN)) {
            int fd = ::accept4(state.listener.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd >= 0)
                connections.push_back(
                    Connection{UniqueFd(fd), {}, SteadyClock::now() + state.settings.callback_read_timeout});
        }
        // Connections read this turn; their pollfd entries follow the first two.
        for (size_t i = 2; i < fds.size(); ++i) {
            if (!fds[i].revents) continue;
            Connection& connection = connections[i - 2];
            char buffer[2048];
            ssize_t got = ::recv(connection.fd.get(), buffer, sizeof buffer, 0);
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (got <= 0) {
                connection.deadline = SteadyClock::time_point::min();  // closed by the peer
                continue;
            }
            connection.head.append(buffer, static_cast<size_t>(got));
            if (connection.head.find("\r\n\r\n") != std::string::npos) {
                // True means the sign-in is over, and returning also destroys the other open
                // connections. False means this request was answered with an error, so its
                // connection is marked for removal.
                if (handle_request(state, connection)) return;
                connection.deadline = SteadyClock::time_point::min();
            } else if (connection.head.size() > max_request_head) {
                answer_error(connection.fd.get(), 431, "Request Header Fields Too Large");
                connection.deadline = SteadyClock::time_point::min();
            }
        }
    }
}

}  // namespace

CallbackServer::CallbackServer(std::shared_ptr<State> state, std::uint16_t port, std::thread thread)
    : m_state(std::move(state)), m_port(port), m_thread(std::move(thread)) {}

// A thread still joinable when its object is destroyed ends the program, so the join inside stop()
// is required here.
CallbackServer::~CallbackServer() { stop(); }

// Clearing `waiting` in the same locked step as storing the URL lets one caller at most succeed.
// The thread finds the URL at the start of a turn, while handling a browser request, or after a
// failed poll.
bool CallbackServer::deliver_callback_url(std::string url) {
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->stopped || !m_state->waiting) return false;
        m_state->waiting = false;
        m_state->delivered = std::move(url);
    }
    m_state->wake_up();
    return true;
}

// The order matters: the flag is set before the wake-up, so the woken thread sees it, and `cancel`
// reaches an exchange already running. The listener is reset after the join because the thread
// uses it without a lock. Once the thread is joined, a repeated call skips that step.
void CallbackServer::stop() {
    {
        std::lock_guard lock(m_state->mutex);
        m_state->stopped = true;
    }
    m_state->cancel.store(true);
    m_state->wake_up();
    if (m_thread.joinable()) m_thread.join();
    m_state->listener.reset();
}

// The previous sign-in is stopped after the lock is released. Its join can last as long as a
// running exchange takes to give up, and pending_port() or a URL delivery would be blocked
// meanwhile.
void CallbackServerSlot::hold(std::shared_ptr<CallbackServer> server) {
    std::shared_ptr<CallbackServer> before;
    {
        std::lock_guard lock(m_mutex);
        before = std::exchange(m_server, std::move(server));
    }
    if (before) before->stop();
}

void CallbackServerSlot::stop() { hold(nullptr); }

// Holding the slot's lock is cheap here: the inner call stores the URL and wakes the thread,
// without waiting for the exchange.
void CallbackServerSlot::deliver_callback_url(std::string url) {
    std::lock_guard lock(m_mutex);
    if (m_server) (void)m_server->deliver_callback_url(std::move(url));
}

std::uint16_t CallbackServerSlot::pending_port() const {
    std::lock_guard lock(m_mutex);
    return m_server ? m_server->port() : 0;
}

Result<std::shared_ptr<CallbackServer>> start_callback_server(App& app, const AccountSettings& settings) {
    auto state = std::make_shared<CallbackServer::State>(app, settings);
    state->listener.reset(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!state->listener.valid()) return fail("cannot bind loopback listener: " + files::os_error_text(errno));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(state->listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return fail("cannot bind loopback listener: " + files::os_error_text(errno));
    // Port 0 asked the system to choose, so the address is read back to learn the real port, in
    // network byte order until ntohs below.
    socklen_t length = sizeof address;
    if (::getsockname(state->listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return fail("cannot read local addr: " + files::os_error_text(errno));
    if (::listen(state->listener.get(), 16) != 0)
        return fail("cannot create HTTP server: " + files::os_error_text(errno));
    state->wake.reset(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!state->wake.valid()) return fail("cannot create HTTP server: " + files::os_error_text(errno));

    std::uint16_t port = ntohs(address.sin_port);
    try {
        // The lambda holds its own shared_ptr, so the state lives as long as the thread needs it.
        // That copy is made before the next line moves `state` into the handle. A thread that
        // cannot be started throws, which the catch turns into an ordinary failure.
        std::thread thread([state] { run_callback_server(*state); });
        return std::make_shared<CallbackServer>(std::move(state), port, std::move(thread));
    } catch (const std::system_error& error) { return fail(std::string("cannot create HTTP server: ") + error.what()); }
}

}  // namespace brivanta::auth
