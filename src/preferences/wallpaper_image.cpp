#include "preferences/wallpaper_image.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>

#include "common/file_io.hpp"
#include "common/images/decode.hpp"
#include "common/images/decode_fitted.hpp"
#include "common/images/encode.hpp"
#include "common/images/fit.hpp"
#include "common/record_reader.hpp"
#include "common/text.hpp"
#include "common/unique_fd.hpp"
#include "common/uuid.hpp"

namespace brivanta::preferences {

namespace fs = std::filesystem;

namespace {

constexpr images::Size wallpaper_box{854, 480};
constexpr int wallpaper_quality = 60;

template <auto member>
Status read_side(const json::Value& value, WallpaperCropInputDto& crop) {
    crop.*member = TRY(json::read_u32(value));
    return {};
}

constexpr std::array<json::Field<WallpaperCropInputDto>, 4> crop_fields{{
    {"x", read_side<&WallpaperCropInputDto::x>},
    {"y", read_side<&WallpaperCropInputDto::y>},
    {"width", read_side<&WallpaperCropInputDto::width>},
    {"height", read_side<&WallpaperCropInputDto::height>},
}};

std::string path_text(const fs::path& path) { return text::lossy_utf8(path.native()); }

}  // namespace

Result<WallpaperCropInputDto> read_wallpaper_crop_input(const json::Value& value) {
    return json::read_record(value, "WallpaperCropInputDto", crop_fields);
}

Result<Bytes> encode_wallpaper_jpeg(ByteView picture) {
    // The decoder checks the declared size against the shared pixel bound
    // before it allocates anything.
    images::Image fitted = TRY_WITH(
        images::decode_fitted(picture, [](images::Size size) { return images::fit_into_box(size, wallpaper_box); }),
        "cannot decode image bytes: ");
    Bytes jpeg = TRY_WITH(images::encode_jpeg(images::to_rgb(std::move(fitted)), wallpaper_quality),
                          "cannot encode wallpaper jpeg: ");
    if (jpeg.empty()) return fail("cannot encode wallpaper jpeg: empty output");
    return jpeg;
}

Result<fs::path> ensure_wallpaper_temp_directory() {
    const std::string prefix = "cannot create wallpaper temp directory: ";
    std::error_code error;
    fs::path temp = fs::temp_directory_path(error);
    if (error) return fail(prefix + error.message());
    TRY_WITH(files::create_directories(temp), prefix);
    fs::path folder = temp / "brivanta_wallpaper_tmp";

    // The shared temporary folder is writable by everyone, so the name is
    // predictable to other users: ours must be a real folder that this user
    // owns and nobody else can enter.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return fail(prefix + files::os_error_text(errno));
    struct stat info;
    if (::lstat(folder.c_str(), &info) != 0) return fail(prefix + files::os_error_text(errno));
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) {
        char details[96];
        std::snprintf(details, sizeof details, " (mode %04o, owner %u)", static_cast<unsigned>(info.st_mode & 07777),
                      static_cast<unsigned>(info.st_uid));
        return fail(prefix + "'" + path_text(folder) + "' is not a folder private to this user" +
                    (S_ISDIR(info.st_mode) ? std::string(details) : std::string(" (not a folder)")));
    }
    return folder;
}

namespace {

// Creates a new file only this user can read; never follows a link placed
// under the name.
Status write_private_file(const fs::path& path, ByteView bytes) {
    UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file) return fail(files::os_error_text(errno));
    TRY(files::write_all(file.get(), as_text(bytes)));
    if (file.close() != 0) return fail(files::os_error_text(errno));
    return {};
}

// Removes the crop's two files however the crop ends; a file that was never
// written is no error.
struct TempFiles {
    fs::path original;
    fs::path cropped;
    ~TempFiles() {
        std::error_code ignored;
        fs::remove(original, ignored);
        fs::remove(cropped, ignored);
    }
};

Result<Bytes> read_bytes(const fs::path& path) {
    std::string content = TRY(files::read_file(path));
    return Bytes(content.begin(), content.end());
}

}  // namespace

Result<Bytes> crop_wallpaper_image(ByteView picture, const WallpaperCropInputDto& crop) {
    fs::path folder = TRY(ensure_wallpaper_temp_directory());
    std::string token = random_uuid_v4_token();
    TempFiles temp{folder / (token + ".original"), folder / (token + ".cropped.png")};

    TRY_WITH(write_private_file(temp.original, picture),
             "cannot write wallpaper temp original '" + path_text(temp.original) + "': ");
    Bytes original =
        TRY_WITH(read_bytes(temp.original), "cannot read wallpaper temp original '" + path_text(temp.original) + "': ");
    images::Image source = TRY_WITH(images::decode_image(original),
                                    "cannot decode wallpaper temp original '" + path_text(temp.original) + "': ");
    if (source.width == 0 || source.height == 0) return fail("cannot crop empty source image");

    // Clamped into the picture and at least one pixel each way.
    images::Rect rect;
    rect.x = std::min(crop.x, source.width - 1);
    rect.y = std::min(crop.y, source.height - 1);
    rect.width = std::min(source.width - rect.x, std::max(crop.width, 1u));
    rect.height = std::min(source.height - rect.y, std::max(crop.height, 1u));

    const std::string crop_error = "cannot write wallpaper temp crop '" + path_text(temp.cropped) + "': ";
    // The crop file is read back at once and removed, so it is written fast
    // rather than small.
    Bytes png = TRY_WITH(images::encode_png(images::crop(source, rect), images::PngCompression::fast), crop_error);
    TRY_WITH(write_private_file(temp.cropped, png), crop_error);
    Bytes cropped =
        TRY_WITH(read_bytes(temp.cropped), "cannot read wallpaper temp crop '" + path_text(temp.cropped) + "': ");
    return encode_wallpaper_jpeg(cropped);
}

}  // namespace brivanta::preferences
