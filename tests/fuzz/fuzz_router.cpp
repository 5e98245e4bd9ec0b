// The command router as the page reaches it: a name and a JSON argument
// text (split at the first line feed) go through the facility rules and the
// command table, with the per-user folder in a temporary folder.
#include <cstdlib>
#include <filesystem>

#include "auth/commands.hpp"
#include "auth/loopback_server.hpp"
#include "catalog_db/commands.hpp"
#include "commands/dispatcher.hpp"
#include "platform/call_router.hpp"
#include "preferences/commands.hpp"
#include "reminders/commands.hpp"
#include "support/fake_app.hpp"

namespace {

class NoFacilities final : public brivanta::platform::Facilities {
public:
    std::int64_t listen(std::string_view, std::int64_t) override { return 1; }
    void unlisten(std::string_view, std::int64_t) override {}
    std::optional<bool> notification_permission_granted() override { return false; }
    bool request_notification_permission() override { return false; }
    brivanta::Status notify(std::string_view, std::string_view) override { return {}; }
    brivanta::Status open_url(std::string_view) override { return {}; }
};

// The table as the program's entry builds it.
const brivanta::commands::CommandTable& table() {
    static const brivanta::commands::CommandTable commands = [] {
        brivanta::commands::CommandTable t;
        brivanta::catalog_db::register_catalog_commands(t);
        brivanta::catalog_db::register_snapshot_commands(t);
        brivanta::reminders::register_reminder_commands(t);
        brivanta::preferences::register_preference_commands(t);
        static brivanta::auth::CallbackServerSlot sign_in;
        brivanta::auth::register_auth_commands(t, sign_in);
        return t;
    }();
    return commands;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static std::string root =
        (std::filesystem::temp_directory_path() / ("brivanta-fuzz-" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(root);
    ::setenv("APPDATA", root.c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace brivanta;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::size_t line = text.find('\n');
    const std::string_view name = text.substr(0, line);
    const std::string_view args = line == std::string_view::npos ? std::string_view("{}") : text.substr(line + 1);
    static testing::FakeApp app(std::filesystem::path(::getenv("APPDATA")));
    static NoFacilities facilities;
    auto answer = platform::route_call(table(), name, args, app, facilities);
    if (answer.json.empty()) std::abort();  // every answer is a JSON value
    return 0;
}
