#pragma once

// The process-wide index of stored pictures: fingerprint to the absolute path
// of the file, filled lazily from the image_asset rows of the catalog in use
// and kept for the life of the process, so that checking a reference costs a
// hash lookup and one file-metadata read instead of a query.
//
// One mutex guards it, taken only inside these operations and only to read
// or change the index: the catalog query that fills it and the file checks
// run without it, and their results are merged in afterwards. Should an operation end abnormally (an exception)
// while it holds the mutex, the cache is poisoned: its contents are never
// trusted again and every later operation fails with "cannot lock image index
// cache".
//
// Also here: gathering the fingerprints a snapshot still refers to, and the
// collection of the pictures it no longer does. Collection runs in two steps
// so that no file is removed before the save that drops it has committed:
// the rows go inside the transaction, the files after the commit.

#include <map>
#include <set>
#include <string>
#include <vector>

#include "catalog_db/connection.hpp"
#include "catalog_db/dto_json.hpp"
#include "catalog_db/image_store.hpp"

namespace brivanta::catalog_db {

inline constexpr std::string_view image_index_lock_error = "cannot lock image index cache";

// Loads the index from the rows unless it is loaded for this store's catalog.
Status ensure_image_index_loaded(const ImageStore& store, CatalogConnection& connection);

// Whether the picture of a normalized fingerprint is indexed and its file is
// there; an entry whose file has gone is dropped.
Result<bool> image_exists(const ImageStore& store, CatalogConnection& connection, const std::string& fingerprint);

// image_exists for an "imgfp:" source; false for any other text.
Result<bool> stored_image_available(const ImageStore& store, CatalogConnection& connection, std::string_view source);

// The absolute path of the file of an "imgfp:" source, or nothing.
Result<std::optional<std::string>> resolve_stored_image_path(const ImageStore& store, CatalogConnection& connection,
                                                             std::string_view source);

// Every indexed picture whose file is there, sorted by fingerprint.
Result<std::map<std::string, std::string>> image_index_snapshot(const ImageStore& store, CatalogConnection& connection);

// Notes a picture just written. A store of another catalog than the one
// indexed empties the index and marks it not loaded.
Status record_stored_image(const ImageStore& store, const std::string& fingerprint, const std::string& path);

// Keeps a picture stored on its own (catalog_store_image_data_url) out of
// collection until a save refers to it, for the life of the process. The
// page stores a picture as soon as it is chosen and saves the node that shows
// it later; a save in between (a reminder, an earlier edit still on its way)
// would otherwise delete the picture the open form holds. A picture that no
// save ever takes up goes with the first save after the next start.
Status keep_until_referenced(const ImageStore& store, const std::string& fingerprint);

// The normalized fingerprints of the nodes' "imgfp:" sources.
std::set<std::string> collect_referenced_fingerprints(const CatalogSnapshotDto& snapshot);

// A picture whose row a save deleted; its file goes after the commit.
struct CollectedImage {
    std::string fingerprint;
    // Empty when the row named no file of the layout, or its file was gone.
    std::filesystem::path file;
};

// First step of collection, inside the save's transaction: deletes the row of
// every picture not in `referenced` (rows with a malformed fingerprint are
// left alone) and returns what the second step removes. Touches no file.
Result<std::vector<CollectedImage>> collect_unreferenced_images(const ImageStore& store, CatalogConnection& connection,
                                                                const std::set<std::string>& referenced);

// Second step, after a successful commit: removes each file and the folders
// it leaves empty (never the images folder itself) and drops the index
// entries. The save has committed by then, so nothing here fails it: a file
// that cannot be removed stays on disk without a row, and a later store of
// the same picture takes it up again.
void remove_collected_images(const ImageStore& store, const std::vector<CollectedImage>& collected);

}  // namespace brivanta::catalog_db
