#pragma once

// The pending browser sign-in: a server on 127.0.0.1 at a port the system
// chooses, and the thread that waits for the browser's callback. Only
// GET "/callback" carrying a non-empty code and pkce_id completes it; any
// other request gets the error page and the wait goes on, until the deadline.
// A callback URL of the application's scheme may complete it instead
// (deliver_callback_url). The code exchange runs before the browser is
// answered, so the success page means the sign-in succeeded.
//
// The outcome reaches the page as one event: "auth://session-ready" with the
// session, or "auth://login-error" with "login_timeout" or the completion's
// failure text. A stopped sign-in emits nothing; every other one emits
// exactly one of these, whichever road its callback takes, also when the
// browser's request and a callback URL arrive together or at the deadline.
//
// The handle owns its thread: releasing the last handle stops the wait (at
// once: the thread waits on its sockets and a wake-up descriptor, never on a
// lock held elsewhere), gives up a running exchange, closes the port and
// joins the thread.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "app/app.hpp"
#include "auth/account_settings.hpp"

namespace brivanta::auth {

struct CallbackServer {
    struct State;

    CallbackServer(std::shared_ptr<State> state, std::uint16_t port, std::thread thread);
    ~CallbackServer();
    CallbackServer(const CallbackServer&) = delete;
    CallbackServer& operator=(const CallbackServer&) = delete;

    std::uint16_t port() const { return m_port; }

    // Hands a callback URL of the application's scheme to the waiting
    // sign-in, which completes from it and ends. False when the sign-in is no
    // longer waiting (completed, timed out, stopped).
    bool deliver_callback_url(std::string url);

    // Ends the sign-in without an event and waits for its thread.
    void stop();

private:
    std::shared_ptr<State> m_state;
    std::uint16_t m_port;
    std::thread m_thread;
};

// The pending sign-in, if any: one at a time. The program's entry makes the
// one slot and hands it to the account commands and the deep-link listener;
// releasing it stops the sign-in. Every access holds the lock only for the
// exchange, so a sign-in stops outside it.
class CallbackServerSlot {
public:
    CallbackServerSlot() = default;
    ~CallbackServerSlot() { stop(); }
    CallbackServerSlot(const CallbackServerSlot&) = delete;
    CallbackServerSlot& operator=(const CallbackServerSlot&) = delete;

    // Makes `server` the pending sign-in.
    void hold(std::shared_ptr<CallbackServer> server);
    // Ends the pending sign-in, if any, without an event, and waits for its
    // thread.
    void stop();
    // Hands a callback URL of the application's scheme to the pending
    // sign-in; without one the URL is dropped.
    void deliver_callback_url(std::string url);
    // The pending sign-in's port; 0 without one.
    std::uint16_t pending_port() const;

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<CallbackServer> m_server;
};

// Binds 127.0.0.1:0 and starts the waiting thread. Fails with "cannot bind
// loopback listener: ", "cannot read local addr: " or "cannot create HTTP
// server: " and the system's message.
Result<std::shared_ptr<CallbackServer>> start_callback_server(App& app, const AccountSettings& settings);

// The two pages the browser is shown.
extern const std::string_view callback_success_page;
extern const std::string_view callback_error_page;

}  // namespace brivanta::auth
