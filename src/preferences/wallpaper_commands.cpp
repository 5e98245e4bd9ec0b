#include "preferences/commands.hpp"
#include "preferences/wallpaper_gallery.hpp"

namespace brivanta::preferences {

Reply wallpaper_list_gallery_command(CommandCall& call) {
    auto items = list_wallpaper_gallery(call.app());
    if (!items) return rejected(call, items.error());
    json::Array list;
    list.reserve(items->size());
    for (const WallpaperGalleryItem& item : *items) list.push_back(wallpaper_item_value(item));
    return bridge::reply_value(std::move(list));
}

Reply wallpaper_delete_gallery_item_command(CommandCall& call) {
    std::string item_id = TRY(call.text("itemId"));
    if (auto deleted = delete_wallpaper_gallery_item(call.app(), item_id); !deleted)
        return rejected(call, deleted.error());
    return bridge::reply_null();
}

}  // namespace brivanta::preferences
