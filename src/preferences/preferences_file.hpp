#pragma once

// preferences.json: the eight user preferences, their normalisers, the loader
// that never fails and the crash-safe save through a temporary file and a
// backup.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "common/json.hpp"

namespace brivanta::preferences {

struct PreferencesFile {
    std::string language = "en_us";
    std::string color_scheme = "oceanic";
    bool notifications_enabled = true;
    std::int64_t notification_frequency_per_day = 2;
    bool system_notifications_enabled = true;
    std::string background_style = "gradient";
    std::string background_image_path;
    bool glass_effects_enabled = true;

    bool operator==(const PreferencesFile&) const = default;
};

// The same eight keys, each optional: the argument of save_preferences and
// also what a stored file contributes before its values are normalised.
struct PreferencesInputDto {
    std::optional<std::string> language;
    std::optional<std::string> color_scheme;
    std::optional<bool> notifications_enabled;
    std::optional<std::int64_t> notification_frequency_per_day;
    std::optional<bool> system_notifications_enabled;
    std::optional<std::string> background_style;
    std::optional<std::string> background_image_path;
    std::optional<bool> glass_effects_enabled;
};

PreferencesFile default_preferences();

// "en"/"en_us" give "en_us", "es"/"es_mx" give "es_mx" after trimming,
// lower-casing and reading "-" as "_"; anything else gives none.
std::optional<std::string> normalize_language(std::string_view text);
// "gradient" or "image" after trimming and lower-casing; otherwise none.
std::optional<std::string> normalize_background_style(std::string_view text);
// Within 1 to 4; smaller values give 1 and larger ones 4.
std::int64_t clamp_notification_frequency(std::int64_t value);

// Reads the record from an object (keys, with the snake_case aliases
// color_scheme, background_style and background_image_path) or from an array
// of exactly eight values; null means absent.
Result<PreferencesInputDto> read_preferences_input(const json::Value& value);

// Applies the given keys to `preferences` in declared order. A language,
// scheme id or background style that its normaliser refuses ends the merge
// with "unsupported ...: {value}", the value quoted as it was given.
Result<PreferencesFile> merge_preferences_input(PreferencesFile preferences, const PreferencesInputDto& input);

// The record as a JSON object, keys in declared order.
json::Value preferences_value(const PreferencesFile& preferences);

struct PreferencesFilePaths {
    std::filesystem::path json;
    std::filesystem::path tmp;
    std::filesystem::path bak;
};

Result<PreferencesFilePaths> preferences_file_paths(const App& app);

// Puts preferences.json.bak back as preferences.json when only the backup
// exists.
Status recover_preferences_backup(const std::filesystem::path& json, const std::filesystem::path& bak);

// The stored preferences, or the defaults for whatever cannot be read.
PreferencesFile load_preferences(const App& app);

// The steps of a save, in order. A test probe sees each one before it runs
// and may make it fail (or stop the process there) to show that every
// interruption leaves readable preferences.
enum class StoreStep {
    CreateFolder,
    CreateTemp,
    WriteTemp,
    SyncTemp,
    CloseTemp,
    RemoveStaleBackup,
    StageBackup,
    Finalize,
    SyncFolder,
    RemoveBackup,
};
// Returns an error text to make the step fail with that cause.
using StoreProbe = std::function<Status(StoreStep)>;

// Writes `preferences` as the new preferences.json.
Status store_preferences_file(const App& app, const PreferencesFile& preferences, const StoreProbe& probe = {});

}  // namespace brivanta::preferences
