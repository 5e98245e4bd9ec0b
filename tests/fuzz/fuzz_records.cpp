// The records read from the page's JSON: the catalog snapshot, the
// preferences and the wallpaper crop. A snapshot that reads writes back to
// one that reads equal; a save's arguments read straight from their text read
// exactly as the parsed way reads them.
#include <cstdlib>

#include "catalog_db/dto_json.hpp"
#include "common/json.hpp"
#include "preferences/preferences_file.hpp"
#include "preferences/wallpaper_image.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace brivanta;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string args = R"({"snapshot":)" + std::string(text) + "}";
    if (auto straight = catalog_db::read_catalog_snapshot_member(args, "snapshot")) {
        auto parsed = json::parse(args);
        if (!parsed) std::abort();
        auto exact = catalog_db::deserialize_catalog_snapshot(*parsed->find("snapshot"));
        if (!exact || !(*exact == *straight)) std::abort();
    }
    auto value = json::parse(text);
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
