/*
 * Keeps the wallpaper gallery as plain files in one folder, with the file name as the id and the
 * last-write time as the sort order. Storing builds a time-stamped name and writes the JPEG
 * atomically, while listing and deleting share gallery_id and scan_gallery, so both agree on which
 * files belong and what their ids are. Nothing is cached between calls, so files added or removed
 * by hand show up at the next listing.
 */
#include "preferences/wallpaper_gallery.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "common/file_io.hpp"
#include "common/text.hpp"
#include "common/uuid.hpp"
#include "preferences/preferences_directory.hpp"

namespace brivanta::preferences {

namespace fs = std::filesystem;
using namespace std::chrono;

json::Value wallpaper_item_value(const WallpaperGalleryItem& item) {
    return json::Object{{"id", item.id}, {"absolutePath", item.absolute_path}, {"createdAt", item.created_at}};
}

namespace {

// "2026-12-16T13:01:31" and the nanoseconds within that second.
std::pair<std::string, std::int64_t> split_seconds(sys_time<nanoseconds> time) {
    // Rounding down rather than toward zero keeps the time of day non-negative before 1970: one
    // nanosecond before the epoch gives 1969-12-31T23:59:59 and 999999999.
    sys_days day = floor<days>(time);
    year_month_day date{day};
    hh_mm_ss<nanoseconds> clock{time - day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    return {text, clock.subseconds().count()};
}

// For items and error messages; the file operations here work on the fs::path itself.
std::string path_text(const fs::path& path) { return text::lossy_utf8(path.native()); }

}  // namespace

std::string format_created_at(sys_time<nanoseconds> time) {
    auto [seconds, nanos] = split_seconds(time);
    if (nanos != 0) {
        char fraction[32];
        // Tries the coarsest unit first: 5'000'000 ns gives ".005", 120'500'000 gives ".120500"
        // and 1 gives ".000000001". The zero padding matters, since ".5" would mean half a second.
        if (nanos % 1'000'000 == 0)
            std::snprintf(fraction, sizeof fraction, ".%03lld", static_cast<long long>(nanos / 1'000'000));
        else if (nanos % 1'000 == 0)
            std::snprintf(fraction, sizeof fraction, ".%06lld", static_cast<long long>(nanos / 1'000));
        else
            std::snprintf(fraction, sizeof fraction, ".%09lld", static_cast<long long>(nanos));
        seconds += fraction;
    }
    return seconds + "+00:00";
}

bool has_jpeg_extension(const fs::path& path) {
    // The extension includes its dot, and a file named just ".jpg" has none, so it is refused.
    std::string extension = path.extension().native();
    if (extension.size() < 2) return false;  // none, or only the dot
    extension.erase(0, 1);
    if (!text::is_valid_utf8(extension)) return false;
    std::string normal = text::ascii_lower(text::trim_unicode_space(extension));
    return normal == "jpg" || normal == "jpeg";
}

Result<fs::path> ensure_wallpaper_gallery_directory(const App& app) {
    fs::path folder = TRY(resolve_preferences_directory(app)) / "wallpaper_gallery";
    TRY_WITH(files::create_directories(folder), "cannot create wallpaper gallery directory: ");
    return folder;
}

Result<WallpaperGalleryItem> store_wallpaper_file(const App& app, ByteView jpeg) {
    fs::path folder = TRY(ensure_wallpaper_gallery_directory(app));
    auto now = time_point_cast<nanoseconds>(system_clock::now());
    auto [seconds, nanos] = split_seconds(now);
    // "%Y%m%dT%H%M%S%3fZ": the same time without separators, with truncated
    // milliseconds.
    std::string stamp;
    // With 13:01:31 on 2026-12-16 and 45'678'901 ns, the id starts "wp_20261216T130131045Z_".
    // Dropping the colons also matters for deletion, which refuses an id that contains one.
    for (char c : seconds)
        if (c != '-' && c != ':') stamp.push_back(c);
    char millis[32];
    std::snprintf(millis, sizeof millis, "%03lld", static_cast<long long>(nanos / 1'000'000));
    std::string id = "wp_" + stamp + millis + "Z_" + random_uuid_v4_token();

    fs::path path = folder / (id + ".jpg");
    // Atomic: the gallery never lists a partly written picture, and a failed
    // write leaves nothing behind.
    TRY_WITH(files::write_file_atomically(path, as_text(jpeg)),
             "cannot write wallpaper gallery file '" + path_text(path) + "': ");
    // This time is taken before the write, whereas a listing uses the file's last-write time, so
    // the two can differ slightly for the same item.
    return WallpaperGalleryItem{id, path_text(path), format_created_at(now)};
}

int remove_wallpaper_write_leftovers(const App& app) {
    auto folder = resolve_preferences_directory(app);
    // An unresolved preferences folder gives 0, the same as finding no leftovers.
    if (!folder) return 0;
    return files::remove_atomic_write_leftovers(*folder / "wallpaper_gallery");
}

namespace {

// The gallery id of a directory entry, when it belongs to the gallery: a file
// (links followed) with a JPEG extension whose stem is valid UTF-8 and not
// blank.
std::optional<std::string> gallery_id(const fs::directory_entry& entry) {
    std::error_code ignored;
    // An entry whose type cannot be read counts as no regular file and is passed over, so it does
    // not end the scan.
    if (!entry.is_regular_file(ignored)) return std::nullopt;
    if (!has_jpeg_extension(entry.path())) return std::nullopt;
    std::string stem = entry.path().stem().native();
    if (!text::is_valid_utf8(stem)) return std::nullopt;
    // Trimming and dropping the extension mean that ids need not be unique: "a.jpg", "a.jpeg" and
    // " a.jpg" all give "a".
    std::string id(text::trim_unicode_space(stem));
    if (id.empty()) return std::nullopt;
    return id;
}

// Visits the folder's entries in listing order; `visit` returns false to stop.
template <typename Visit>
Status scan_gallery(const fs::path& folder, Visit&& visit) {
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) return fail("cannot read wallpaper gallery directory: " + error.message());
    while (it != fs::directory_iterator()) {
        // Stopping early is a success; an error from visit ends the scan and is passed on.
        if (!TRY(visit(*it))) return {};
        it.increment(error);
        // A failed increment turns the iterator into the end iterator, so without this test the
        // loop would finish as if the folder had been read completely.
        if (error) return fail("cannot read wallpaper gallery entry: " + error.message());
    }
    return {};
}

}  // namespace

Result<std::vector<WallpaperGalleryItem>> list_wallpaper_gallery(const App& app) {
    fs::path folder = TRY(ensure_wallpaper_gallery_directory(app));
    struct Kept {
        WallpaperGalleryItem item;
        std::int64_t order_key;  // last-write time in whole milliseconds
    };
    std::vector<Kept> kept;
    TRY(scan_gallery(folder, [&](const fs::directory_entry& entry) -> Result<bool> {
        auto id = gallery_id(entry);
        if (!id) return true;
        struct stat info;
        // stat follows links, as gallery_id does, so a linked picture is dated by its target. A
        // failure here ends the whole listing.
        if (::stat(entry.path().c_str(), &info) != 0)
            return fail("cannot read wallpaper metadata: " + files::os_error_text(errno));
        sys_time<nanoseconds> written{seconds(info.st_mtim.tv_sec) + nanoseconds(info.st_mtim.tv_nsec)};
        // The item's text keeps the full nanoseconds, but the key drops everything below a
        // millisecond, so writes at 5.0001 s and 5.0009 s share the key 5000.
        kept.push_back({{*id, path_text(entry.path()), format_created_at(written)},
                        duration_cast<milliseconds>(written.time_since_epoch()).count()});
        return true;
    }));
    // Descending keys put the newest first; the stable sort leaves files with equal keys in the
    // order the folder gave them.
    std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.order_key > b.order_key; });
    std::vector<WallpaperGalleryItem> items;
    items.reserve(kept.size());
    for (Kept& k : kept) items.push_back(std::move(k.item));
    return items;
}

Status delete_wallpaper_gallery_item(const App& app, std::string_view item_id) {
    // Only plain ids reach the file system: no dot, no separator, nothing
    // that could name a file outside the gallery.
    std::string id(text::trim_unicode_space(item_id));
    bool plain = !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
    // Quotes the id as it was given, before trimming.
    if (!plain) return fail("invalid wallpaper gallery item id: " + std::string(item_id));

    fs::path folder = TRY(ensure_wallpaper_gallery_directory(app));
    std::optional<fs::path> target;
    // The usual names are tried directly, which avoids a scan. If both exist, ".jpg" goes first
    // and the ".jpeg" file stays until a second call.
    for (const char* extension : {".jpg", ".jpeg"}) {
        fs::path candidate = folder / (id + extension);
        std::error_code ignored;
        if (fs::is_regular_file(candidate, ignored)) {
            target = candidate;
            break;
        }
    }
    if (!target) {
        // A file placed by hand may carry blanks around its stem or the
        // extension in another case.
        TRY(scan_gallery(folder, [&](const fs::directory_entry& entry) -> Result<bool> {
            // An entry outside the gallery has no id, which compares unequal to any string, so it
            // is skipped too. For id "a1" this finds "a1.JPG" or " a1.jpg" and stops at the first
            // match.
            if (gallery_id(entry) != id) return true;
            target = entry.path();
            return false;
        }));
    }
    if (!target) return {};

    std::error_code error;
    // Removes a link itself, not the file it points to. A file that vanished since the search is
    // no error either.
    fs::remove(*target, error);
    if (error) return fail("cannot remove wallpaper gallery file '" + path_text(*target) + "': " + error.message());
    return {};
}

}  // namespace brivanta::preferences
