// The records read from the page's JSON: the catalog snapshot, the
// preferences and the wallpaper crop. A snapshot that reads writes back to
// one that reads equal.
#include <cstdlib>

#include "catalog_db/dto_json.hpp"
#include "common/json.hpp"
#include "preferences/preferences_file.hpp"
#include "preferences/wallpaper_image.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace brivanta;
    auto value = json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!value) return 0;
    if (auto snapshot = catalog_db::deserialize_catalog_snapshot(*value)) {
        const std::string written = catalog_db::serialize_catalog_snapshot(*snapshot);
        auto reread = json::parse(written);
        if (!reread) std::abort();
        auto again = catalog_db::deserialize_catalog_snapshot(*reread);
        if (!again || !(*again == *snapshot)) std::abort();
    }
    if (auto input = preferences::read_preferences_input(*value))
        (void)preferences::merge_preferences_input(preferences::default_preferences(), *input);
    (void)preferences::read_wallpaper_crop_input(*value);
    return 0;
}
