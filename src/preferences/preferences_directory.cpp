/*
 * Resolves the per-user root with this folder's own error text; the ensuring variant creates the
 * folder only after that succeeds, so a failed resolution leaves the disk untouched.
 */
#include "preferences/preferences_directory.hpp"

#include "app/user_root.hpp"
#include "common/file_io.hpp"

namespace brivanta::preferences {

Result<std::filesystem::path> resolve_preferences_directory(const App& app) {
    return resolve_user_root(app, unresolved_directory_error);
}

Result<std::filesystem::path> ensure_preferences_directory(const App& app) {
    std::filesystem::path folder = TRY(resolve_preferences_directory(app));
    TRY_WITH(files::create_directories(folder), "cannot create preferences directory: ");
    return folder;
}

}  // namespace brivanta::preferences
