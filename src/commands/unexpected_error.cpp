/*
 * Turns a caught exception into text for a call's rejection and for the log on stderr.
 */
#include "commands/unexpected_error.hpp"

#include <cstdio>

namespace brivanta::commands {

std::string unexpected_error_text(std::string_view what) { return "unexpected error: " + std::string(what); }

std::string thrown_text() {
    try {
        // Rethrowing needs an exception in flight; outside a catch it ends the process through
        // std::terminate.
        throw;
    } catch (const std::exception& error) { return error.what(); } catch (...) {
        return "an unknown exception";
    }
}

void log_thrown(std::string_view where, std::string_view what) {
    std::fprintf(stderr, "brivanta: %.*s threw: %.*s\n", static_cast<int>(where.size()), where.data(),
                 static_cast<int>(what.size()), what.data());
}

}  // namespace brivanta::commands
