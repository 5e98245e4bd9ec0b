#pragma once

// The per-user root folder that holds the catalog database, its pictures, the
// preferences and the wallpaper gallery: APPDATA joined with "brivanta" when
// APPDATA is set (even empty), else the parent of the first per-user folder
// the resolver answers (configuration, data, local data) joined with
// "brivanta". Creates nothing.

#include <filesystem>
#include <string_view>

#include "app/app.hpp"

namespace brivanta {

// `unresolved_error` is the caller's own text for "no folder could be found".
Result<std::filesystem::path> resolve_user_root(const App& app, std::string_view unresolved_error);

}  // namespace brivanta
