// URLs from outside: deep links on the command line and from a second start,
// URLs the page asks the opener to launch, local-file request paths and
// Range headers.
#include <cstdlib>

#include "auth/deep_link.hpp"
#include "common/percent_encoding.hpp"
#include "common/url.hpp"
#include "platform/call_router.hpp"
#include "platform/local_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace brivanta;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto url = url::parse_whatwg(text)) {
        // The serialised form is a fixed point.
        auto again = url::parse_whatwg(url->href);
        if (!again || again->href != url->href) std::abort();
    }
    // What is launched reads back as itself, and holds no character a
    // browser could read some other way.
    if (auto launched = platform::openable_url(text);
        launched && (!platform::openable_url(*launched) || !url::has_only_rfc3986_characters(*launched)))
        std::abort();
    (void)auth::parse_deep_link_payload(text);
    (void)percent::decode_strict(text);
    if (percent::decode_lenient(text) != percent::decode_strict(text).value_or(percent::decode_lenient(text)))
        std::abort();
    const auto range = platform::parse_range_header(text, 1000);
    if (range.kind == platform::RangeRequest::Kind::Partial &&
        (range.range.length == 0 || range.range.start + range.range.length > 1000))
        std::abort();
    return 0;
}
