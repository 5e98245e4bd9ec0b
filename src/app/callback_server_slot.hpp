#pragma once

#include <memory>
#include <mutex>

namespace brivanta {

// The running sign-in loopback server; the account code defines it.
struct CallbackServer;

// The one piece of managed application state: the pending sign-in server, if
// any. Every access holds the mutex only for the exchange.
struct CallbackServerSlot {
    std::mutex mutex;
    std::shared_ptr<CallbackServer> server;
};

}  // namespace brivanta
