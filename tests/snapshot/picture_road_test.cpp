// The road of a picture into the store, by each way a caller takes: the bytes
// of a posted call, the data URL a page writes, and a data URL in a save. Every
// way takes the same pictures, by their content, and refuses the rest in the
// page's words before anything is written.

#include "snapshot/snapshot_fixture.hpp"

#include <fstream>

#include "common/images/whole_picture.hpp"

using namespace brivanta;
using namespace brivanta::catalog_db;
using brivanta::testing::data_url;
using brivanta::testing::node;
using brivanta::testing::scalar;
namespace refusal = brivanta::images::picture_refusal;

namespace {

Bytes fixture(const std::string& name) {
    std::ifstream in(std::string(BRIVANTA_FIXTURES) + "/images/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

Bytes first(Bytes bytes, std::size_t count) {
    bytes.resize(count);
    return bytes;
}

Bytes text_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes joined(Bytes front, ByteView back) {
    front.insert(front.end(), back.begin(), back.end());
    return front;
}

const std::string svg = R"(<?xml version="1.0"?><!-- drawn by hand -->
<svg xmlns="http://www.w3.org/2000/svg" width="4" height="3"><rect width="4" height="3" fill="#3a6ea5"/></svg>
)";

// An AVIF's boxes: its brand, its (empty) metadata and its data, each of the
// length it declares.
Bytes avif(std::size_t cut = 0) {
    Bytes out = {0, 0,  0,   20,  'f', 't', 'y', 'p', 'a', 'v', 'i', 'f', 0, 0,  0,   0,   'm', 'i', 'f', '1', 0, 0,
                 0, 12, 'm', 'e', 't', 'a', 0,   0,   0,   0,   0,   0,   0, 12, 'm', 'd', 'a', 't', 1,   2,   3, 4};
    out.resize(out.size() - cut);
    return out;
}

}  // namespace

class PictureRoad : public brivanta::testing::SnapshotTest {
protected:
    // What each way gives: "stored <type>|<extension>", or the refusal
    // without its command's prefix and trace.
    std::string posted(ByteView bytes, std::string_view declared, bool too_large = false) {
        const commands::AttachedPicture picture{"imageDataUrl", declared, bytes, too_large};
        auto answer = commands::dispatch_command(commands, "catalog_store_image_data_url", "{}", app, &picture);
        return answer ? outcome(*answer, "catalog_store_image_data_url") : "no command";
    }

    std::string written(ByteView bytes, std::string_view declared) {
        return outcome(
            call("catalog_store_image_data_url", R"({"imageDataUrl":")" + data_url(declared, bytes) + R"("})"),
            "catalog_store_image_data_url");
    }

    std::string saved(ByteView bytes, std::string_view declared) {
        CatalogSnapshotDto snapshot;
        snapshot.nodes_by_id = {{"home", node("home", "playlist", "home")},
                                {"p1", node("p1", "playlist", "with a picture", data_url(declared, bytes))}};
        snapshot.children_by_playlist_id = {{"home", {"p1"}}, {"p1", {}}};
        snapshot.parent_by_id = {{"home", std::nullopt}, {"p1", "home"}};
        snapshot.current_path = {"home"};
        commands::Answer answer;
        CatalogSnapshotDto stored = persist(snapshot, &answer);
        if (!answer.ok) return outcome(answer, "catalog_persist_snapshot");
        return stored_row(stored.nodes_by_id["p1"].image_src);
    }

    std::string outcome(const commands::Answer& answer, std::string_view command) {
        if (!answer.ok) {
            const std::string text = rejection(answer);
            const std::string prefix = std::string(command) + " failed: ";
            return text.starts_with(prefix) ? text.substr(prefix.size()) : text;
        }
        auto value = json::parse(answer.json);
        const json::Value* source = value ? value->find("imageSrc") : nullptr;
        return stored_row(source && source->is_string() ? source->as_string() : "");
    }

    std::string stored_row(const std::string& reference) {
        if (!reference.starts_with("imgfp:")) return "kept as text " + reference.substr(0, 12);
        auto connection = open_migrated();
        return "stored " + scalar(connection, "SELECT mime_type || '|' || file_extension FROM image_asset WHERE "
                                              "fingerprint = '" +
                                                  reference.substr(6) + "'");
    }

