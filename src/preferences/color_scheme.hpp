#pragma once

// Colour schemes: small JSON files in the folder color_schemes that name CSS
// custom properties and their values. Two built-in schemes are written there
// when their files are missing; after that the files belong to the user.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "common/json.hpp"

namespace brivanta::preferences {

inline constexpr std::string_view default_color_scheme_id = "oceanic";

struct ColorSchemeFile {
    std::optional<std::string> id;
    std::optional<std::string> label;
    // CSS custom property name to value, sorted by the bytes of the name.
    std::map<std::string, std::string> variables;
};

// Trims Unicode white space, lower-cases ASCII letters and accepts the result
// when it is non-empty and only of a-z, 0-9, "_" and "-".
std::optional<std::string> normalize_color_scheme_id(std::string_view text);

// "oceanic", then "sunset".
const std::vector<ColorSchemeFile>& builtin_color_schemes();

// The scheme as a JSON object: id, label (null when absent) and variables.
json::Value color_scheme_value(const ColorSchemeFile& scheme);

// Creates the folder color_schemes in the preferences folder and writes every
// built-in scheme whose name is free; gives the folder's path.
Result<std::filesystem::path> ensure_color_schemes_directory(const App& app);

// Reads and validates one scheme file; the result has id and label present
// and at least one variable.
Result<ColorSchemeFile> read_color_scheme_file(const std::filesystem::path& path);

}  // namespace brivanta::preferences
