#include "preferences/preferences_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <ctime>

#include "common/file_io.hpp"
#include "common/record_reader.hpp"
#include "common/text.hpp"
#include "preferences/color_scheme.hpp"
#include "preferences/preferences_directory.hpp"

namespace brivanta::preferences {

namespace fs = std::filesystem;

PreferencesFile default_preferences() { return PreferencesFile{}; }

std::optional<std::string> normalize_language(std::string_view text) {
    std::string language = text::ascii_lower(text::trim_unicode_space(text));
    for (char& c : language)
        if (c == '-') c = '_';
    if (language == "en" || language == "en_us") return "en_us";
    if (language == "es" || language == "es_mx") return "es_mx";
    return std::nullopt;
}

std::optional<std::string> normalize_background_style(std::string_view text) {
    std::string style = text::ascii_lower(text::trim_unicode_space(text));
    if (style == "gradient" || style == "image") return style;
    return std::nullopt;
}

std::int64_t clamp_notification_frequency(std::int64_t value) { return value < 1 ? 1 : value > 4 ? 4 : value; }

namespace {

// The record being read, with the keys seen so far under either of their
// names, so that a key given together with its alias is refused.
struct InputReading {
    PreferencesInputDto dto;
    unsigned seen_aliased = 0;
};

template <auto member>
Status read_text(const json::Value& value, InputReading& reading) {
    reading.dto.*member = TRY(json::read_optional_string(value));
    return {};
}

template <auto member>
Status read_flag(const json::Value& value, InputReading& reading) {
    reading.dto.*member = TRY(json::read_optional_bool(value));
    return {};
}

Status read_frequency(const json::Value& value, InputReading& reading) {
    reading.dto.notification_frequency_per_day = TRY(json::read_optional_i64(value));
    return {};
}

// The keys that have a snake_case alias, by their bit in seen_aliased.
constexpr std::array<std::string_view, 3> aliased_keys{"colorScheme", "backgroundStyle", "backgroundImagePath"};

template <auto member, unsigned slot>
Status read_aliased_text(const json::Value& value, InputReading& reading) {
    if (reading.seen_aliased & (1u << slot)) return fail("duplicate field `" + std::string(aliased_keys[slot]) + "`");
    reading.seen_aliased |= 1u << slot;
    return read_text<member>(value, reading);
}

using Dto = PreferencesInputDto;

// Object form: every key optional, aliases beside their keys.
constexpr std::array<json::Field<InputReading>, 11> input_keys{{
    {"language", read_text<&Dto::language>, false},
    {"colorScheme", read_aliased_text<&Dto::color_scheme, 0>, false},
    {"color_scheme", read_aliased_text<&Dto::color_scheme, 0>, false},
    {"notificationsEnabled", read_flag<&Dto::notifications_enabled>, false},
    {"notificationFrequencyPerDay", read_frequency, false},
    {"systemNotificationsEnabled", read_flag<&Dto::system_notifications_enabled>, false},
    {"backgroundStyle", read_aliased_text<&Dto::background_style, 1>, false},
    {"background_style", read_aliased_text<&Dto::background_style, 1>, false},
    {"backgroundImagePath", read_aliased_text<&Dto::background_image_path, 2>, false},
    {"background_image_path", read_aliased_text<&Dto::background_image_path, 2>, false},
    {"glassEffectsEnabled", read_flag<&Dto::glass_effects_enabled>, false},
}};

// Array form: all eight positions required, null for an absent value.
constexpr std::array<json::Field<InputReading>, 8> input_positions{{
    {"language", read_text<&Dto::language>},
    {"colorScheme", read_text<&Dto::color_scheme>},
    {"notificationsEnabled", read_flag<&Dto::notifications_enabled>},
    {"notificationFrequencyPerDay", read_frequency},
    {"systemNotificationsEnabled", read_flag<&Dto::system_notifications_enabled>},
    {"backgroundStyle", read_text<&Dto::background_style>},
    {"backgroundImagePath", read_text<&Dto::background_image_path>},
    {"glassEffectsEnabled", read_flag<&Dto::glass_effects_enabled>},
}};

constexpr std::string_view input_record_name = "PreferencesInputDto";

}  // namespace

Result<PreferencesInputDto> read_preferences_input(const json::Value& value) {
    InputReading reading = value.is_array() ? TRY(json::read_record(value, input_record_name, input_positions))
                                            : TRY(json::read_record(value, input_record_name, input_keys));
    return reading.dto;
}

json::Value preferences_value(const PreferencesFile& p) {
    return json::Object{
        {"language", p.language},
        {"colorScheme", p.color_scheme},
        {"notificationsEnabled", p.notifications_enabled},
        {"notificationFrequencyPerDay", p.notification_frequency_per_day},
        {"systemNotificationsEnabled", p.system_notifications_enabled},
        {"backgroundStyle", p.background_style},
        {"backgroundImagePath", p.background_image_path},
        {"glassEffectsEnabled", p.glass_effects_enabled},
    };
}

Result<PreferencesFilePaths> preferences_file_paths(const App& app) {
    fs::path folder = TRY(resolve_preferences_directory(app));
    return PreferencesFilePaths{folder / "preferences.json", folder / "preferences.json.tmp",
                                folder / "preferences.json.bak"};
}

Status recover_preferences_backup(const fs::path& json, const fs::path& bak) {
    if (files::exists(json) || !files::exists(bak)) return {};
    std::error_code error;
    fs::rename(bak, json, error);
    if (error) return fail("cannot recover backup preferences: " + error.message());
    return {};
}

namespace {

// A stored value replaces the default only when its normaliser accepts it.
void take_stored_values(PreferencesFile& p, const PreferencesInputDto& stored) {
    if (stored.language)
        if (auto language = normalize_language(*stored.language)) p.language = *language;
    if (stored.color_scheme)
        if (auto id = normalize_color_scheme_id(*stored.color_scheme)) p.color_scheme = *id;
    if (stored.notifications_enabled) p.notifications_enabled = *stored.notifications_enabled;
    if (stored.notification_frequency_per_day)
        p.notification_frequency_per_day = clamp_notification_frequency(*stored.notification_frequency_per_day);
    if (stored.system_notifications_enabled) p.system_notifications_enabled = *stored.system_notifications_enabled;
    if (stored.background_style)
        if (auto style = normalize_background_style(*stored.background_style)) p.background_style = *style;
    if (stored.background_image_path)
        p.background_image_path = std::string(text::trim_unicode_space(*stored.background_image_path));
    if (stored.glass_effects_enabled) p.glass_effects_enabled = *stored.glass_effects_enabled;
}

}  // namespace

Result<PreferencesFile> merge_preferences_input(PreferencesFile p, const PreferencesInputDto& given) {
    if (given.language) {
        auto language = normalize_language(*given.language);
        if (!language) return fail("unsupported language: " + *given.language);
        p.language = *language;
    }
    if (given.color_scheme) {
        auto id = normalize_color_scheme_id(*given.color_scheme);
        if (!id) return fail("unsupported color scheme id: " + *given.color_scheme);
        p.color_scheme = *id;
    }
    if (given.notifications_enabled) p.notifications_enabled = *given.notifications_enabled;
    if (given.notification_frequency_per_day)
        p.notification_frequency_per_day = clamp_notification_frequency(*given.notification_frequency_per_day);
    if (given.system_notifications_enabled) p.system_notifications_enabled = *given.system_notifications_enabled;
    if (given.background_style) {
        auto style = normalize_background_style(*given.background_style);
        if (!style) return fail("unsupported background style: " + *given.background_style);
        p.background_style = *style;
    }
    if (given.background_image_path)
        p.background_image_path = std::string(text::trim_unicode_space(*given.background_image_path));
    if (given.glass_effects_enabled) p.glass_effects_enabled = *given.glass_effects_enabled;
    return p;
}

namespace {

Result<PreferencesInputDto> read_stored_file(const fs::path& path) {
    std::string text = TRY(files::read_file(path));
    if (!text::is_valid_utf8(text)) return fail("not valid UTF-8");
    json::Value value = TRY(json::parse(text));
    return read_preferences_input(value);
}

}  // namespace

PreferencesFile load_preferences(const App& app) {
    PreferencesFile preferences = default_preferences();
    auto paths = preferences_file_paths(app);
    if (!paths) return preferences;
    if (!recover_preferences_backup(paths->json, paths->bak)) return preferences;
    auto stored = read_stored_file(paths->json);
    if (!stored) return preferences;
    take_stored_values(preferences, *stored);
    // The scheme files are offered to the user for editing once preferences
    // exist; failing to write them changes nothing here.
    (void)ensure_color_schemes_directory(app);
    return preferences;
}

namespace {

// An unreadable preferences.json is replaced by the next save with defaults
// and the new values; the user's file is first kept beside it under a dated
// name, so that the language or wallpaper it held can still be recovered by
// hand. A hard link costs nothing and outlives the renames of the save.
void keep_unreadable_file(const fs::path& json) {
    if (!files::exists(json) || read_stored_file(json)) return;
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    fs::path copy = json;
    copy += std::string(".unreadable-") + stamp;
    if (files::exists(copy)) return;
    if (::link(json.c_str(), copy.c_str()) == 0) return;
    std::error_code ignored;
    fs::copy_file(json, copy, ignored);
}

Status rename_replacing(const fs::path& from, const fs::path& to) {
    std::error_code error;
    fs::rename(from, to, error);
    if (error) return fail(error.message());
    return {};
}

void remove_quietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

}  // namespace

Status store_preferences_file(const App& app, const PreferencesFile& preferences, const StoreProbe& probe) {
    // Runs the probe before a step; its error stands for the step's own.
    auto step = [&](StoreStep s, auto&& operation) -> Status {
        if (probe) TRY(probe(s));
        return operation();
    };

    PreferencesFilePaths paths = TRY(preferences_file_paths(app));
    TRY(recover_preferences_backup(paths.json, paths.bak));
    // Our writer cannot fail, so "cannot serialize preferences" never occurs.
    const std::string content = json::write_pretty(preferences_value(preferences));
    const fs::path folder = paths.json.parent_path();

    TRY_WITH(step(StoreStep::CreateFolder, [&] { return files::create_directories(folder); }),
             "cannot create preferences dir: ");

    // The new content must be on the disk before the current file is moved
    // aside, or a power loss could leave an empty preferences.json.
    auto written = files::write_synced_file(paths.tmp, content, 0666, [&](files::WriteStep s) -> Status {
        if (!probe) return {};
        switch (s) {
        case files::WriteStep::create: return probe(StoreStep::CreateTemp);
        case files::WriteStep::write: return probe(StoreStep::WriteTemp);
        case files::WriteStep::sync: return probe(StoreStep::SyncTemp);
        default: return probe(StoreStep::CloseTemp);
        }
    });
    if (!written) {
        switch (written.error().kind()) {
        case ErrorKind::file_create_failed:
            return fail(written.error().prefixed("cannot create temp preferences file: "));
        case ErrorKind::file_sync_failed: return fail(written.error().prefixed("cannot sync temp preferences file: "));
        default: return fail(written.error().prefixed("cannot write temp preferences file: "));
        }
    }

    keep_unreadable_file(paths.json);
    if (files::exists(paths.json)) {
        if (files::exists(paths.bak))
            (void)step(StoreStep::RemoveStaleBackup, [&]() -> Status {
                remove_quietly(paths.bak);
                return {};
            });
        TRY_WITH(step(StoreStep::StageBackup, [&] { return rename_replacing(paths.json, paths.bak); }),
                 "cannot stage backup preferences file: ");
    }

    if (auto finalized = step(StoreStep::Finalize, [&] { return rename_replacing(paths.tmp, paths.json); });
        !finalized) {
        if (files::exists(paths.bak)) (void)rename_replacing(paths.bak, paths.json);
        remove_quietly(paths.tmp);
        return fail(std::move(finalized).error().prefixed("cannot finalize preferences file: "));
    }

    // The backup may go only once the renames are on the disk; until then it
    // is the one durable copy. When the folder cannot be flushed the backup
    // stays, the new file is in place and the next save removes the backup.
    if (!step(StoreStep::SyncFolder, [&] { return files::sync_folder(folder); })) return {};
    if (files::exists(paths.bak))
        (void)step(StoreStep::RemoveBackup, [&]() -> Status {
            remove_quietly(paths.bak);
            return {};
        });
    return {};
}

}  // namespace brivanta::preferences
