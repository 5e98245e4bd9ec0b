#pragma once

// One row per stored picture file of the image store, keyed by fingerprint.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "catalog_db/connection.hpp"

namespace brivanta::catalog_db {

struct ImageAssetRow {
    std::string fingerprint;
    std::string mime_type;
    std::string file_extension;
    std::string relative_path;
    std::int64_t byte_size = 0;

    bool operator==(const ImageAssetRow&) const = default;
};

Status upsert_image_asset(CatalogConnection& connection, std::string_view fingerprint, std::string_view mime_type,
                          std::string_view file_extension, std::string_view relative_path, std::int64_t byte_size,
                          std::string_view now);

Status delete_image_asset(CatalogConnection& connection, std::string_view fingerprint);

// Every row, ascending by fingerprint.
Result<std::vector<ImageAssetRow>> list_image_assets(CatalogConnection& connection);

}  // namespace brivanta::catalog_db
