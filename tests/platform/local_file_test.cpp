// The asset scheme's scope: which requested paths are served from the
// per-user root and which are refused, in a temporary folder with links in
// and out of the scope.

#include "platform/local_file.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <fstream>
#include <thread>

namespace brivanta::platform {
namespace {

namespace fs = std::filesystem;

// A request path as the page writes it: "/" and the path through
// encodeURIComponent, which keeps "!*'()" besides the unreserved characters.
std::string encode_component(std::string_view text) {
    const std::string path(text);
    char* escaped = g_uri_escape_string(path.c_str(), "!*'()", FALSE);
    std::string out = "/" + std::string(escaped);
    g_free(escaped);
    return out;
}

class LocalFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "brivanta-asset-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        base = pattern;
        root = base / "brivanta";
        fs::create_directories(root / "images" / "ab");
        write(root / "images" / "ab" / "picture one.png");
        write(root / "preferences.json");
        write(base / "outside.txt");
        fs::create_directories(base / "brivanta-other");
        write(base / "brivanta-other" / "sibling.txt");
        fs::create_symlink(base / "outside.txt", root / "link-out.txt");
        fs::create_symlink(root / "preferences.json", root / "link-in.json");
        fs::create_directory_symlink(base, root / "dir-out");
    }
    void TearDown() override { fs::remove_all(base); }

    static void write(const fs::path& path) { std::ofstream(path) << "bytes"; }

    int status_of(const std::string& url_path) {
        auto result = open_local_file(url_path, root);
        return result ? 200 : result.error().status;
    }

    fs::path base;
    fs::path root;
};

TEST_F(LocalFileTest, ServesOnlyInsideTheRoot) {
    std::string r = root.string();
    std::string b = base.string();
    const std::pair<std::string, int> cases[] = {
        {encode_component(r + "/images/ab/picture one.png"), 200},
        {encode_component(r + "/preferences.json"), 200},
        {encode_component(r + "/link-in.json"), 200},  // a link that stays inside
        {"/" + r + "/preferences.json", 200},          // not encoded at all
        {encode_component(b + "/outside.txt"), 403},
        {encode_component(r + "/link-out.txt"), 403},                // a link out of the scope
        {encode_component(r + "/dir-out/outside.txt"), 403},         // through a linked folder
        {encode_component(b + "/brivanta-other/sibling.txt"), 403},  // a name that only starts like the root
        {encode_component(r + "/../outside.txt"), 403},
        {encode_component(r + "/images/../preferences.json"), 403},  // ".." refused even when it stays inside
        {"/" + r + "/%2E%2E/outside.txt", 403},
        {encode_component(encode_component(r + "/preferences.json").substr(1)), 403},  // decoded once only
        {encode_component("images/ab/picture one.png"), 403},                          // relative
        {encode_component(r + "/missing.png"), 404},
        {encode_component(r + "/images"), 404},  // a folder
        {encode_component(r), 403},              // the root itself is no file in it
        {"/" + r + "/bad%zzescape", 400},
        {"/" + r + "/nul%00.png", 400},
    };
    for (const auto& [path, status] : cases) EXPECT_EQ(status_of(path), status) << path;
}

TEST_F(LocalFileTest, OpensTheRealFile) {
    auto result = open_local_file(encode_component(root.string() + "/link-in.json"), root);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->path, fs::canonical(root / "preferences.json"));
    EXPECT_EQ(result->size, 5u);
    char bytes[8] = {};
    EXPECT_EQ(::pread(result->fd.get(), bytes, sizeof bytes, 0), 5);
    EXPECT_STREQ(bytes, "bytes");
}

// A link inside the folder is swapped between a file inside and one outside
// while requests come in: whatever a request is served, it is never the
// outside file's content.
TEST_F(LocalFileTest, ASwappedLinkNeverServesAFileOutside) {
    std::ofstream(base / "secret.txt") << "SECRET";
    const fs::path link = root / "swap.txt";
    const fs::path staged = root / "swap.staged";
    std::atomic<bool> stop = false;
    std::thread swapper([&] {
        for (bool out = false; !stop; out = !out) {
            fs::remove(staged);
            fs::create_symlink(out ? base / "secret.txt" : root / "preferences.json", staged);
            fs::rename(staged, link);
        }
    });
    const std::string url = encode_component(link.string());
    int served = 0, refused = 0;
    for (int i = 0; i < 20000; ++i) {
        auto file = open_local_file(url, root);
        if (!file) {
            ++refused;
            continue;
        }
        char bytes[16] = {};
        ASSERT_GE(::pread(file->fd.get(), bytes, sizeof bytes - 1, 0), 0);
        ASSERT_STREQ(bytes, "bytes") << "request " << i << " read " << file->path;
        ++served;
    }
    stop = true;
    swapper.join();
    EXPECT_GT(served, 0);
    EXPECT_GT(refused, 0);
}

TEST_F(LocalFileTest, MissingRootRefusesEverything) {
    fs::path missing = base / "no-such-root";
    auto result = open_local_file(encode_component((base / "outside.txt").string()), missing);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().status, 403);
}

TEST(RangeHeader, SingleRangesAreHonoured) {
    using Kind = RangeRequest::Kind;
    struct Case {
        std::optional<std::string_view> header;
        std::uint64_t size;
        Kind kind;
        std::uint64_t start;
        std::uint64_t length;
    };
    const Case cases[] = {
        {std::nullopt, 100, Kind::Whole, 0, 100},
        {"bytes=0-9", 100, Kind::Partial, 0, 10},
        {"bytes=90-", 100, Kind::Partial, 90, 10},
        {"bytes=-10", 100, Kind::Partial, 90, 10},
        {"bytes=-500", 100, Kind::Partial, 0, 100},
        {"bytes=50-500", 100, Kind::Partial, 50, 50},  // end clamped to the file
        {"bytes=100-", 100, Kind::Unsatisfiable, 0, 0},
        {"bytes=-0", 100, Kind::Unsatisfiable, 0, 0},
        {"bytes=0-", 0, Kind::Unsatisfiable, 0, 0},
        {"bytes=9-3", 100, Kind::Whole, 0, 100},      // malformed: whole file
        {"bytes=0-1,5-6", 100, Kind::Whole, 0, 100},  // several ranges: whole file
        {"items=0-1", 100, Kind::Whole, 0, 100},
        {"bytes=x-1", 100, Kind::Whole, 0, 100},
    };
    for (const Case& c : cases) {
        RangeRequest range = parse_range_header(c.header, c.size);
        std::string label(c.header.value_or("<none>"));
        EXPECT_EQ(range.kind, c.kind) << label;
        if (c.kind == Kind::Unsatisfiable) continue;
        EXPECT_EQ(range.range.start, c.start) << label;
        EXPECT_EQ(range.range.length, c.length) << label;
    }
}

}  // namespace
}  // namespace brivanta::platform
