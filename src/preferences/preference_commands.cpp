#include "common/file_io.hpp"
#include "common/text.hpp"
#include "preferences/color_scheme.hpp"
#include "preferences/commands.hpp"
#include "preferences/preferences_directory.hpp"
#include "preferences/preferences_file.hpp"

namespace brivanta::preferences {

namespace fs = std::filesystem;

Reply load_preferences_command(CommandCall& call) {
    return commands::reply_value(preferences_value(load_preferences(call.app())));
}

Reply save_preferences_command(CommandCall& call) {
    PreferencesInputDto input = TRY(call.record<PreferencesInputDto>("input", read_preferences_input));
    PreferencesFile merged = TRY(merge_preferences_input(load_preferences(call.app()), input));
    TRY(store_preferences_file(call.app(), merged));
    return commands::reply_null();
}

namespace {

// The preferred scheme's file, else oceanic.json, else the built-in oceanic
// scheme. A failure to make the folder or its built-in files does not stop
// the answer: whatever files exist are still tried, and the built-in scheme
// serves when none can be read.
Result<ColorSchemeFile> preferred_color_scheme(const App& app) {
    PreferencesFile preferences = load_preferences(app);
    std::string id = normalize_color_scheme_id(preferences.color_scheme).value_or(std::string(default_color_scheme_id));

    std::optional<fs::path> folder;
    if (auto ensured = ensure_color_schemes_directory(app))
        folder = *ensured;
    else if (auto root = resolve_preferences_directory(app))
        folder = *root / "color_schemes";

    if (folder) {
        for (const std::string& candidate : {id, std::string(default_color_scheme_id)}) {
            fs::path file = *folder / (candidate + ".json");
            if (!files::exists(file)) continue;
            // A broken file is passed over; the next candidate serves.
            if (auto scheme = read_color_scheme_file(file)) return scheme;
        }
    }
    for (const ColorSchemeFile& scheme : builtin_color_schemes())
        if (scheme.id == default_color_scheme_id) return scheme;
    return fail("cannot resolve default color scheme");
}

// The folder after making sure of it and of the colour-scheme files.
Result<fs::path> prepared_preferences_directory(const App& app) {
    fs::path folder = TRY(ensure_preferences_directory(app));
    TRY(ensure_color_schemes_directory(app));
    return folder;
}

}  // namespace

Reply load_color_scheme_command(CommandCall& call) {
    return commands::reply_value(color_scheme_value(TRY(preferred_color_scheme(call.app()))));
}

Reply get_preferences_directory_command(CommandCall& call) {
    fs::path folder = TRY(prepared_preferences_directory(call.app()));
    return commands::reply_text(text::lossy_utf8(folder.string()));
}

Reply open_preferences_directory_command(CommandCall& call) {
    fs::path folder = TRY(prepared_preferences_directory(call.app()));
    // The platform shows the folder through GIO's default handler for it; no
    // shell sees the path. A folder URI needs an absolute path, and APPDATA
    // may hold a relative one.
    std::error_code ignored;
    fs::path absolute = fs::absolute(folder, ignored);
    TRY_WITH(call.app().open_folder(absolute.empty() ? folder : absolute), "cannot open preferences directory: ");
    return commands::reply_null();
}

}  // namespace brivanta::preferences
