#pragma once

// The nine command bodies of preferences and appearance and their register
// function. A failed body rejects with the command error text of its name.

#include "commands/command.hpp"

namespace brivanta::preferences {

using commands::CommandCall;
using commands::Reply;

Reply load_preferences_command(CommandCall& call);
Reply save_preferences_command(CommandCall& call);
Reply load_color_scheme_command(CommandCall& call);
Reply get_preferences_directory_command(CommandCall& call);
Reply open_preferences_directory_command(CommandCall& call);

Reply wallpaper_store_image_data_url_command(CommandCall& call);
Reply wallpaper_store_cropped_image_data_url_command(CommandCall& call);
Reply wallpaper_list_gallery_command(CommandCall& call);
Reply wallpaper_delete_gallery_item_command(CommandCall& call);

void register_preference_commands(commands::CommandTable& table);

}  // namespace brivanta::preferences
