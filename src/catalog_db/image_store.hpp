#pragma once

// The pictures of catalog nodes, kept once each in the folder "images" of the
// data root under the SHA-256 fingerprint of their bytes, with one image_asset
// row per file. A node refers to a stored picture as "imgfp:" followed by the
// fingerprint; a data URL the page sends becomes such a reference when the
// catalog is saved, after it has been shrunk to at most 720 pixels a side and
// re-encoded whenever that makes it smaller.
//
// Layout: "ab/cd/abcd...(64 digits).ext" below the images folder. Nothing but
// a path of exactly this form is ever read, exposed or removed, whatever a
// database row says, so no content of the database can reach a file outside
// the images folder.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "catalog_db/connection.hpp"
#include "catalog_db/image_optimize.hpp"
#include "common/bytes.hpp"
#include "common/result.hpp"

namespace brivanta::catalog_db {

struct ImageStore {
    // The catalog database path as text; names the catalog whose rows the
    // process-wide image index mirrors.
    std::string root_key;
    // The images folder, created when the first file is written.
    std::filesystem::path root;
};

ImageStore image_store_new(const std::filesystem::path& database_path, std::filesystem::path images_folder);

// The store of the catalog in the application's data root.
Result<ImageStore> image_store_for_app(const App& app);

// Removes the temporary files that an interrupted picture write left in the
// images folder's two levels of subfolders (nothing is created); gives their
// count.
int remove_image_write_leftovers(const App& app);

// Trims Unicode white space, lowers ASCII letters and accepts exactly 64
// hexadecimal digits.
std::optional<std::string> normalize_fingerprint(std::string_view text);

// The normalized fingerprint of an "imgfp:" reference (after trimming the
// source), or nothing for any other text.
std::optional<std::string> parse_image_reference(std::string_view source);

inline constexpr std::string_view image_reference_prefix = "imgfp:";

// "ab/cd/<fingerprint>.<extension>".
std::string image_relative_path(std::string_view fingerprint, std::string_view extension);

// Whether `relative_path` is the layout path of `fingerprint` (normalized)
// with one of the store's extensions. Rows whose path is anything else are
// never followed to the disk.
bool is_image_layout_path(std::string_view fingerprint, std::string_view relative_path);

// The absolute path of a layout path, as text (the form the index and the
// replies carry).
std::string image_absolute_path_text(const ImageStore& store, std::string_view relative_path);

// Whether anything is there to read the metadata of; a picture file that
// fails this counts as gone, whatever the reason.
bool file_metadata_readable(const std::filesystem::path& path);

// Whether resolve_or_store_image_source leaves `source` exactly as it is:
// text that is not blank, has no space around it, and is neither a data URL
// nor a picture reference (the common case of a web address), so that a
// caller may keep it without resolving it.
bool image_source_kept_as_given(std::string_view source);

// Stores a picture given as its bytes and gives "imgfp:" and its
// fingerprint. The content decides its kind; the declared media type is kept
// as the stored type only when it names that kind ("image/jpg" for a JPEG).
// The picture is checked whole (images::check_whole_picture) and decoded
// before anything is written, then shrunk as the store shrinks every raster
// picture. Errors: "cannot persist empty image payload", the refusals of
// images::picture_refusal, the decoder's pixel bound, and the disk's.
Result<std::string> store_image_bytes(const ImageStore& store, CatalogConnection& connection, ByteView bytes,
                                      std::string_view declared_type, std::string_view now);

// The text to store for a node's image source: nothing for a blank source or
// a reference whose file is gone, "imgfp:" and the fingerprint for a stored
// data URL or a live reference, the trimmed text for anything else. A data
// URL of an accepted type in Base64 is stored through store_image_bytes, and
// its refusals are this function's: its payload's length is checked before
// it is decoded.
Result<std::optional<std::string>> resolve_or_store_image_source(const ImageStore& store, CatalogConnection& connection,
                                                                 std::string_view source, std::string_view now);

}  // namespace brivanta::catalog_db
