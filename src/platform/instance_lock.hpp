#pragma once

// One program per per-user root beyond the session bus: an exclusive lock
// (flock) on "instance.lock" in the root, held for the program's life and
// released by the kernel when the process ends, however it ends. The bus
// hand-off reaches only a program of the same session; the lock also stops
// a start from another login, over ssh, under dbus-run-session or with
// another HOME on the same APPDATA.
//
// The lock file is opened only as the regular file it names, never through a
// link: two programs following a link (or a link to nothing) could each lock
// a different file, or none, and both write the catalog. A folder that takes
// writes runs only under the lock; only a folder that takes no writes at all
// runs without it, as nothing there can be overwritten.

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
        unavailable,     // the folder takes no writes and has no lock file
        refused,         // the lock cannot be had in a folder that takes writes
    };

    // What is wrong with the lock file, for `refused`.
    enum class Problem { none, symbolic_link, folder, not_a_file, os_error };

    // Creates the root (the one thing a start creates before the page
    // loads) and the lock file, and takes the lock without waiting.
    static InstanceLock take(const std::filesystem::path& root);

    Outcome outcome() const { return m_outcome; }
    // Why the lock could not be had, for `unavailable` and `refused`: the
    // file's path and the reason in English.
    const std::string& reason() const { return m_reason; }
    Problem problem() const { return m_problem; }
    const std::filesystem::path& file() const { return m_file; }

private:
    InstanceLock(Outcome outcome, UniqueFd fd, std::string reason, Problem problem = Problem::none,
                 std::filesystem::path file = {})
        : m_outcome(outcome), m_fd(std::move(fd)), m_reason(std::move(reason)), m_problem(problem),
          m_file(std::move(file)) {}

    Outcome m_outcome;
    UniqueFd m_fd;
    std::string m_reason;
    Problem m_problem;
    std::filesystem::path m_file;
};

// Tells the person who started the program that another one holds `root`:
// on the standard error stream, and in a dialog in the language of the
// stored preferences when `with_dialog` (GTK initialised). Returns when the
// dialog is closed.
void report_root_held_elsewhere(const App& app, const std::filesystem::path& root, bool with_dialog);

// The same for a lock that cannot be had (`lock` is `refused`).
void report_root_lock_refused(const App& app, const std::filesystem::path& root, const InstanceLock& lock,
                              bool with_dialog);

}  // namespace brivanta::platform
