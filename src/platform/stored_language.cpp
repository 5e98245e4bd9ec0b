/*
 * Takes the language from the first preferences file that can be read, the main JSON before its
 * backup, and answers false when none is found there.
 */
#include "platform/stored_language.hpp"

#include "common/file_io.hpp"
#include "common/json.hpp"
#include "preferences/preferences_file.hpp"

namespace brivanta::platform {

bool prefers_spanish(const App& app) {
    auto paths = preferences::preferences_file_paths(app);
    if (!paths) return false;
    for (const std::filesystem::path& file : {paths->json, paths->bak}) {
        auto text = files::read_file(file);
        if (!text) continue;
        auto value = json::parse(*text);
        // Text that reads but does not parse settles the answer; only a failed read moves on to
        // the backup.
        if (!value) return false;
        auto stored = preferences::read_preferences_input(*value);
        if (!stored || !stored->language) return false;
        return preferences::normalize_language(*stored->language) == "es_mx";
    }
    return false;
}

}  // namespace brivanta::platform
