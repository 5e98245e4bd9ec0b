#pragma once

// What the program's entry hands to the platform layer: every command of the
// page and what each subsystem asks of the start and the close. The platform
// layer names no command and no subsystem's state itself.

#include <cstdint>
#include <functional>
#include <vector>

#include "app/app.hpp"
#include "commands/command.hpp"
#include "platform/ahead_calls.hpp"

namespace brivanta::platform {

// What start-up tells the setup hook.
struct StartOptions {
    // The program was started for automated tests (--automation).
    bool automation = false;
};

struct Wiring {
    const commands::CommandTable& commands;
    // Subscribes the back end's listeners and applies settings before the
    // window opens and before any call of the page. A failed hook ends
    // start-up with its text.
    std::function<Status(App& app, const StartOptions& options)> setup;
    // Ends every network request in flight and fails later ones at once; the
    // window's close calls it, so that no account request holds the program.
    void (*cancel_network)() = nullptr;
    // Runs on the main thread at the close, once both queues have run every
    // call still queued and while the App still exists: ends what a subsystem
    // keeps running beside the queues (its events then go nowhere).
    std::function<void()> after_queues;
    // The calls the page's start-up always makes, in its order, made ahead
    // as a document starts loading (ahead_calls.hpp); `write_count` counts
    // the writes that drop their answers.
    std::vector<AheadCalls::Call> startup_calls;
    std::uint64_t (*write_count)() = nullptr;
};

}  // namespace brivanta::platform
