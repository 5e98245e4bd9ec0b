/*
 * Prefers the environment's folder and asks the application's resolver only when that variable is
 * absent, taking the first answer.
 */
#include "app/user_root.hpp"

#include <cstdlib>

#include "app/config.hpp"

namespace brivanta {

Result<std::filesystem::path> resolve_user_root(const App& app, std::string_view unresolved_error) {
    if (const char* appdata = std::getenv("APPDATA")) return std::filesystem::path(appdata) / config::product_name;

    for (auto ask : {&App::app_config_dir, &App::app_data_dir, &App::app_local_data_dir}) {
        auto folder = (app.*ask)();
        if (!folder) continue;
        std::filesystem::path parent = folder->parent_path();
        // A folder without a distinct parent, such as "/", is returned itself, without the product
        // name.
        if (parent.empty() || parent == *folder) return *folder;
        return parent / config::product_name;
    }
    return fail(std::string(unresolved_error));
}

}  // namespace brivanta
