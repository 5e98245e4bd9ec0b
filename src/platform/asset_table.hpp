#pragma once

// The page's files, compiled into the executable as a table of Brotli-compressed
// entries (the build generates it from web/dist), and how a request of the
// application origin finds its entry.

#include <span>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace brivanta::platform {

struct EmbeddedAsset {
    std::string_view path;  // begins with "/"
    std::span<const unsigned char> compressed;
};

using AssetTable = std::span<const EmbeddedAsset>;

// The table of the program's own page, generated at build time.
AssetTable embedded_assets();

// The entry at exactly `path`, or nullptr.
const EmbeddedAsset* find_asset(AssetTable table, std::string_view path);

// The entry that answers a request of the application origin: the path
// (percent escapes decoded once, a trailing "/" dropped), then the path with
// ".html", then with "/index.html", then "/index.html" itself. nullptr only
// when even the page is missing.
const EmbeddedAsset* lookup_page_asset(AssetTable table, std::string_view request_path);

// Decompresses one entry; the table keeps only compressed bytes.
Result<std::string> decompress_asset(const EmbeddedAsset& asset);

}  // namespace brivanta::platform
