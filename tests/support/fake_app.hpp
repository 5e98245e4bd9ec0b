#pragma once

// A small stand-in for the running application in tests: it records emitted
// events and opened URLs and folders, answers the per-user folders from fields
// a test may change, and runs back-end listeners synchronously.

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/app.hpp"
#include "app/config.hpp"

namespace brivanta::testing {

class FakeApp : public App {
public:
    struct Event {
        std::string name;
        std::string payload_json;
    };

    FakeApp() = default;
    // A fake whose per-user folders all lie under `root` (each with the
    // application identifier, as the desktop's resolver gives them).
    explicit FakeApp(const std::filesystem::path& root)
        : config_dir(root / "config" / config::identifier), data_dir(root / "data" / config::identifier),
          local_data_dir(root / "local" / config::identifier) {}

    Status emit_raw(std::string_view event, std::string payload_json) override {
        events.push_back({std::string(event), payload_json});
        auto found = listeners.equal_range(std::string(event));
        for (auto it = found.first; it != found.second; ++it) it->second(payload_json);
        return {};
    }

    void listen(std::string_view event, Listener listener) override {
        listeners.emplace(std::string(event), std::move(listener));
    }

    Result<std::filesystem::path> app_config_dir() const override { return answer(config_dir); }
    Result<std::filesystem::path> app_data_dir() const override { return answer(data_dir); }
    Result<std::filesystem::path> app_local_data_dir() const override { return answer(local_data_dir); }

    Status open_url(std::string_view url) override {
        if (!open_error.empty()) return fail(open_error);
        opened_urls.emplace_back(url);
        return {};
    }

    Status open_folder(const std::filesystem::path& folder) override {
        if (!open_error.empty()) return fail(open_error);
        opened_folders.push_back(folder);
        return {};
    }

    std::string version() const override { return std::string(config::version); }

    // An empty path makes the resolver answer "no such folder".
    std::filesystem::path config_dir;
    std::filesystem::path data_dir;
    std::filesystem::path local_data_dir;
    // When not empty, open_url and open_folder fail with this text.
    std::string open_error;

    std::vector<Event> events;
    std::vector<std::string> opened_urls;
    std::vector<std::filesystem::path> opened_folders;
    std::multimap<std::string, Listener> listeners;

private:
    static Result<std::filesystem::path> answer(const std::filesystem::path& folder) {
        if (folder.empty()) return fail("unknown path");
        return folder;
    }
};

}  // namespace brivanta::testing