    std::size_t stored_files() {
        std::size_t count = 0;
        if (std::filesystem::exists(images()))
            for (const auto& entry : std::filesystem::recursive_directory_iterator(images()))
                count += entry.is_regular_file();
        return count;
    }
};

TEST_F(PictureRoad, EveryWayTakesWholePicturesByTheirContentAndRefusesTheRestAlike) {
    const Bytes png = fixture("rgba.png");
    const Bytes jpeg = fixture("blocks.jpg");
    const Bytes gif = fixture("transparent.gif");
    const Bytes webp = fixture("rgba.webp");
    const Bytes bmp = fixture("rgb24.bmp");
    const std::string not_a_picture(refusal::not_a_picture);
    const std::string incomplete(refusal::incomplete);
    const Bytes png_end = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xae, 0x42, 0x60, 0x82};
    const Bytes junk(100'000, 0x5a);
    struct Case {
        std::string name;
        Bytes bytes;
        std::string declared;
        std::string outcome;
    };
    const std::vector<Case> cases = {
        {"a PNG", png, "image/png", "stored image/png|png"},
        {"a JPEG", jpeg, "image/jpeg", "stored image/jpeg|jpg"},
        {"a GIF", gif, "image/gif", "stored image/gif|gif"},
        {"a WebP", webp, "image/webp", "stored image/webp|webp"},
        {"a BMP", bmp, "image/bmp", "stored image/bmp|bmp"},
        {"an AVIF", avif(), "image/avif", "stored image/avif|avif"},
        {"an SVG", text_bytes(svg), "image/svg+xml", "stored image/svg+xml|svg"},
        // The content decides, whatever type the sender declared.
        {"a GIF declared as PNG", gif, "image/png", "stored image/gif|gif"},
        {"a PNG declared as WebP", png, "image/webp", "stored image/png|png"},
        {"a PNG with a camera's data after its end", joined(png, junk), "image/png", "stored image/png|png"},
        {"zero bytes", {}, "image/png", "cannot persist empty image payload"},
        {"text declared as PNG", text_bytes("These are notes, not a picture.\n"), "image/png", not_a_picture},
        {"text declared as SVG", text_bytes("<html><body>not a drawing</body></html>"), "image/svg+xml", not_a_picture},
        {"junk behind a PNG signature", joined(first(png, 8), junk), "image/png", incomplete},
        {"junk behind a PNG signature, with an end", joined(joined(first(png, 8), junk), png_end), "image/png",
         not_a_picture},
        {"junk behind a GIF signature", joined(text_bytes("GIF89a"), junk), "image/gif", incomplete},
        {"a cut PNG", first(png, png.size() - 1), "image/png", incomplete},
        {"a cut JPEG", first(jpeg, jpeg.size() / 2), "image/jpeg", incomplete},
        {"a cut GIF", first(gif, gif.size() - 1), "image/gif", incomplete},
        {"a cut WebP", first(webp, webp.size() - 1), "image/webp", incomplete},
        {"a cut BMP", first(bmp, bmp.size() - 1), "image/bmp", incomplete},
        {"a cut AVIF", avif(2), "image/avif", incomplete},
        {"a cut SVG", first(text_bytes(svg), svg.size() / 2), "image/svg+xml", incomplete},
    };
    std::set<std::string> stored;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t files_before = stored_files();
        const std::string by_bytes = posted(c.bytes, c.declared);
        EXPECT_EQ(by_bytes, c.outcome);
        EXPECT_EQ(written(c.bytes, c.declared), c.outcome);
        EXPECT_EQ(saved(c.bytes, c.declared), c.outcome);
        // A refusal writes nothing.
        if (!c.outcome.starts_with("stored")) EXPECT_EQ(stored_files(), files_before);
    }

    // The bytes of a posted call come with the page's own type for a Blob,
    // which says nothing: a picture is stored by its content, and anything
    // else is refused as no picture rather than as a source of another kind.
    EXPECT_EQ(posted(png, "application/octet-stream"), "stored image/png|png");
    EXPECT_EQ(posted(png, "text/html"), "stored image/png|png");
    EXPECT_EQ(posted(junk, "text/html"), not_a_picture);
    EXPECT_EQ(posted(junk, "application/octet-stream"), not_a_picture);
    // A data URL of a type the store does not take is no picture to the
    // store command, and stays the text it is in a save.
    EXPECT_EQ(written(png, "text/html"), not_a_picture);
    EXPECT_EQ(saved(png, "text/html"), "kept as text data:text/ht");
}

TEST_F(PictureRoad, ThePictureLimitHoldsOnEveryWayBeforeTheBytesAreDecoded) {
    // The largest picture taken: a whole PNG followed by data up to the limit.
    const Bytes png = fixture("rgba.png");
    Bytes largest = png;
    largest.resize(images::max_picture_bytes, 0);
    const Bytes over = joined(largest, Bytes{0});
    const std::string too_large = refusal::too_large();
    EXPECT_EQ(too_large, "This picture is larger than 32 MB. Choose a smaller file.");

    EXPECT_EQ(posted(largest, "image/png"), "stored image/png|png");
    EXPECT_EQ(written(largest, "image/png"), "stored image/png|png");
    // One byte more, on each way; a posted body declared or found too large
    // is not read and reaches the command as too large.
    EXPECT_EQ(posted(over, "image/png"), too_large);
    EXPECT_EQ(posted({}, "image/png", true), too_large);
    EXPECT_EQ(written(over, "image/png"), too_large);
    EXPECT_EQ(saved(over, "image/png"), too_large);
    // A data URL's text is measured before it is decoded: this Base64 would
    // not even decode.
    const std::string long_text = "data:image/png;base64," + std::string(images::max_picture_base64 + 4, '!');
    EXPECT_EQ(outcome(call("catalog_store_image_data_url", R"({"imageDataUrl":")" + long_text + R"("})"),
                      "catalog_store_image_data_url"),
              too_large);
    EXPECT_EQ(stored_files(), 1u);
}
