/*
 * Answers the four wallpaper commands: reads the call's arguments, hands the work to the gallery
 * and image code and turns the result into a JSON reply. Both store commands take the same path,
 * from data URL through checked picture bytes to a JPEG that becomes a new gallery file, and
 * differ in whether a crop is applied. TRY ends a command at the first failure, so nothing is
 * stored unless the earlier steps succeeded.
 */
#include "common/data_url.hpp"
#include "common/images/whole_picture.hpp"
#include "preferences/commands.hpp"
#include "preferences/wallpaper_gallery.hpp"
#include "preferences/wallpaper_image.hpp"

namespace brivanta::preferences {

namespace {

// The picture of a data URL, checked as the page checks a chosen file: no
// larger than a picture may be (before its Base64 is decoded), and whole.
Result<Bytes> read_picture(std::string_view data_url) {
    // A payload of exactly max_picture_base64 characters still passes. A text that cannot be split
    // skips this test and is left to parse_image_data_url below.
    if (auto url = split_data_url(data_url); url && url->payload.size() > images::max_picture_base64)
        return fail(images::picture_refusal::too_large());
    Bytes picture = TRY(parse_image_data_url(data_url));
    TRY(images::check_whole_picture(picture));
    return picture;
}

Result<WallpaperGalleryItem> store_picture(const App& app, std::string_view data_url) {
    Bytes picture = TRY(read_picture(data_url));
    Bytes jpeg = TRY(encode_wallpaper_jpeg(picture));
    return store_wallpaper_file(app, jpeg);
}

Result<WallpaperGalleryItem> store_cropped_picture(const App& app, std::string_view data_url,
                                                   const WallpaperCropInputDto& crop) {
    Bytes picture = TRY(read_picture(data_url));
    Bytes jpeg = TRY(crop_wallpaper_image(picture, crop));
    return store_wallpaper_file(app, jpeg);
}

}  // namespace

Reply wallpaper_store_image_data_url_command(CommandCall& call) {
    std::string data_url = TRY(call.text("imageDataUrl"));
    return commands::reply_value(wallpaper_item_value(TRY(store_picture(call.app(), data_url))));
}

Reply wallpaper_store_cropped_image_data_url_command(CommandCall& call) {
    std::string data_url = TRY(call.text("imageDataUrl"));
    // The crop is read before the picture is touched, so a malformed crop ends the command without
    // any decoding.
    WallpaperCropInputDto crop = TRY(call.record<WallpaperCropInputDto>("crop", read_wallpaper_crop_input));
    return commands::reply_value(wallpaper_item_value(TRY(store_cropped_picture(call.app(), data_url, crop))));
}

Reply wallpaper_list_gallery_command(CommandCall& call) {
    std::vector<WallpaperGalleryItem> items = TRY(list_wallpaper_gallery(call.app()));
    json::Array list;
    list.reserve(items.size());
    for (const WallpaperGalleryItem& item : items) list.push_back(wallpaper_item_value(item));
    return commands::reply_value(std::move(list));
}

Reply wallpaper_delete_gallery_item_command(CommandCall& call) {
    std::string item_id = TRY(call.text("itemId"));
    // An id that matches no file counts as success and gives the same null reply.
    TRY(delete_wallpaper_gallery_item(call.app(), item_id));
    return commands::reply_null();
}

}  // namespace brivanta::preferences
