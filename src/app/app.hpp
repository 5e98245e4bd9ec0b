#pragma once

// The running application as the back end sees it: events, back-end
// listeners, the per-user folder resolver and the URL opener. The desktop
// window implements it; tests use a fake. It outlives every command call and may be used from any thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace brivanta {

class App {
public:
    virtual ~App() = default;

    // Delivers an event to every listener, the page's and the back end's.
    // The payload is JSON text. The name has already been checked.
    virtual Status emit_raw(std::string_view event, std::string payload_json) = 0;

    // Subscribes a back-end listener. In the desktop program it runs on the
    // disk queue, between command calls, so it never overlaps a body.
    using Listener = std::function<void(std::string_view payload_json)>;
    virtual void listen(std::string_view event, Listener listener) = 0;

    // Per-user folders of the application (they carry the identifier); these
    // compute paths and create nothing.
    virtual Result<std::filesystem::path> app_config_dir() const = 0;
    virtual Result<std::filesystem::path> app_data_dir() const = 0;
    virtual Result<std::filesystem::path> app_local_data_dir() const = 0;

    // Opens a URL with the system's default handler (system browser).
    virtual Status open_url(std::string_view url) = 0;
    // Shows a folder in the system's file manager.
    virtual Status open_folder(const std::filesystem::path& folder) = 0;

    // The version text of the application configuration, "0.1.0".
    virtual std::string version() const = 0;
};

}  // namespace brivanta
