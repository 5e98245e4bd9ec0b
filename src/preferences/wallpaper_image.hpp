#pragma once

// The road of a wallpaper picture: a data URL's bytes, optionally cut to a
// rectangle, fitted into 854 x 480 with Lanczos3 and encoded as JPEG at
// quality 60.

#include <cstdint>
#include <filesystem>

#include "common/bytes.hpp"
#include "common/json.hpp"
#include "common/result.hpp"

namespace brivanta::preferences {

struct WallpaperCropInputDto {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// An object with the four keys or an array of four unsigned 32-bit integers.
Result<WallpaperCropInputDto> read_wallpaper_crop_input(const json::Value& value);

// Any picture the codecs know, fitted into 854 x 480 (enlarged or shrunk,
// shape kept) as an RGB JPEG at quality 60.
Result<Bytes> encode_wallpaper_jpeg(ByteView picture);

// The folder brivanta_wallpaper_tmp in the system temporary folder, created
// private to this user (mode 0700) and refused when it exists as anything
// else: a folder another user made or can write into, or a link.
Result<std::filesystem::path> ensure_wallpaper_temp_directory();

// Cuts the rectangle (clamped into the picture, at least 1 x 1) out of the
// picture through two temporary files and gives its wallpaper JPEG.
Result<Bytes> crop_wallpaper_image(ByteView picture, const WallpaperCropInputDto& crop);

}  // namespace brivanta::preferences
