#pragma once

// The nine command bodies of preferences and appearance. Every one but
// load_preferences rejects with the command error text of its own name.

#include "bridge/command.hpp"

namespace brivanta::preferences {

using bridge::CommandCall;
using bridge::Reply;

Reply load_preferences_command(CommandCall& call);
Reply save_preferences_command(CommandCall& call);
Reply load_color_scheme_command(CommandCall& call);
Reply get_preferences_directory_command(CommandCall& call);
Reply open_preferences_directory_command(CommandCall& call);

Reply wallpaper_store_image_data_url_command(CommandCall& call);
Reply wallpaper_store_cropped_image_data_url_command(CommandCall& call);
Reply wallpaper_list_gallery_command(CommandCall& call);
Reply wallpaper_delete_gallery_item_command(CommandCall& call);

// The rejection of a failed body: the command error text of the call's name.
Reply rejected(const CommandCall& call, std::string_view message);

}  // namespace brivanta::preferences
