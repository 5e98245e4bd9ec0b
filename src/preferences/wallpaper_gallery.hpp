#pragma once

// The wallpaper gallery: the folder wallpaper_gallery in the preferences
// folder, holding the JPEG files the user imported (or put there by hand).
// There is no index: every listing reads the folder afresh.

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "common/bytes.hpp"
#include "common/json.hpp"

namespace brivanta::preferences {

struct WallpaperGalleryItem {
    std::string id;             // the file's stem, trimmed
    std::string absolute_path;  // the file's full path as text
    std::string created_at;     // RFC 3339 in UTC with "+00:00"
};

json::Value wallpaper_item_value(const WallpaperGalleryItem& item);

// RFC 3339 with the offset "+00:00" and a fraction of 3, 6 or 9 digits, the
// shortest that shows every non-zero digit, or none for whole seconds.
std::string format_created_at(std::chrono::sys_time<std::chrono::nanoseconds> time);

// Whether the path's extension, trimmed and lower-cased, is "jpg" or "jpeg".
bool has_jpeg_extension(const std::filesystem::path& path);

Result<std::filesystem::path> ensure_wallpaper_gallery_directory(const App& app);

// Writes a new gallery file named "wp_{time}_{token}.jpg".
Result<WallpaperGalleryItem> store_wallpaper_file(const App& app, ByteView jpeg);

// Removes the temporary files that an interrupted store left in the gallery
// folder (the folder is not created); gives their count.
int remove_wallpaper_write_leftovers(const App& app);

// Every gallery file, newest first by last-write time.
Result<std::vector<WallpaperGalleryItem>> list_wallpaper_gallery(const App& app);

// Removes the gallery file with that id, if any.
Status delete_wallpaper_gallery_item(const App& app, std::string_view item_id);

}  // namespace brivanta::preferences
