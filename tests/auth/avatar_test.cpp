// The avatar download against the fake service: the data URL and the cached
// copy, and what is refused (other schemes, too many redirects, oversized or
// non-picture bodies).

#include "auth/avatar.hpp"

#include <gtest/gtest.h>

#include "auth/account_fixture.hpp"
#include "common/base64.hpp"
#include "common/file_io.hpp"
#include "common/sha256.hpp"

namespace brivanta::testing {
namespace {

// The eight signature bytes are the only part that looks like a PNG; the rest is plain text. The
// tests below can therefore count on the leading bytes being enough for a body to pass as a
// picture.
const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "rest of a picture";

// Has its own small set of members instead of using AccountTest, so these tests need no keyring
// and are not skipped where no Secret Service answers.
class AvatarTest : public ::testing::Test {
protected:
    // The path is appended to the base URL as it stands, so it must begin with a slash. A URL of
    // another scheme has to go to download_avatar directly.
    Result<std::string> download(const std::string& path) {
        return auth::download_avatar(app, fake_settings(service), service.base_url() + path);
    }

    TempDir folder;
    // Must stay below `folder`, whose path its initialiser reads. The cached pictures are looked
    // for under this folder.
    ScopedEnv appdata{"APPDATA", (folder.path() / "appdata").string()};
    FakeAccountService service;
    FakeApp app{folder.path()};
};

TEST_F(AvatarTest, PictureBecomesADataUrlAndACachedFile) {
    service.answer("GET", "/a.png", {.body = png, .content_type = "image/png; charset=binary"});
    auto data_url = download("/a.png");
    ASSERT_TRUE(data_url) << data_url.error();
    EXPECT_EQ(*data_url, "data:image/png;base64," + base64::encode(png));
    // The file is named after the SHA-256 of the picture's bytes, not after the URL, and the
    // extension follows from the media type without its "; charset=binary" parameter.
    auto file = folder.path() / "appdata" / "brivanta" / "avatars" / (sha256_hex(png) + ".png");
    EXPECT_EQ(files::read_file(file).value(), png);
    EXPECT_FALSE(service.requests().at(0).headers.contains("authorization"));

    // Redirects are followed, within bounds.
    service.answer("GET", "/moved", {.status = 302, .headers = {{"Location", service.base_url() + "/a.png"}}});
    EXPECT_TRUE(download("/moved"));
}

TEST_F(AvatarTest, MediaTypeAndExtension) {
    // A missing header, a non-ASCII byte or a control character gives image/jpeg, while an empty
    // or unlisted type is kept as sent. Matching is case-sensitive, so "IMAGE/PNG" stays as it is
    // and gets the fallback extension jpg.
    const std::tuple<std::optional<std::string>, std::string_view, std::string_view> cases[] = {
        {std::nullopt, "image/jpeg", "jpg"},
        {"image/webp", "image/webp", "webp"},
        {"image/gif ; q=1", "image/gif", "gif"},
        {"IMAGE/PNG", "IMAGE/PNG", "jpg"},
        {"", "", "jpg"},
        {"image/p\xc3\xa9g", "image/jpeg", "jpg"},
        {"image/png\x01", "image/jpeg", "jpg"},
        {"image/avif", "image/avif", "jpg"},
    };
    for (const auto& [header, type, extension] : cases) {
        EXPECT_EQ(auth::avatar_media_type(header), type);
        EXPECT_EQ(auth::avatar_extension(auth::avatar_media_type(header)), extension);
    }
}

TEST_F(AvatarTest, RefusesWhatIsNotAPictureOverHttp) {
    auto file_url = auth::download_avatar(app, fake_settings(service), "file:///etc/passwd");
    ASSERT_FALSE(file_url);
    EXPECT_TRUE(file_url.error().message().starts_with("avatar download failed: builder error")) << file_url.error();

    service.answer("GET", "/to-file", {.status = 302, .headers = {{"Location", "file:///etc/passwd"}}});
    auto redirected = download("/to-file");
    ASSERT_FALSE(redirected);
    EXPECT_TRUE(redirected.error().message().starts_with("avatar download failed: error following redirect"))
        << redirected.error();

    service.answer("GET", "/loop", {.status = 302, .headers = {{"Location", service.base_url() + "/loop"}}});
    auto looping = download("/loop");
    ASSERT_FALSE(looping);
    EXPECT_TRUE(looping.error().message().starts_with("avatar download failed: error following redirect"))
        << looping.error();
    // One request for /to-file and six for /loop, the first plus five followed redirects. The file
    // URLs add nothing to the count.
    EXPECT_EQ(service.requests().size(), 1u + 6u);

    // 9 << 20 is 9437184 bytes, one MiB above the limit of 8388608 named in the error.
    service.answer("GET", "/huge.png", {.content_type = "image/png", .oversize = 9 << 20});
    auto huge = download("/huge.png");
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error(),
              "cannot read avatar bytes: error decoding response body: the body is larger than 8388608 bytes");

    // The declared type is an accepted one, so only a look at the body itself can refuse this
    // answer.
    service.answer("GET", "/page", {.body = "<html>", .content_type = "image/png"});
    EXPECT_EQ(download("/page").error(), "avatar is not a picture: only PNG, JPEG, GIF and WebP are accepted");
    service.answer("GET", "/missing", {.status = 404});
    EXPECT_EQ(download("/missing").error(), "avatar download error 404");
    // Checked last, so it covers every refusal above: none of them may even create the cache
    // folder.
    EXPECT_FALSE(files::exists(folder.path() / "appdata" / "brivanta" / "avatars"));
}

}  // namespace
}  // namespace brivanta::testing
