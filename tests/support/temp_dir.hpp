#pragma once

// A fresh folder under the system temporary folder, removed with everything in
// it when the test ends, and a guard that sets or unsets an environment
// variable for the length of a test.

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <random>
#include <string>

namespace brivanta::testing {

class TempDir {
public:
    TempDir() {
        std::random_device random;
        auto base = std::filesystem::temp_directory_path();
        do {
            m_path = base / ("brivanta-test-" + std::to_string(random()) + std::to_string(random()));
        } while (std::filesystem::exists(m_path));
        std::filesystem::create_directories(m_path);
    }
    // In a child process that runs part of a test (support/child_process.hpp):
    // the test's own folder, which the test hands down in `variable` and
    // removes itself. Elsewhere a fresh folder, as above.
    struct FromParent {
        const char* variable;
    };
    explicit TempDir(FromParent parent) : TempDir(adopted(parent.variable)) {}
    ~TempDir() {
        if (!m_owned) return;
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }

private:
    struct Adopted {
        std::optional<std::filesystem::path> path;
    };
    static Adopted adopted(const char* variable) {
        const char* path = getenv(variable);
        if (path && *path) return {path};
        return {};
    }
    explicit TempDir(Adopted adopted) {
        if (!adopted.path) {
            TempDir fresh;
            m_path = fresh.m_path;
            fresh.m_owned = false;
            return;
        }
        m_path = *adopted.path;
        m_owned = false;
    }

    std::filesystem::path m_path;
    bool m_owned = true;
};

// Sets `name` to `value` (or unsets it for nullopt) and restores it afterwards.
class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value) : m_name(std::move(name)) {
        if (const char* current = getenv(m_name.c_str())) m_previous = current;
        if (value)
            setenv(m_name.c_str(), value->c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }
    ~ScopedEnv() {
        if (m_previous)
            setenv(m_name.c_str(), m_previous->c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_previous;
};

}  // namespace brivanta::testing
