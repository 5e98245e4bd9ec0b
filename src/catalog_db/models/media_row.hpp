#pragma once

// The media_item columns that a series and a movie read back alike, and the
// one reader of them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "catalog_db/connection.hpp"

namespace brivanta::catalog_db {

struct MediaRow {
    std::string id;
    std::string title;
    std::string image_src;
    std::optional<std::string> img_url;
    std::optional<std::string> source;
    std::optional<std::string> platform;
    std::optional<std::string> tags;
    std::int64_t removed = 0;
};

// The columns read_media_row reads, in its order, from a media_item row
// named `m`; a select puts them first.
inline constexpr std::string_view media_row_columns =
    "m.id, m.title, m.image_src, m.img_url, m.source, m.platform, m.tags, m.removed";

Result<MediaRow> read_media_row(const Row& row);

}  // namespace brivanta::catalog_db
