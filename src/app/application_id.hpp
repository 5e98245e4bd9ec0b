#pragma once

// The application id the program claims on the session bus. One program runs
// per per-user root, while programs on other roots (the tests' temporary
// folders, an APPDATA pointed elsewhere) run beside it: the usual root keeps
// the identifier itself, any other root adds a short digest of its real path.

#include <filesystem>
#include <string>

namespace brivanta {

std::string application_id_for_root(const std::filesystem::path& root, const std::filesystem::path& usual_root);

}  // namespace brivanta
