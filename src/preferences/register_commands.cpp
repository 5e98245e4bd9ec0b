#include "bridge/registry.hpp"
#include "preferences/commands.hpp"

namespace brivanta::bridge {

void register_preferences_commands(CommandTable& t) {
    using namespace preferences;
    t.add("load_preferences", load_preferences_command);
    t.add("save_preferences", save_preferences_command);
    t.add("load_color_scheme", load_color_scheme_command);
    t.add("get_preferences_directory", get_preferences_directory_command);
    t.add("open_preferences_directory", open_preferences_directory_command);
    t.add("wallpaper_store_image_data_url", wallpaper_store_image_data_url_command);
    t.add("wallpaper_store_cropped_image_data_url", wallpaper_store_cropped_image_data_url_command);
    t.add("wallpaper_list_gallery", wallpaper_list_gallery_command);
    t.add("wallpaper_delete_gallery_item", wallpaper_delete_gallery_item_command);
}

}  // namespace brivanta::bridge
