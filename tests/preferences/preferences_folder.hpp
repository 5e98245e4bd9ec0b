#pragma once

// A fixture with a fresh preferences folder: APPDATA points at a temporary
// root for the duration of a test, so the preferences folder is root/brivanta.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "../support/fake_app.hpp"
#include "../support/temp_dir.hpp"
#include "commands/dispatcher.hpp"
#include "preferences/commands.hpp"
#include "support/command_table.hpp"

namespace brivanta::testing {

class PreferencesFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = temp_root.path();
        folder = root / "brivanta";
        app = std::make_unique<FakeApp>(root);
        appdata.emplace("APPDATA", root.string());
    }

    void TearDown() override { appdata.reset(); }

    // No folder can be found: APPDATA unset and the resolver answers nothing.
    void make_unresolvable() {
        ::unsetenv("APPDATA");
        app->config_dir.clear();
        app->data_dir.clear();
        app->local_data_dir.clear();
    }

    void write(const std::filesystem::path& name, std::string_view content) {
        std::filesystem::path path = folder / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }

    std::string read(const std::filesystem::path& name) const {
        std::ifstream in(folder / name, std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        return buffer.str();
    }

    // The names in a folder under the preferences folder, sorted.
    std::vector<std::string> names(const std::filesystem::path& sub = {}) const {
        std::vector<std::string> out;
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(folder / sub, ignored))
            out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    // Runs a command through the dispatcher as the page would.
    commands::Answer call(std::string_view name, std::string_view args_json = "{}") {
        auto answer = commands::dispatch_command(commands, name, args_json, *app);
        EXPECT_TRUE(answer) << name << " is not in the command table";
        return answer ? *answer : commands::Answer{false, ""};
    }

    commands::CommandTable commands = command_table({preferences::register_preference_commands});
    TempDir temp_root;
    std::filesystem::path root;
    std::filesystem::path folder;
    std::unique_ptr<FakeApp> app;
    std::optional<ScopedEnv> appdata;
};

// The message inside a command error text: what stands between
// "{name} failed: " and the blank line before the stack trace.
inline std::string rejection_message(const commands::Answer& answer, std::string_view name) {
    auto text = json::parse(answer.json);
    if (answer.ok || !text || !text->is_string()) return "<not a rejection: " + answer.json + ">";
    const std::string& whole = text->as_string();
    std::string prefix = std::string(name) + " failed: ";
    if (whole.rfind(prefix, 0) != 0) return "<no command prefix: " + whole + ">";
    auto end = whole.find("\n\nStack backtrace:\n");
    if (end == std::string::npos) return "<no stack trace: " + whole + ">";
    return whole.substr(prefix.size(), end - prefix.size());
}

}  // namespace brivanta::testing
