#pragma once

#include "platform/wiring.hpp"

namespace brivanta::platform {

// The program's start sequence; returns the process's exit status (101 when
// start-up fails).
int run_application(int argc, char** argv, const Wiring& wiring);

}  // namespace brivanta::platform
