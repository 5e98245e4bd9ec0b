/*
 * Binds the command names to their handler functions in the command table passed in. The entries
 * share Rejection::with_trace and differ in access: those that save, store or delete are declared
 * Access::writes, while the loading, listing and folder commands are Access::reads. A new command
 * needs its handler declared in commands.hpp and an entry here, with the access kind chosen by
 * whether it changes stored data.
 */
#include "preferences/commands.hpp"

namespace brivanta::preferences {

void register_preference_commands(commands::CommandTable& table) {
    using commands::Access;
    using commands::Rejection;
    table.add("load_preferences", load_preferences_command, Rejection::with_trace, Access::reads);
    table.add("save_preferences", save_preferences_command, Rejection::with_trace, Access::writes);
    table.add("load_color_scheme", load_color_scheme_command, Rejection::with_trace, Access::reads);
    table.add("get_preferences_directory", get_preferences_directory_command, Rejection::with_trace, Access::reads);
    table.add("open_preferences_directory", open_preferences_directory_command, Rejection::with_trace, Access::reads);
    table.add("wallpaper_store_image_data_url", wallpaper_store_image_data_url_command, Rejection::with_trace,
              Access::writes);
    table.add("wallpaper_store_cropped_image_data_url", wallpaper_store_cropped_image_data_url_command,
              Rejection::with_trace, Access::writes);
    table.add("wallpaper_list_gallery", wallpaper_list_gallery_command, Rejection::with_trace, Access::reads);
    table.add("wallpaper_delete_gallery_item", wallpaper_delete_gallery_item_command, Rejection::with_trace,
              Access::writes);
}

}  // namespace brivanta::preferences
