#pragma once

// Parsing of absolute URLs after the WHATWG URL Standard's basic parser, for
// the texts that arrive from outside (deep links, URLs the page asks us to
// open). We serialise what we parse, so callers hand on the normalised form.
//
// Covered: scheme, special and non-special authorities (user info, host, port
// with default ports dropped), IPv4 hosts in every numeric form, dot segments,
// opaque paths, query, fragment and the percent-encode sets. Not covered: base
// URLs (relative references fail), international domain names (a host with
// non-ASCII characters fails) and the canonical compression of IPv6 addresses
// (kept as written, lower-cased).

#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace brivanta::url {

struct Url {
    std::string scheme;  // lower case, without ":"
    std::string username;
    std::string password;
    std::optional<std::string> host;  // absent for URLs without authority
    std::optional<int> port;          // absent for the scheme's default port
    std::string path;                 // serialised path (opaque or "/a/b")
    std::optional<std::string> query;
    std::optional<std::string> fragment;
    std::string href;  // the whole serialised URL
};

Result<Url> parse_absolute(std::string_view input);

}  // namespace brivanta::url
