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
#include <string>
#include <string_view>
#include <thread>

#include "app/app.hpp"
#include "app/callback_server_slot.hpp"
#include "auth/account_settings.hpp"

namespace brivanta {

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

}  // namespace brivanta

namespace brivanta::auth {

// Binds 127.0.0.1:0 and starts the waiting thread. Fails with "cannot bind
// loopback listener: ", "cannot read local addr: " or "cannot create HTTP
// server: " and the system's message.
Result<std::shared_ptr<CallbackServer>> start_callback_server(App& app, const AccountSettings& settings);

// The two pages the browser is shown.
extern const std::string_view callback_success_page;
extern const std::string_view callback_error_page;

}  // namespace brivanta::auth
