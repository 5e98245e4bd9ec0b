#pragma once

#include "app/app.hpp"
#include "bridge/command.hpp"

namespace brivanta::platform {

// What start-up tells the setup hook.
struct StartOptions {
    // The program was started for automated tests (--automation).
    bool automation = false;
};

// What the program's entry hands to start-up: every command of the page, and
// the hook that subscribes the back end's listeners and applies settings
// before the window opens and before any call of the page. A failed hook ends
// start-up with its text.
struct Wiring {
    const bridge::CommandTable& commands;
    Status (*setup)(App& app, const StartOptions& options);
    // Ends every network request in flight and fails later ones at once; the
    // window's close calls it, so that no account request holds the program.
    void (*cancel_network)() = nullptr;
};

// The program's start sequence; returns the process's exit status (101 when
// start-up fails).
int run_application(int argc, char** argv, const Wiring& wiring);

}  // namespace brivanta::platform
