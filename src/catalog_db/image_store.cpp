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
#include "common/sha256.hpp"
#include "common/text.hpp"

namespace brivanta::catalog_db {

namespace {

namespace fs = std::filesystem;

struct AcceptedType {
    std::string_view mime_type;
    std::string_view extension;
    // Raster formats the store can shrink; the others are kept as received.
    bool optimized;
};

constexpr std::array<AcceptedType, 8> accepted_types{{
    {"image/png", "png", true},
    {"image/jpg", "jpg", true},
    {"image/jpeg", "jpg", true},
    {"image/bmp", "bmp", true},
    {"image/webp", "webp", true},
    {"image/gif", "gif", false},
    {"image/avif", "avif", false},
    {"image/svg+xml", "svg", false},
}};

// The extensions a stored file may have: those of the accepted types.
constexpr std::array<std::string_view, 7> stored_extensions{"png", "jpg", "bmp", "webp", "gif", "avif", "svg"};

const AcceptedType* find_accepted_type(std::string_view mime_type) {
    for (const AcceptedType& type : accepted_types)
        if (type.mime_type == mime_type) return &type;
    return nullptr;
}

// The decoded data URL when every rule of a picture the store owns holds:
// "data:", a header ending in ";base64" that names an accepted type, and a
// payload in strict Base64. Anything else stays a plain image source.
struct AcceptedDataUrl {
    Bytes payload;
    const AcceptedType* type;
};

std::optional<AcceptedDataUrl> accept_data_url(std::string_view trimmed) {
    std::optional<DataUrl> url = split_data_url(trimmed);
    if (!url || !url->base64) return std::nullopt;
    const AcceptedType* type = find_accepted_type(url->media_type);
    if (!type) return std::nullopt;
    auto payload = base64::decode(url->payload);
    if (!payload) return std::nullopt;
    return AcceptedDataUrl{std::move(*payload), type};
}

}  // namespace

bool file_metadata_readable(const fs::path& path) {
    std::error_code ec;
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
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
    }
    return out;
}

std::optional<std::string> parse_image_reference(std::string_view source) {
    std::string_view trimmed = text::trim_unicode_space(source);
    if (!trimmed.starts_with(image_reference_prefix)) return std::nullopt;
    return normalize_fingerprint(trimmed.substr(image_reference_prefix.size()));
}

std::string image_relative_path(std::string_view fingerprint, std::string_view extension) {
    std::string out;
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
    for (const auto& first : fs::directory_iterator(store->root, error)) {
        if (!first.is_directory(error)) continue;
        for (const auto& second : fs::directory_iterator(first.path(), error))
            if (second.is_directory(error)) removed += files::remove_atomic_write_leftovers(second.path());
    }
    return removed;
}

bool image_source_kept_as_given(std::string_view source) {
    // Any text that starts as a data URL or a reference might be one; only
    // what cannot be is answered here.
    return !source.empty() && text::trim_unicode_space(source).size() == source.size() &&
           !source.starts_with("data:") && !source.starts_with(image_reference_prefix);
}

Result<std::optional<std::string>> resolve_or_store_image_source(const ImageStore& store, CatalogConnection& connection,
                                                                 std::string_view source, std::string_view now) {
    std::string_view trimmed = text::trim_unicode_space(source);
    if (trimmed.empty()) return std::optional<std::string>{};

    if (std::optional<AcceptedDataUrl> url = accept_data_url(trimmed)) {
        if (url->payload.empty()) return fail("cannot persist empty image payload");
        ImagePayload payload{std::move(url->payload), std::string(url->type->mime_type),
                             std::string(url->type->extension)};
        if (url->type->optimized) payload = TRY(optimize_image_payload(std::move(payload)));

        const std::string fingerprint = sha256_hex(payload.bytes);
        const std::string relative = image_relative_path(fingerprint, payload.extension);
        const fs::path absolute = store.root / fs::path(relative);
        // A file is never rewritten: the name already promises these bytes.
        if (!file_metadata_readable(absolute)) {
            std::error_code ec;
            fs::create_directories(absolute.parent_path(), ec);
            if (ec)
                return fail("cannot create image directory '" + path_text(absolute.parent_path()) +
                            "': " + ec.message());
            // Atomic, so that a crash never leaves a truncated picture under a
            // fingerprint that promises other bytes.
            TRY_WITH(files::write_file_atomically(absolute, as_text(payload.bytes)),
                     "cannot write image file '" + path_text(absolute) + "': ");
        }
        TRY(upsert_image_asset(connection, fingerprint, payload.mime_type, payload.extension, relative,
                               static_cast<std::int64_t>(payload.bytes.size()), now));
        TRY(record_stored_image(store, fingerprint, path_text(absolute)));
        return std::optional<std::string>{std::string(image_reference_prefix) + fingerprint};
    }

    if (std::optional<std::string> fingerprint = parse_image_reference(trimmed)) {
        if (!TRY(image_exists(store, connection, *fingerprint))) return std::optional<std::string>{};
        return std::optional<std::string>{std::string(image_reference_prefix) + *fingerprint};
    }
    return std::optional<std::string>{std::string(trimmed)};
}

}  // namespace brivanta::catalog_db
