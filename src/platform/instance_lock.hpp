#pragma once

// One program per per-user root beyond the session bus: an exclusive lock
// (flock) on "instance.lock" in the root, held for the program's life and
// released by the kernel when the process ends, however it ends. The bus
// hand-off reaches only a program of the same session; the lock also stops
// a start from another login, over ssh, under dbus-run-session or with
// another HOME on the same APPDATA.

#include <filesystem>
#include <string>

#include "app/app.hpp"
#include "common/result.hpp"
#include "common/unique_fd.hpp"

namespace brivanta::platform {

class InstanceLock {
public:
    enum class Outcome {
        held,            // this program holds the root
        held_elsewhere,  // another program holds it
        unavailable,     // no lock can be had (no root, a read-only folder)
    };

    // Creates the root (the one thing a start creates before the page
    // loads) and the lock file, and takes the lock without waiting.
    static InstanceLock take(const std::filesystem::path& root);

    Outcome outcome() const { return m_outcome; }
    // Why the lock could not be had, for `unavailable`.
    const std::string& reason() const { return m_reason; }

private:
    InstanceLock(Outcome outcome, UniqueFd fd, std::string reason)
        : m_outcome(outcome), m_fd(std::move(fd)), m_reason(std::move(reason)) {}

    Outcome m_outcome;
    UniqueFd m_fd;
    std::string m_reason;
};

// Tells the person who started the program that another one holds `root`:
// on the standard error stream, and in a dialog in the language of the
// stored preferences when `with_dialog` (GTK initialised). Returns when the
// dialog is closed.
void report_root_held_elsewhere(const App& app, const std::filesystem::path& root, bool with_dialog);

}  // namespace brivanta::platform
