#pragma once

// The two readers of absolute URLs, each for its own callers:
//
// parse_whatwg: the WHATWG URL Standard's basic parser, as a browser reads a
// URL, for deep links and the account service's address. We serialise what
// we parse, so callers hand on the normalised form.
//
// parse_rfc3986_strict: RFC 3986 read strictly through GLib, escapes kept as
// written, for the URLs the page asks us to launch: what does not follow the
// grammar fails instead of being read some lenient way.
//
// The WHATWG reader covers: scheme, special and non-special authorities (user info, host, port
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

Result<Url> parse_whatwg(std::string_view input);

struct Rfc3986Uri {
    std::string scheme;               // lower case, without ":"
    std::optional<std::string> host;  // absent for URIs without authority
    std::string path;                 // as written, escapes kept
    std::string href;                 // the whole URI as GLib serialises it
};

// Whether every character of `text` is one RFC 3986 has a use for
// (unreserved, reserved or "%"): no blank, control, non-ASCII byte, nor any of
// "\^{}|"<>`".
bool has_only_rfc3986_characters(std::string_view text);

// Fails (nullopt) on a character outside RFC 3986's set anywhere, also one
// that only an escaped host holds once read, and on any text outside the
// grammar (a bad escape, a relative reference).
std::optional<Rfc3986Uri> parse_rfc3986_strict(std::string_view input);

}  // namespace brivanta::url
