// Lookup, fallbacks and decompression of the embedded asset table, on a small
// table compressed here the way the build compresses the page.

#include "platform/asset_table.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/content_type.hpp"

namespace brivanta::platform {
namespace {

// The size goes in as the room available and comes back as the bytes written, so the buffer is cut
// to it afterwards. The check is an EXPECT because a gtest ASSERT cannot be used in a function
// that returns a value.
std::vector<unsigned char> compress(std::string_view plain) {
    size_t size = BrotliEncoderMaxCompressedSize(plain.size()) + 16;
    std::vector<unsigned char> out(size);
    EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
                                      reinterpret_cast<const uint8_t*>(plain.data()), &size, out.data()));
    out.resize(size);
    return out;
}

class AssetTableTest : public ::testing::Test {
protected:
    void add(std::string_view path, std::string_view plain) {
        m_bytes.push_back(compress(plain));
        m_paths.emplace_back(path);
    }
    // Builds the entries anew from the stored paths and bytes, so whatever was added before the
    // call is included. A lookup returns a pointer into these entries, so a later call, which
    // clears them, ends the use of an asset found earlier.
    AssetTable table() {
        m_entries.clear();
        for (size_t i = 0; i < m_paths.size(); ++i) m_entries.push_back({m_paths[i], m_bytes[i]});
        return m_entries;
    }
    std::string served(std::string_view request) {
        const EmbeddedAsset* asset = lookup_page_asset(table(), request);
        // No stored path reads like this, so a failed lookup shows up as an ordinary mismatch
        // instead of a null dereference.
        if (!asset) return "<none>";
        return std::string(asset->path);
    }

    void SetUp() override {
        add("/index.html", "<!doctype html><title>page</title>");
        add("/assets/index-D1xl_w_h.css", "body{}");
        add("/about.html", "about");
        add("/guide/index.html", "guide");
        add("/assets/a b.js", "spaced");
    }

private:
    std::vector<std::string> m_paths;
    std::vector<std::vector<unsigned char>> m_bytes;
    std::vector<EmbeddedAsset> m_entries;
};

// The cases also fix the order of the attempts: "/guide" is neither an entry nor "/guide.html", so
// its index page is served. "/assets/a%2520b.js" decodes once to "/assets/a%20b.js", which is no
// entry, and ends at the page. The upper-case folder ends there too, since paths match by exact
// case.
TEST_F(AssetTableTest, FindsEntriesAndFallsBackToThePage) {
    const std::pair<const char*, const char*> cases[] = {
        {"/", "/index.html"},
        {"", "/index.html"},
        {"/index.html", "/index.html"},
        {"/assets/index-D1xl_w_h.css", "/assets/index-D1xl_w_h.css"},
        {"/about", "/about.html"},         // path + ".html"
        {"/guide", "/guide/index.html"},   // path + "/index.html"
        {"/guide/", "/guide/index.html"},  // trailing "/" dropped
        {"/made-up-page", "/index.html"},  // anything else gets the page
        {"/assets/missing.js", "/index.html"},
        {"/assets/a%20b.js", "/assets/a b.js"},  // escapes decoded once
        {"/assets/a%2520b.js", "/index.html"},   // ... and only once
        {"/assets/%zz", "/index.html"},          // a broken escape names nothing
        {"/ASSETS/index-D1xl_w_h.css", "/index.html"},
    };
    for (const auto& [request, expected] : cases) EXPECT_EQ(served(request), expected) << request;
}

TEST_F(AssetTableTest, DecompressesEachRequest) {
    const EmbeddedAsset* page = lookup_page_asset(table(), "/");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(decompress_asset(*page).value(), "<!doctype html><title>page</title>");
    // Asked twice on purpose: decompressing must leave the entry's bytes as they were, so that a
    // repeated request gets the same text.
    EXPECT_EQ(decompress_asset(*page).value(), "<!doctype html><title>page</title>");
}

// The fallback is itself an entry of the table. Without "/index.html" a request for "/" gives
// null, which callers have to handle, while an exact path is still found.
TEST(AssetTable, WithoutAPageNothingIsServed) {
    std::vector<unsigned char> bytes = compress("x");
    EmbeddedAsset entries[] = {{"/other.css", bytes}};
    EXPECT_EQ(lookup_page_asset(entries, "/"), nullptr);
    // Compares addresses, not contents: the result points into the caller's own array, which must
    // therefore outlive it.
    EXPECT_EQ(lookup_page_asset(entries, "/other.css"), &entries[0]);
}

// Bytes that do not decompress come back as an error value, and its message holds the asset's path
// so that the broken entry can be told from the others.
TEST(AssetTable, CorruptEntryFailsWithItsPath) {
    const unsigned char garbage[] = {0xff, 0x00, 0x13, 0x37, 0x42};
    EmbeddedAsset entry{"/broken.js", garbage};
    auto result = decompress_asset(entry);
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().message().find("/broken.js"), std::string::npos);
}

// The type depends on the extension alone, in either case: ".JPG" is a JPEG. A dot in a folder
// name does not count, so "/dir.d/file" has no extension and, like the unlisted ".exe", gets the
// generic binary type.
TEST(ContentType, ByFileKind) {
    const std::pair<const char*, const char*> cases[] = {
        {"/index.html", "text/html"},
        {"/assets/index-DjI1gyxA.js", "text/javascript"},
        {"/assets/index-D1xl_w_h.css", "text/css"},
        {"/assets/pet-JUmhXIRR.svg", "image/svg+xml"},
        {"/assets/nunito-sans-latin-400-normal-AkRraKH2.woff2", "font/woff2"},
        {"/assets/nunito-sans-latin-400-normal-DY9yCUyQ.woff", "font/woff"},
        {"/home/u/brivanta/images/ab/cd/abcd.JPG", "image/jpeg"},
        {"/home/u/brivanta/wallpaper.webp", "image/webp"},
        {"/no-extension", "application/octet-stream"},
        {"/dir.d/file", "application/octet-stream"},
        {"/x.exe", "application/octet-stream"},
    };
    for (const auto& [path, type] : cases) EXPECT_EQ(content_type_for(path), type) << path;
}

}  // namespace
}  // namespace brivanta::platform
