/*
 * Turns the image source of a node into the text to keep for it, writing a picture to disk when
 * the source carries one. resolve_or_store_image_source sorts the source: an accepted Base64 data
 * URL goes on to store_image_bytes, a reference is looked up through the image index, and other
 * text passes through trimmed. Storing checks the picture, shrinks or decodes it, hashes the
 * result, then writes the file, its row and the index entry in that order, so that a row is
 * written only once its file is in place.
 */
#include "catalog_db/image_store.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "catalog_db/image_index_cache.hpp"
#include "catalog_db/models/image_asset.hpp"
#include "catalog_db/open.hpp"
#include "common/base64.hpp"
#include "common/data_url.hpp"
#include "common/file_io.hpp"
#include "common/images/decode.hpp"
#include "common/images/whole_picture.hpp"
#include "common/sha256.hpp"
#include "common/text.hpp"

namespace brivanta::catalog_db {

namespace {

namespace fs = std::filesystem;

// The types of the data URLs the store takes; what is stored is decided by
// the content.
struct AcceptedType {
    std::string_view mime_type;
    std::string_view extension;
};

// Both JPEG spellings share "jpg", so eight types give seven extensions. An extension added here
// must also go into stored_extensions, or is_image_layout_path rejects the files stored with it.
constexpr std::array<AcceptedType, 8> accepted_types{{
    {"image/png", "png"},
    {"image/jpg", "jpg"},
    {"image/jpeg", "jpg"},
    {"image/bmp", "bmp"},
    {"image/webp", "webp"},
    {"image/gif", "gif"},
    {"image/avif", "avif"},
    {"image/svg+xml", "svg"},
}};

// The extensions a stored file may have: those of the accepted types.
constexpr std::array<std::string_view, 7> stored_extensions{"png", "jpg", "bmp", "webp", "gif", "avif", "svg"};

const AcceptedType* find_accepted_type(std::string_view mime_type) {
    for (const AcceptedType& type : accepted_types)
        if (type.mime_type == mime_type) return &type;
    return nullptr;
}

// The type a picture is stored with: the declared one when it names the kind
// the content is ("image/jpg" stays), else the kind's own.
std::string stored_mime_type(images::PictureKind kind, std::string_view declared_type) {
    // The table is matched exactly, hence the trimming and lowering: " Image/JPG " on JPEG content
    // finds "image/jpg" and keeps it, while "image/png" on the same content fails the extension
    // comparison and gives way to the kind's own type.
    const AcceptedType* declared = find_accepted_type(text::ascii_lower(text::trim_unicode_space(declared_type)));
    if (declared && declared->extension == images::picture_extension(kind)) return std::string(declared->mime_type);
    return std::string(images::picture_mime_type(kind));
}

// Raster kinds the store can shrink; the others are kept as received.
bool optimized(images::PictureKind kind) {
    using enum images::PictureKind;
    return kind == png || kind == jpeg || kind == bmp || kind == webp;
}

}  // namespace

bool file_metadata_readable(const fs::path& path) {
    std::error_code ec;
    // The returned status is dropped because the error code holds the answer: a missing file sets
    // it just as a denied one does. A directory passes, and a link counts by its target.
    static_cast<void>(fs::status(path, ec));
    return !ec;
}

ImageStore image_store_new(const fs::path& database_path, fs::path images_folder) {
    return ImageStore{path_text(database_path), std::move(images_folder)};
}

Result<ImageStore> image_store_for_app(const App& app) {
    fs::path database = TRY(catalog_db_path(app));
    fs::path root = TRY(resolve_app_data_root(app));
    return image_store_new(database, root / "images");
}

std::optional<std::string> normalize_fingerprint(std::string_view text) {
    std::string_view trimmed = text::trim_unicode_space(text);
    if (trimmed.size() != 64) return std::nullopt;
    std::string out(trimmed);
    for (char& c : out) {
        // Lowering comes before the digit test, so both spellings of a fingerprint end as one key:
        // 'C' becomes 'c' (67 - 65 + 97 = 99).
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
    }
    return out;
}

std::optional<std::string> parse_image_reference(std::string_view source) {
    std::string_view trimmed = text::trim_unicode_space(source);
    if (!trimmed.starts_with(image_reference_prefix)) return std::nullopt;
    // The rest is trimmed once more, so white space after the colon is accepted; the prefix itself
    // must match in case.
    return normalize_fingerprint(trimmed.substr(image_reference_prefix.size()));
}

std::string image_relative_path(std::string_view fingerprint, std::string_view extension) {
    std::string out;
    // Two folder names of two digits and two slashes make 6, the dot 1: with 64 digits and "jpg"
    // the path is 6 + 64 + 1 + 3 = 74 characters.
    out.reserve(6 + fingerprint.size() + 1 + extension.size());
    out.append(fingerprint.substr(0, 2));
    out.push_back('/');
    out.append(fingerprint.substr(2, 2));
    out.push_back('/');
    out.append(fingerprint);
    out.push_back('.');
    out.append(extension);
    return out;
}

bool is_image_layout_path(std::string_view fingerprint, std::string_view relative_path) {
    // The path is then rebuilt and compared whole, so an extra "..", a doubled slash or an
    // upper-case digit in it fails to match.
    if (fingerprint.size() != 64) return false;
    for (std::string_view extension : stored_extensions)
        if (relative_path == image_relative_path(fingerprint, extension)) return true;
    return false;
}

std::string image_absolute_path_text(const ImageStore& store, std::string_view relative_path) {
    return path_text(store.root / fs::path(relative_path));
}

int remove_image_write_leftovers(const App& app) {
    auto store = image_store_for_app(app);
    if (!store) return 0;
    int removed = 0;
    std::error_code error;
    // When the images folder does not exist yet, the iterator starts at its end and the count
    // stays 0.
    for (const auto& first : fs::directory_iterator(store->root, error)) {
        if (!first.is_directory(error)) continue;
        for (const auto& second : fs::directory_iterator(first.path(), error))
            if (second.is_directory(error)) removed += files::remove_atomic_write_leftovers(second.path());
    }
    return removed;
}

// A false answer only sends the caller to the full resolution: "data:text/plain,x" gets false
// here, yet comes back from there unchanged.
bool image_source_kept_as_given(std::string_view source) {
    // Any text that starts as a data URL or a reference might be one; only
    // what cannot be is answered here.
    return !source.empty() && text::trim_unicode_space(source).size() == source.size() &&
           !source.starts_with("data:") && !source.starts_with(image_reference_prefix);
}

Result<std::string> store_image_bytes(const ImageStore& store, CatalogConnection& connection, ByteView bytes,
                                      std::string_view declared_type, std::string_view now) {
    if (bytes.empty()) return fail("cannot persist empty image payload");
    const images::PictureKind kind = TRY(images::check_whole_picture(bytes));
    // Owns the re-encoded bytes that `stored` views below, so it has to live until the file and
    // row are written. It stays empty when shrinking gained nothing.
    std::optional<ImagePayload> shrunk;
    if (optimized(kind)) {
        shrunk = TRY(shrink_image(bytes));
    } else if (images::picture_decodes(kind)) {
        // Kept as received, but only once its first frame decodes.
        if (auto decoded = images::decode_image(bytes); !decoded)
            return fail(picture_decode_refusal(std::move(decoded).error()));
    }
    // Bytes, type and extension are chosen on the same condition so that they agree: a PNG
    // re-encoded as JPEG is stored as "image/jpeg" and "jpg", whatever was declared.
    const ByteView stored = shrunk ? ByteView(shrunk->bytes) : bytes;
    const std::string mime_type = shrunk ? shrunk->mime_type : stored_mime_type(kind, declared_type);
    const std::string extension = shrunk ? shrunk->extension : std::string(images::picture_extension(kind));

    // Taken after shrinking, so it names the bytes on disk, not those received.
    const std::string fingerprint = sha256_hex(stored);
    const std::string relative = image_relative_path(fingerprint, extension);
    const fs::path absolute = store.root / fs::path(relative);
    // A file is never rewritten: the name already promises these bytes.
    if (!file_metadata_readable(absolute)) {
        std::error_code ec;
        fs::create_directories(absolute.parent_path(), ec);
        if (ec)
            return fail("cannot create image directory '" + path_text(absolute.parent_path()) + "': " + ec.message());
        // Atomic, so that a crash never leaves a truncated picture under a
        // fingerprint that promises other bytes.
        TRY_WITH(files::write_file_atomically(absolute, as_text(stored)),
                 "cannot write image file '" + path_text(absolute) + "': ");
    }
    // Runs even when the file was already there, which gives a file left without a row its row
    // back.
    TRY(upsert_image_asset(connection, fingerprint, mime_type, extension, relative,
                           static_cast<std::int64_t>(stored.size()), now));
    TRY(record_stored_image(store, fingerprint, path_text(absolute)));
    return std::string(image_reference_prefix) + fingerprint;
}

Result<std::optional<std::string>> resolve_or_store_image_source(const ImageStore& store, CatalogConnection& connection,
                                                                 std::string_view source, std::string_view now) {
    std::string_view trimmed = text::trim_unicode_space(source);
    if (trimmed.empty()) return std::optional<std::string>{};

    // A data URL of an accepted type in Base64 is a picture to store;
    // anything else stays a plain image source.
    if (std::optional<DataUrl> url = split_data_url(trimmed);
        url && url->base64 && find_accepted_type(url->media_type)) {
        // Four Base64 characters carry three bytes, so bounding the text bounds the memory
        // decoding takes.
        if (url->payload.size() > images::max_picture_base64) return fail(images::picture_refusal::too_large());
        // A payload that is not valid Base64 is no error: the source falls through and is returned
        // as plain text.
        if (auto payload = base64::decode(url->payload))
            return std::optional<std::string>{
                TRY(store_image_bytes(store, connection, *payload, url->media_type, now))};
    }

    if (std::optional<std::string> fingerprint = parse_image_reference(trimmed)) {
        // A reference whose picture is gone yields nothing rather than an error, so the caller can
        // go on without an image.
        if (!TRY(image_exists(store, connection, *fingerprint))) return std::optional<std::string>{};
        return std::optional<std::string>{std::string(image_reference_prefix) + *fingerprint};
    }
    // Malformed references such as "imgfp:12" also end here and are kept as text.
    return std::optional<std::string>{std::string(trimmed)};
}

}  // namespace brivanta::catalog_db
