/*
 * Checks the wallpaper gallery both through its C++ functions and through the page's commands: how
 * times are written, which names count as pictures, and how files are stored, listed, deleted and
 * tidied up. The fixture tests work on real files in a fresh temporary folder, then compare
 * answers, error texts and the names left behind. The gallery folder is made on demand, so a plain
 * file put in its place provokes the folder failures. Last-write times are set by hand where the
 * order of a listing matters.
 */
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <regex>

#include "preferences/wallpaper_gallery.hpp"
#include "preferences_folder.hpp"

using namespace brivanta;
using namespace brivanta::preferences;
using brivanta::testing::PreferencesFolderTest;
using brivanta::testing::rejection_message;

namespace {

// Sets a file's last-write time to `seconds` + `nanos` since the epoch.
void set_written(const std::filesystem::path& path, std::int64_t seconds, long nanos) {
    // utimensat takes the access time first and the last-write time second; both get the same
    // value.
    timespec times[2] = {{seconds, nanos}, {seconds, nanos}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// When the command failed or sent no array, the result is one element holding the raw answer, so a
// comparison of ids fails with that text in view.
std::vector<std::string> listed_ids(const commands::Answer& answer) {
    std::vector<std::string> ids;
    auto list = json::parse(answer.json);
    if (!answer.ok || !list || !list->is_array()) return {"<not a list: " + answer.json + ">"};
    for (const json::Value& item : list->as_array()) ids.push_back(item.find("id")->as_string());
    return ids;
}

}  // namespace

TEST(WallpaperGallery, CreatedAtShowsTheShortestExactFraction) {
    using namespace std::chrono;
    struct Case {
        std::int64_t nanos;
        const char* text;
    };
    const sys_seconds base = sys_days{2026y / 12 / 16} + 13h + 1min + 31s;
    // The fraction grows in steps of three digits and stops at the first step that loses nothing:
    // 5'000'000 ns gives .005, 5'000 ns needs six digits, 100 ns needs all nine, and a whole
    // second has no fraction.
    for (auto c : {Case{0, "2026-12-16T13:01:31+00:00"}, Case{5'000'000, "2026-12-16T13:01:31.005+00:00"},
                   Case{5'000, "2026-12-16T13:01:31.000005+00:00"}, Case{100, "2026-12-16T13:01:31.000000100+00:00"},
                   Case{999'999'999, "2026-12-16T13:01:31.999999999+00:00"}}) {
        EXPECT_EQ(format_created_at(base + nanoseconds(c.nanos)), c.text);
    }
    // Half a second before the epoch the count is -500 ms, so the seconds must be rounded down to
    // -1 with 500 ms left over. Rounding towards zero would land in 1970.
    EXPECT_EQ(format_created_at(sys_days{1969y / 12 / 31} + 23h + 59min + 59s + 500ms),
              "1969-12-31T23:59:59.500+00:00");
}

TEST(WallpaperGallery, JpegExtensions) {
    for (const char* name : {"a.jpg", "a.JPG", "a.jpeg", "a.JpEg", "a.jpg ", "a.b.jpg", " a .jpg"})
        EXPECT_TRUE(has_jpeg_extension(name)) << name;
    // A name needs something before its last dot, so .jpg alone does not count. Blanks inside the
    // extension are not removed, and a byte that is not valid UTF-8 simply makes no match.
    for (const char* name : {"a.png", "a", ".jpg", "a.", "a.jpgx", "a.jp g", "a.\xff"})
        EXPECT_FALSE(has_jpeg_extension(name)) << name;
}

TEST_F(PreferencesFolderTest, StoredFilesAreNamedByTimeAndToken) {
    auto first = store_wallpaper_file(*app, as_bytes("first"));
    ASSERT_TRUE(first) << first.error();
    EXPECT_TRUE(std::regex_match(first->id, std::regex("wp_\\d{8}T\\d{6}\\d{3}Z_[0-9a-f]{32}"))) << first->id;
    // wp_, 8 date digits, T, 9 time digits down to the milliseconds, Z, an underscore and 32 hex
    // digits: 3 + 8 + 1 + 9 + 1 + 1 + 32 = 55.
    EXPECT_EQ(first->id.size(), 55u);
    EXPECT_EQ(first->absolute_path, (folder / "wallpaper_gallery" / (first->id + ".jpg")).string());
    EXPECT_TRUE(std::regex_match(
        first->created_at,
        std::regex("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(\\.\\d{3}|\\.\\d{6}|\\.\\d{9})?\\+00:00")))
        << first->created_at;
    // The name's milliseconds are those of createdAt.
    std::string name_time = first->id.substr(3, 18);
    std::string created = first->created_at;
    std::string digits;
    for (char c : created.substr(0, 23))
        if (std::isdigit(static_cast<unsigned char>(c))) digits.push_back(c);
    // Without a fraction the 23 characters run on into "+00:" and add two zeros to the 14 date and
    // time digits. Three more make 19, and the cut to 17 below leaves 000 for the milliseconds.
    // With a fraction they end after its third digit, so 17 digits are already there.
    if (created[19] != '.') digits += "000";
    EXPECT_EQ(name_time.substr(0, 8) + name_time.substr(9), digits.substr(0, 17));
    EXPECT_EQ(read("wallpaper_gallery/" + first->id + ".jpg"), "first");

    auto second = store_wallpaper_file(*app, as_bytes("second"));
    ASSERT_TRUE(second);
    // The two stores may be very close in time, so times one second apart fix the order.
    set_written(first->absolute_path, 1'700'000'000, 0);
    set_written(second->absolute_path, 1'700'000'001, 0);
    EXPECT_EQ(listed_ids(call("wallpaper_list_gallery")), (std::vector<std::string>{second->id, first->id}));

    std::filesystem::remove_all(folder);
    write("wallpaper_gallery", "a file where the folder belongs");
    auto failed = store_wallpaper_file(*app, as_bytes("x"));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "cannot create wallpaper gallery directory: Not a directory");
}

TEST_F(PreferencesFolderTest, ListingShowsGalleryFilesNewestFirst) {
    // An empty gallery is made and listed as empty.
    auto answer = call("wallpaper_list_gallery");
    EXPECT_EQ(answer.json, "[]");
    EXPECT_TRUE(std::filesystem::is_directory(folder / "wallpaper_gallery"));

    struct File {
        const char* name;
        std::int64_t seconds;
        long nanos;
    };
    // Only the first three may be listed. The other four carry the newest time, so one let through
    // by mistake would come first in the answer.
    for (auto f : {File{"old.jpg", 1'600'000'000, 0}, File{"UPPER.JPG", 1'700'000'000, 5'000'000},
                   File{" padded .jpeg", 1'800'000'000, 123}, File{"picture.png", 1'900'000'000, 0},
                   File{".jpg", 1'900'000'000, 0}, File{"  .jpg", 1'900'000'000, 0}, File{"noext", 1'900'000'000, 0}}) {
        write(std::filesystem::path("wallpaper_gallery") / f.name, "x");
        set_written(folder / "wallpaper_gallery" / f.name, f.seconds, f.nanos);
    }
    std::filesystem::create_directories(folder / "wallpaper_gallery" / "folder.jpg");
    // The link is followed: it is listed under its own name with the last-write time of old.jpg.
    std::filesystem::create_symlink(folder / "wallpaper_gallery" / "old.jpg",
                                    folder / "wallpaper_gallery" / "link.jpg");
    std::filesystem::create_symlink(folder / "missing.jpg", folder / "wallpaper_gallery" / "dangling.jpg");

    answer = call("wallpaper_list_gallery");
    ASSERT_TRUE(answer.ok) << answer.json;
    // Writing the path as JSON escapes it as in the answer; the quotes are then cut off so that
    // file names can be appended.
    const std::string g = json::write_compact(std::string_view((folder / "wallpaper_gallery").string()));
    const std::string gallery = g.substr(1, g.size() - 2);
    // The link shares old.jpg's time; the two keep the folder's listing order.
    std::vector<std::string> same_time;
    for (const auto& entry : std::filesystem::directory_iterator(folder / "wallpaper_gallery")) {
        std::string name = entry.path().filename().string();
        if (name == "old.jpg" || name == "link.jpg") same_time.push_back(name.substr(0, name.size() - 4));
    }
    std::string expected = "[";
    // The id is the stem without its blanks, while absolutePath keeps the name as it is on disk.
    expected += R"({"id":"padded","absolutePath":")" + gallery +
                R"(/ padded .jpeg","createdAt":"2027-01-15T08:00:00.000000123+00:00"},)";
    expected +=
        R"({"id":"UPPER","absolutePath":")" + gallery + R"(/UPPER.JPG","createdAt":"2023-11-14T22:13:20.005+00:00"},)";
    for (const std::string& id : same_time)
        expected += R"({"id":")" + id + R"(","absolutePath":")" + gallery + "/" + id +
                    R"(.jpg","createdAt":"2020-09-13T12:26:40+00:00"},)";
    expected.back() = ']';
    EXPECT_EQ(answer.json, expected);
}

