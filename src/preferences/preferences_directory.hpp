#pragma once

// The preferences folder: the per-user root that holds preferences.json, the
// colour schemes and the wallpaper gallery.

#include <filesystem>

#include "app/app.hpp"

namespace brivanta::preferences {

inline constexpr std::string_view unresolved_directory_error = "cannot resolve writable app preferences directory";

// The folder's path; creates nothing.
Result<std::filesystem::path> resolve_preferences_directory(const App& app);

// The folder's path after creating it with all missing parents.
Result<std::filesystem::path> ensure_preferences_directory(const App& app);

}  // namespace brivanta::preferences
