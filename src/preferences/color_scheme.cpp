/*
 * Normalises scheme ids, writes the built-in schemes out as JSON files and reads scheme files
 * back. Id and file name are tied together: writing builds the name from the id, and reading falls
 * back on the name's stem when the file gives no usable id. Reading goes from bytes through the
 * UTF-8 check and the JSON parser to a StoredScheme, and settles id and label only then, so
 * callers never see a half-filled scheme.
 */
#include "preferences/color_scheme.hpp"

#include <array>

#include "common/file_io.hpp"
#include "common/record_reader.hpp"
#include "common/text.hpp"
#include "preferences/preferences_directory.hpp"

namespace brivanta::preferences {

namespace fs = std::filesystem;

std::optional<std::string> normalize_color_scheme_id(std::string_view text) {
    std::string_view trimmed = text::trim_unicode_space(text);
    if (trimmed.empty()) return std::nullopt;
    std::string id = text::ascii_lower(trimmed);
    for (char c : id) {
        // Neither a dot nor a slash passes, so an accepted id followed by ".json" names a file
        // directly inside its folder. " Sunset " gives "sunset", while "my scheme" gives nothing
        // because of its inner space.
        bool allowed = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!allowed) return std::nullopt;
    }
    return id;
}

const std::vector<ColorSchemeFile>& builtin_color_schemes() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<ColorSchemeFile> schemes{
        {"oceanic",
         "Oceanic",
         {{"--bv-accent", "168 85 247"},
          {"--bv-bg", "#070a12"},
          {"--bv-glass", "rgba(255, 255, 255, 0.04)"},
          {"--bv-primary", "56 189 248"},
          {"--bv-primary-deep", "2 132 199"},
          {"--bv-surface", "rgba(12, 15, 20, 0.86)"}}},
        {"sunset",
         "Sunset",
         {{"--bv-accent", "244 63 94"},
          {"--bv-bg", "#120a0a"},
          {"--bv-glass", "rgba(255, 255, 255, 0.05)"},
          {"--bv-primary", "251 146 60"},
          {"--bv-primary-deep", "234 88 12"},
          {"--bv-surface", "rgba(24, 14, 14, 0.86)"}}},
    };
    return schemes;
}

json::Value color_scheme_value(const ColorSchemeFile& scheme) {
    auto optional_text = [](const std::optional<std::string>& text) {
        return text ? json::Value(*text) : json::Value();
    };
    json::Object variables;
    for (const auto& [name, value] : scheme.variables) variables.emplace_back(name, value);
    return json::Object{
        {"id", optional_text(scheme.id)}, {"label", optional_text(scheme.label)}, {"variables", std::move(variables)}};
}

Result<fs::path> ensure_color_schemes_directory(const App& app) {
    fs::path folder = TRY(resolve_preferences_directory(app)) / "color_schemes";
    TRY_WITH(files::create_directories(folder), "cannot create color schemes dir: ");
    for (const ColorSchemeFile& scheme : builtin_color_schemes()) {
        // The dereference needs an id in every built-in scheme; "oceanic" gives oceanic.json.
        fs::path file = folder / (*scheme.id + ".json");
        // Whatever exists under the name is the user's; it is never compared
        // with the built-in nor replaced.
        if (files::exists(file)) continue;
        // A failed write ends the loop; files written before it stay, and the next call goes on
        // with the names still free.
        TRY_WITH(files::write_file(file, json::write_pretty(color_scheme_value(scheme))),
                 "cannot write default color scheme: ");
    }
    return folder;
}

namespace {

// The file as read, before the id and label are settled.
struct StoredScheme {
    std::optional<std::string> id;
    std::optional<std::string> label;
    std::map<std::string, std::string> variables;
};

// The first value that read_string refuses ends the read, so one bad entry rejects the whole file
// instead of being skipped.
Status read_variables(const json::Value& value, StoredScheme& scheme) {
    if (!value.is_object()) return fail(json::invalid_type(value, "a map"));
    // A name given twice inside the map keeps its later value.
    for (const auto& [name, text] : value.as_object()) scheme.variables[name] = TRY(json::read_string(text));
    return {};
}

// In the object form every key may be absent: read_color_scheme_file fills in a missing id or
// label, but refuses a file whose map stays empty.
constexpr std::array<json::Field<StoredScheme>, 3> scheme_fields{{
    {"id",
     [](const json::Value& v, StoredScheme& s) -> Status {
         s.id = TRY(json::read_optional_string(v));
         return {};
     },
     false},
    {"label",
     [](const json::Value& v, StoredScheme& s) -> Status {
         s.label = TRY(json::read_optional_string(v));
         return {};
     },
     false},
    {"variables", read_variables, false},
}};

// The array form needs its first two elements; the map may be left out.
constexpr std::array<json::Field<StoredScheme>, 3> scheme_positions{{
    {"id", scheme_fields[0].read, true},
    {"label", scheme_fields[1].read, true},
    {"variables", read_variables, false},
}};

Result<StoredScheme> parse_scheme(std::string_view text) {
    json::Value value = TRY(json::parse(text));
    // An array is matched by position, as in ["dusk", "Dusk", {...}]; every other value goes to
    // the keyed table.
    if (value.is_array()) return json::read_record(value, "ColorSchemeFile", scheme_positions);
    return json::read_record(value, "ColorSchemeFile", scheme_fields);
}

}  // namespace

Result<ColorSchemeFile> read_color_scheme_file(const fs::path& path) {
    std::string text = TRY_WITH(files::read_file(path), "cannot read color scheme file: ");
    if (!text::is_valid_utf8(text)) return fail("cannot read color scheme file: stream did not contain valid UTF-8");
    StoredScheme stored = TRY_WITH(parse_scheme(text), "cannot parse color scheme json: ");
    if (stored.variables.empty()) return fail("color scheme has no variables");

    std::optional<std::string> id;
    // An id that fails normalising counts as absent: "My Scheme!" inside dusk.json gives the id
    // "dusk".
    if (stored.id) id = normalize_color_scheme_id(*stored.id);
    if (!id) {
        std::string stem = path.stem().string();
        // A Linux file name may hold bytes that are not UTF-8; such a stem is not tried, and
        // without an id the file is refused.
        if (text::is_valid_utf8(stem)) id = normalize_color_scheme_id(stem);
    }
    if (!id) return fail("invalid color scheme id");

    // Only an absent label takes the id; an empty one is kept. The id is copied here, before the
    // return moves it away.
    std::string label = stored.label ? *stored.label : *id;
    return ColorSchemeFile{std::move(id), std::move(label), std::move(stored.variables)};
}

}  // namespace brivanta::preferences