TEST_F(PreferencesFolderTest, DeletingGalleryItems) {
    const std::filesystem::path gallery = folder / "wallpaper_gallery";
    for (const char* name : {"both.jpg", "both.jpeg", "Case.JPEG", " blank .jpg", "keep.jpg", "keep.png"})
        write(std::filesystem::path("wallpaper_gallery") / name, "x");
    std::filesystem::create_directories(gallery / "dir.jpg");
    struct Case {
        const char* item_id;
        const char* rejection;  // empty: accepted
        std::vector<std::string> left;
    };
    // The cases share one folder and run in order, so each list is what all deletions up to then
    // have left. Names are sorted by byte: the blank first, then capitals, then small letters.
    const std::vector<Case> cases{
        // At most one file per call: "jpg" goes first.
        {"both", "", {" blank .jpg", "Case.JPEG", "both.jpeg", "dir.jpg", "keep.jpg", "keep.png"}},
        {" both\t", "", {" blank .jpg", "Case.JPEG", "dir.jpg", "keep.jpg", "keep.png"}},
        // Found by the scan: blanks around the stem, the extension's case.
        {"blank", "", {"Case.JPEG", "dir.jpg", "keep.jpg", "keep.png"}},
        {"case", "", {"Case.JPEG", "dir.jpg", "keep.jpg", "keep.png"}},  // the stem's case must match
        {"Case", "", {"dir.jpg", "keep.jpg", "keep.png"}},
        // Nothing by that id: success, nothing removed; folders are not files.
        {"nothing", "", {"dir.jpg", "keep.jpg", "keep.png"}},
        {"dir", "", {"dir.jpg", "keep.jpg", "keep.png"}},
        // Refused before the folder is touched, quoted as sent.
        {"", "invalid wallpaper gallery item id: ", {"dir.jpg", "keep.jpg", "keep.png"}},
        {"  ", "invalid wallpaper gallery item id:   ", {"dir.jpg", "keep.jpg", "keep.png"}},
        {"keep.jpg", "invalid wallpaper gallery item id: keep.jpg", {"dir.jpg", "keep.jpg", "keep.png"}},
        {"../keep", "invalid wallpaper gallery item id: ../keep", {"dir.jpg", "keep.jpg", "keep.png"}},
        {"a/b", "invalid wallpaper gallery item id: a/b", {"dir.jpg", "keep.jpg", "keep.png"}},
        {"kéep", "invalid wallpaper gallery item id: kéep", {"dir.jpg", "keep.jpg", "keep.png"}},
        {" keep", "", {"dir.jpg", "keep.png"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item_id);
        auto answer = call("wallpaper_delete_gallery_item", json::write_compact(json::Object{{"itemId", c.item_id}}));
        if (*c.rejection)
            EXPECT_EQ(rejection_message(answer, "wallpaper_delete_gallery_item"), c.rejection);
        else
            EXPECT_EQ(answer.json, "null");
        EXPECT_EQ(names("wallpaper_gallery"), c.left);
    }

    // An id refused before anything is made: no gallery folder appears.
    std::filesystem::remove_all(folder);
    EXPECT_FALSE(call("wallpaper_delete_gallery_item", R"({"itemId":"a.b"})").ok);
    EXPECT_FALSE(std::filesystem::exists(folder));
    // A missing argument is reported without the "failed:" wording, so the whole text is compared
    // instead of going through rejection_message.
    auto missing = call("wallpaper_delete_gallery_item", "{}");
    EXPECT_EQ(json::parse(missing.json)->as_string(),
              "invalid args `itemId` for command `wallpaper_delete_gallery_item`: command "
              "wallpaper_delete_gallery_item missing required key itemId");
}

TEST_F(PreferencesFolderTest, GalleryCommandsReportFolderFailures) {
    write("wallpaper_gallery", "a file where the folder belongs");
    EXPECT_EQ(rejection_message(call("wallpaper_list_gallery"), "wallpaper_list_gallery"),
              "cannot create wallpaper gallery directory: Not a directory");
    // The id is valid, so the command gets past that check and reaches the folder.
    EXPECT_EQ(
        rejection_message(call("wallpaper_delete_gallery_item", R"({"itemId":"x"})"), "wallpaper_delete_gallery_item"),
        "cannot create wallpaper gallery directory: Not a directory");
}

// A disk that fills up mid-write (the file size limit stands in for it) and
// a store killed mid-write: the gallery never shows a partial picture.
TEST_F(PreferencesFolderTest, AFailedWriteLeavesNoPartialWallpaper) {
    ASSERT_TRUE(store_wallpaper_file(*app, as_bytes("kept")));
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process. When it is ignored, a write past the limit fails with
    // EFBIG instead, the "File too large" expected below.
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered, so the process can raise it again without special rights.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto failed = store_wallpaper_file(*app, Bytes(20000, 0xab));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // The limit and the signal handling belong to the whole process, so both are put back before
    // an assertion can end the test early.
    std::signal(SIGXFSZ, previous);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().message().starts_with("cannot write wallpaper gallery file '")) << failed.error();
    EXPECT_TRUE(failed.error().message().ends_with("': File too large")) << failed.error();
    // This counts every name in the folder, so a leftover temporary file would show here even if
    // the listing hid it.
    EXPECT_EQ(names("wallpaper_gallery").size(), 1u);
    EXPECT_EQ(listed_ids(call("wallpaper_list_gallery")).size(), 1u);

    // What a store killed mid-write leaves is removed at the next start;
    // gallery files and other names stay.
    write("wallpaper_gallery/wp_x.jpg.0a1b2c3d.tmp", "partial");
    // The .tmp ending alone is not enough for removal: this file stays, and with the stored
    // picture makes the two names counted below.
    write("wallpaper_gallery/notes.tmp", "not ours");
    EXPECT_EQ(remove_wallpaper_write_leftovers(*app), 1);
    EXPECT_EQ(names("wallpaper_gallery").size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(folder / "wallpaper_gallery/wp_x.jpg.0a1b2c3d.tmp"));
}
