#include "catalog_db/image_index_cache.hpp"
#include "catalog_db/image_index_cache_override.hpp"

#include <exception>
#include <mutex>
#include <unordered_map>

#include "catalog_db/models/image_asset.hpp"
#include "common/text.hpp"

namespace brivanta::catalog_db {

namespace {

namespace fs = std::filesystem;

struct CacheState {
    std::string root_key;
    std::unordered_map<std::string, std::string> index;
    bool loaded = false;
    // Pictures stored on their own for a form still open; see
    // keep_until_referenced.
    std::set<std::string> awaiting;
};

struct Cache {
    std::mutex mutex;
    bool poisoned = false;
    CacheState state;
};

Cache& cache() {
    static Cache instance;
    return instance;
}

// Holds the mutex for one operation. When the holder leaves by an exception,
// the state may be half changed; the cache is then poisoned for good.
class Locked {
public:
    explicit Locked(Cache& c) : m_cache(c), m_lock(c.mutex), m_exceptions(std::uncaught_exceptions()) {}
    ~Locked() {
        if (std::uncaught_exceptions() > m_exceptions) m_cache.poisoned = true;
    }
    CacheState& state() { return m_cache.state; }

private:
    Cache& m_cache;
    std::unique_lock<std::mutex> m_lock;
    int m_exceptions;
};

// Locks the cache, or fails when it is poisoned. The guard is returned in an
// optional because Result cannot hold a type that is neither copyable nor
// movable; the mutex stays held while the optional lives.
Status lock_into(std::optional<Locked>& locked) {
    locked.emplace(cache());
    if (cache().poisoned) {
        locked.reset();
        return fail(std::string(image_index_lock_error));
    }
    return {};
}

// The index entry a row gives, when the row is usable: a valid fingerprint,
// a size of 0 or more, a type and an extension, a path of the layout, and a
// file there.
std::optional<std::pair<std::string, std::string>> usable_entry(const ImageStore& store, const ImageAssetRow& row) {
    std::optional<std::string> fingerprint = normalize_fingerprint(row.fingerprint);
    if (!fingerprint || row.byte_size < 0) return std::nullopt;
    if (text::trim_unicode_space(row.mime_type).empty()) return std::nullopt;
    if (text::trim_unicode_space(row.file_extension).empty()) return std::nullopt;
    if (!is_image_layout_path(*fingerprint, row.relative_path)) return std::nullopt;
    std::string path = image_absolute_path_text(store, row.relative_path);
    if (!file_metadata_readable(path)) return std::nullopt;
    return std::pair{std::move(*fingerprint), std::move(path)};
}

// Drops the entries whose files were found gone, unless they have changed
// since they were read.
void drop_gone(const std::vector<std::pair<std::string, std::string>>& gone) {
    if (gone.empty()) return;
    std::optional<Locked> locked;
    if (!lock_into(locked)) return;
    auto& index = locked->state().index;
    for (const auto& [fingerprint, path] : gone)
        if (auto entry = index.find(fingerprint); entry != index.end() && entry->second == path) index.erase(entry);
}

// Looks a fingerprint up; drops an entry whose file is gone. The file is
// checked after the lock is released.
Result<std::optional<std::string>> lookup(const std::string& fingerprint) {
    std::optional<std::string> path;
    {
        std::optional<Locked> locked;
        TRY(lock_into(locked));
        auto& index = locked->state().index;
        if (auto entry = index.find(fingerprint); entry != index.end()) path = entry->second;
    }
    if (path && !file_metadata_readable(*path)) {
        drop_gone({{fingerprint, *path}});
        path.reset();
    }
    return path;
}

// Removes the empty folders above a removed file, up to (never including)
// the images folder; stops at the first folder that cannot be removed.
void remove_empty_folders(const fs::path& root, fs::path folder) {
    const fs::path stop = root.lexically_normal();
    while (!folder.empty() && folder.has_relative_path()) {
        if (folder.lexically_normal() == stop) return;
        std::error_code ec;
        if (!fs::is_empty(folder, ec) || ec) return;
        if (!fs::remove(folder, ec) || ec) return;
        fs::path parent = folder.parent_path();
        if (parent == folder) return;
        folder = std::move(parent);
    }
}

}  // namespace

Status ensure_image_index_loaded(const ImageStore& store, CatalogConnection& connection) {
    {
        std::optional<Locked> locked;
        TRY(lock_into(locked));
        CacheState& state = locked->state();
        if (state.loaded && state.root_key == store.root_key) return {};
    }
    // The query and a file check per row run without the lock.
    std::vector<ImageAssetRow> rows = TRY(list_image_assets(connection));
    std::unordered_map<std::string, std::string> index;
    index.reserve(rows.size());
    for (const ImageAssetRow& row : rows)
        if (auto entry = usable_entry(store, row))
            index.insert_or_assign(std::move(entry->first), std::move(entry->second));

    std::optional<Locked> locked;
    TRY(lock_into(locked));
    CacheState& state = locked->state();
    if (state.loaded && state.root_key == store.root_key) return {};
    // Pictures recorded for this catalog meanwhile are newer than the rows.
    if (state.root_key == store.root_key)
        for (auto& [fingerprint, path] : state.index) index.insert_or_assign(fingerprint, std::move(path));
    state.index = std::move(index);
    state.root_key = store.root_key;
    state.loaded = true;
    return {};
}

Result<bool> image_exists(const ImageStore& store, CatalogConnection& connection, const std::string& fingerprint) {
    TRY(ensure_image_index_loaded(store, connection));
    return TRY(lookup(fingerprint)).has_value();
}

Result<bool> stored_image_available(const ImageStore& store, CatalogConnection& connection, std::string_view source) {
    std::optional<std::string> fingerprint = parse_image_reference(source);
    if (!fingerprint) return false;
    return image_exists(store, connection, *fingerprint);
}

Result<std::optional<std::string>> resolve_stored_image_path(const ImageStore& store, CatalogConnection& connection,
                                                             std::string_view source) {
    std::optional<std::string> fingerprint = parse_image_reference(source);
    if (!fingerprint) return std::optional<std::string>{};
    TRY(ensure_image_index_loaded(store, connection));
    return lookup(*fingerprint);
}

Result<std::map<std::string, std::string>> image_index_snapshot(const ImageStore& store,
                                                                CatalogConnection& connection) {
    TRY(ensure_image_index_loaded(store, connection));
    std::map<std::string, std::string> out;
    {
        std::optional<Locked> locked;
        TRY(lock_into(locked));
        const auto& index = locked->state().index;
        out.insert(index.begin(), index.end());
    }
    // The files are checked after the lock is released.
    std::vector<std::pair<std::string, std::string>> gone;
    for (auto entry = out.begin(); entry != out.end();) {
        if (file_metadata_readable(entry->second)) {
            ++entry;
            continue;
        }
        gone.emplace_back(entry->first, entry->second);
        entry = out.erase(entry);
    }
    drop_gone(gone);
    return out;
}

Status record_stored_image(const ImageStore& store, const std::string& fingerprint, const std::string& path) {
    std::optional<Locked> locked;
    TRY(lock_into(locked));
    CacheState& state = locked->state();
    if (state.root_key != store.root_key) {
        state.root_key = store.root_key;
        state.index.clear();
        state.loaded = false;
    }
    state.index.insert_or_assign(fingerprint, path);
    return {};
}

Status keep_until_referenced(const ImageStore& store, const std::string& fingerprint) {
    std::optional<Locked> locked;
    TRY(lock_into(locked));
    CacheState& state = locked->state();
    if (state.root_key == store.root_key) state.awaiting.insert(fingerprint);
    return {};
}

std::set<std::string> collect_referenced_fingerprints(const CatalogSnapshotDto& snapshot) {
    std::set<std::string> referenced;
    for (const auto& [id, node] : snapshot.nodes_by_id)
        if (std::optional<std::string> fingerprint = parse_image_reference(node.image_src))
            referenced.insert(std::move(*fingerprint));
    return referenced;
}

Result<std::vector<CollectedImage>> collect_unreferenced_images(const ImageStore& store, CatalogConnection& connection,
                                                                const std::set<std::string>& referenced) {
    TRY(ensure_image_index_loaded(store, connection));
    std::set<std::string> awaiting;
    {
        std::optional<Locked> locked;
        TRY(lock_into(locked));
        // A picture a save takes up is an ordinary one from now on.
        std::erase_if(locked->state().awaiting, [&](const std::string& fp) { return referenced.contains(fp); });
        awaiting = locked->state().awaiting;
    }
    std::vector<ImageAssetRow> rows = TRY(list_image_assets(connection));
    std::vector<CollectedImage> collected;
    for (const ImageAssetRow& row : rows) {
        std::optional<std::string> fingerprint = normalize_fingerprint(row.fingerprint);
        if (!fingerprint || referenced.contains(*fingerprint) || awaiting.contains(*fingerprint)) continue;
        CollectedImage image{*fingerprint, {}};
        // Only a file of the layout is ever removed; a row naming anything
        // else loses its row and nothing on the disk.
        if (is_image_layout_path(*fingerprint, row.relative_path))
            image.file = store.root / fs::path(row.relative_path);
        TRY(delete_image_asset(connection, *fingerprint));
        collected.push_back(std::move(image));
    }
    return collected;
}

void remove_collected_images(const ImageStore& store, const std::vector<CollectedImage>& collected) {
    for (const CollectedImage& image : collected) {
        std::error_code ec;
        if (!image.file.empty() && fs::remove(image.file, ec) && !ec)
            remove_empty_folders(store.root, image.file.parent_path());
        // A poisoned cache is never read again, so its entries need no care.
        std::optional<Locked> locked;
        if (lock_into(locked)) locked->state().index.erase(image.fingerprint);
    }
}

namespace detail {

void reset_image_index_cache() {
    std::lock_guard lock(cache().mutex);
    cache().poisoned = false;
    cache().state = CacheState{};
}

void poison_image_index_cache() {
    std::lock_guard lock(cache().mutex);
    cache().poisoned = true;
}

}  // namespace detail

}  // namespace brivanta::catalog_db
