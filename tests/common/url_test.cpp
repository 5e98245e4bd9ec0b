// Parsing and serialising absolute URLs, against results of the WHATWG URL
// Standard's parser.

#include "common/url.hpp"

#include <gtest/gtest.h>

namespace brivanta::url {
namespace {

TEST(Url, SerialisesAsTheStandardDoes) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://example.com", "https://example.com/"},
        {"  https://example.com/a b\t\n ", "https://example.com/a%20b"},
        {"HTTP://User:Pa ss@EXAMPLE.com:80/./x/../y?q='1'#f g", "http://User:Pa%20ss@example.com/y?q=%271%27#f%20g"},
        {"https://example.com:8443", "https://example.com:8443/"},
        {"https:\\\\example.com\\a\\b", "https://example.com/a/b"},
        {"http://0x7f.1/", "http://127.0.0.1/"},
        {"http://2130706433/", "http://127.0.0.1/"},
        {"http://[::1]:8080/", "http://[::1]:8080/"},
        {"https://example.com/%2e%2E/a", "https://example.com/a"},
        {"brivanta://auth/callback?code=abc&pkce_id=1", "brivanta://auth/callback?code=abc&pkce_id=1"},
        {"brivanta://Auth/Callback", "brivanta://Auth/Callback"},
        {"brivanta:", "brivanta:"},
        {"brivanta:///x", "brivanta:///x"},
        {"brivanta:/a/../b", "brivanta:/b"},
        {"mailto:Someone@Example.com", "mailto:Someone@Example.com"},
        {"tel:+34 600", "tel:+34 600"},
        {"file:///tmp/a b", "file:///tmp/a%20b"},
        {"file://localhost/etc", "file:///etc"},
        {"ws://example.com:80/", "ws://example.com/"},
        {"a+b-c.d:x", "a+b-c.d:x"},
    };
    for (const auto& [input, href] : cases) {
        auto url = parse_whatwg(input);
        ASSERT_TRUE(url.has_value()) << input << ": " << url.error();
        EXPECT_EQ(url->href, href) << input;
    }
}

TEST(Url, RefusesWhatTheStandardRefuses) {
    for (const char* input :
         {"", "   ", "no scheme", "/absolute/path", "1http://x", "ht tp://x", "http://", "https://exa mple.com",
          "http://example.com:99999", "http://example.com:8x", "http://a<b", "http://256.1.1.1.1", "http://1.2.3.256",
          "brivanta://a b", "http://[zz]/", "http://%zz%/"})
        EXPECT_FALSE(parse_whatwg(input).has_value()) << '"' << input << '"';
}

TEST(Url, Parts) {
    auto url = parse_whatwg("HTTPS://user@Example.com:8443/p?q#f").value();
    EXPECT_EQ(url.scheme, "https");
    EXPECT_EQ(url.username, "user");
    EXPECT_EQ(url.host, "example.com");
    EXPECT_EQ(url.port, 8443);
    EXPECT_EQ(url.path, "/p");
    EXPECT_EQ(url.query, "q");
    EXPECT_EQ(url.fragment, "f");
}

}  // namespace
}  // namespace brivanta::url
