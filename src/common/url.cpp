/*
 * Reads URLs in two ways. parse_whatwg is the forgiving one: it cleans the text, takes the scheme,
 * cuts fragment and query off the end, splits the authority from the path, normalises each part
 * and builds `href` from the results. parse_rfc3986_strict repairs nothing: it lets GLib parse and
 * write the URI, then accepts it only if the written form reads back the same. The helpers work on
 * bytes and keep no state between calls.
 */
#include "common/url.hpp"

#include <glib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "common/percent_encoding.hpp"

namespace brivanta::url {

namespace {

bool is_alpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
char lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : static_cast<char>(c); }

std::string lowercase(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return lower(c); });
    return out;
}

// The encode sets of the standard, each a superset of the previous where the
// standard says so.
enum class EncodeSet { C0, Fragment, Query, SpecialQuery, Path, Userinfo };

// Whether `c` must be escaped. Controls, DEL and bytes above ASCII belong to every set. "%"
// belongs to none, so an escape already in the input passes through: "%20" does not become
// "%2520".
bool in_set(unsigned char c, EncodeSet set) {
    if (c < 0x20 || c > 0x7E) return true;
    switch (set) {
    case EncodeSet::C0: return false;
    case EncodeSet::Fragment: return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::Query: return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::SpecialQuery: return in_set(c, EncodeSet::Query) || c == '\'';
    case EncodeSet::Path: return in_set(c, EncodeSet::Query) || c == '?' || c == '`' || c == '{' || c == '}';
    case EncodeSet::Userinfo:
        return in_set(c, EncodeSet::Path) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
               (c >= '[' && c <= '^') || c == '|';
    }
    return false;
}

// Escapes byte by byte, so a character of several UTF-8 bytes becomes several escapes: C3 A9 is
// written "%C3%A9".
std::string encode(std::string_view text, EncodeSet set) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (in_set(c, set)) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::optional<int> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

bool is_special(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
           scheme == "file";
}

bool is_forbidden_host_code_point(unsigned char c) {
    // The length is given because the list starts with a NUL byte, at which a plain C string would
    // end.
    static constexpr std::string_view forbidden = std::string_view("\0\t\n\r #/:<>?@[\\]^|", 18);
    return forbidden.find(static_cast<char>(c)) != std::string_view::npos;
}

// "%" is refused here because parse_host checks after decoding: one that is still there began no
// valid escape, as in "a%zz.com".
bool is_forbidden_domain_code_point(unsigned char c) {
    return is_forbidden_host_code_point(c) || c < 0x20 || c == '%' || c == 0x7F;
}

// One IPv4 part: decimal, "0x" hexadecimal or "0" octal.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
    if (part.empty()) return std::nullopt;
    int radix = 10;
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        radix = 16;
        part.remove_prefix(2);
    } else if (part.size() >= 2 && part[0] == '0') {
        radix = 8;
        part.remove_prefix(1);
    }
    // Nothing after the "0x" counts as zero. A lone "0" does not come this way; it is read as
    // decimal.
    if (part.empty()) return 0;
    std::uint64_t value = 0;
    for (unsigned char c : part) {
        int digit = radix == 16 ? percent::hex_value(c) : (is_digit(c) ? c - '0' : -1);
        if (digit < 0 || digit >= radix) return std::nullopt;
        value = value * radix + digit;
        // Stops long digit runs before the 64-bit value can overflow; the bound is looser than an
        // address needs, and parse_ipv4 applies the exact limits.
        if (value > 0xFFFFFFFFull * 256) return std::nullopt;
    }
    return value;
}

// Returns at least one label, so callers may use back(): "" gives one empty label, and "a.b."
// gives "a", "b" and "". The labels are views into `host`.
std::vector<std::string_view> split_labels(std::string_view host) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        size_t dot = host.find('.', start);
        parts.push_back(host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return parts;
}

bool ends_in_number(std::string_view host) {
    std::vector<std::string_view> parts = split_labels(host);
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    std::string_view last = parts.back();
    if (!last.empty() && std::ranges::all_of(last, [](unsigned char c) { return is_digit(c); })) return true;
    return ipv4_number(last).has_value() && last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X');
}

Result<std::string> parse_ipv4(std::string_view host) {
    std::vector<std::string_view> parts = split_labels(host);
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return fail("invalid IPv4 address");
    std::vector<std::uint64_t> numbers;
    for (std::string_view part : parts) {
        auto number = ipv4_number(part);
        // An empty label inside the host, as in "1..2", has no number and is refused here too.
        if (!number) return fail("invalid IPv4 address");
        numbers.push_back(*number);
    }
    for (size_t i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i] > 255) return fail("invalid IPv4 address");
    std::uint64_t limit = 1ull << (8 * (5 - numbers.size()));
    if (numbers.back() >= limit) return fail("invalid IPv4 address");
    std::uint64_t address = numbers.back();
    for (size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        if (!out.empty()) out += '.';
        out += std::to_string((address >> shift) & 255);
    }
    return out;
}

// Three kinds of host: a bracketed one, an opaque one for schemes that are not special, and a
// domain, which may turn out to be an IPv4 address.
Result<std::string> parse_host(std::string_view input, bool special) {
    if (!input.empty() && input.front() == '[') {
        if (input.back() != ']' || input.size() < 3) return fail("invalid IPv6 address");
        for (unsigned char c : input.substr(1, input.size() - 2))
            if (percent::hex_value(c) < 0 && c != ':' && c != '.') return fail("invalid IPv6 address");
        return lowercase(input);
    }
    if (!special) {
        for (unsigned char c : input)
            if (is_forbidden_host_code_point(c)) return fail("forbidden host code point");
        return encode(input, EncodeSet::C0);
    }
    // Lenient, as the host parser decodes: a "%" without two hex digits stays.
    std::string domain = percent::decode_lenient(input);
    // The checks run on the decoded text, so a delimiter hidden in an escape is caught: "a%2Fb"
    // has become "a/b" and is refused.
    for (unsigned char c : domain) {
        if (c > 0x7E) return fail("international domain names are not supported");
        if (is_forbidden_domain_code_point(c)) return fail("forbidden domain code point");
    }
    domain = lowercase(domain);
    if (domain.empty()) return fail("empty host");
    if (ends_in_number(domain)) return parse_ipv4(domain);
    return domain;
}

bool is_single_dot(std::string_view segment) { return segment == "." || lowercase(segment) == "%2e"; }

// Escaped dots count as dots, so "%2E%2e" climbs a level just as ".." does.
bool is_double_dot(std::string_view segment) {
    std::string s = lowercase(segment);
    return s == ".." || s == ".%2e" || s == "%2e." || s == "%2e%2e";
}

// A hierarchical path: segments split at "/" (and "\" for special schemes),
// dot segments applied, each segment percent-encoded.
std::string parse_path(std::string_view input, bool special) {
    std::vector<std::string> segments;
    size_t start = 0;
    // The leading separator is skipped because the output puts a "/" before every segment. An
    // empty input still yields one empty segment, hence "/".
    if (!input.empty() && (input[0] == '/' || (special && input[0] == '\\'))) start = 1;
    for (;;) {
        size_t end = start;
        while (end < input.size() && input[end] != '/' && !(special && input[end] == '\\')) ++end;
        std::string_view segment = input.substr(start, end - start);
        bool last = end >= input.size();
        if (is_double_dot(segment)) {
            // At the root there is nothing to remove, so surplus ".." segments vanish: "/../a"
            // gives "/a".
            if (!segments.empty()) segments.pop_back();
            // A dot segment at the end leaves an empty segment, so the result keeps its final
            // slash: "/a/b/.." becomes "/a/" and "/a/." becomes "/a/".
            if (last) segments.emplace_back();
        } else if (is_single_dot(segment)) {
            if (last) segments.emplace_back();
        } else {
            segments.push_back(encode(segment, EncodeSet::Path));
        }
        if (last) break;
        start = end + 1;
    }
    std::string out;
    for (const std::string& segment : segments) out += "/" + segment;
    return out;
}

}  // namespace

Result<Url> parse_whatwg(std::string_view raw) {
    // Leading and trailing C0 controls and spaces go, and so does every tab
    // and line break inside.
    while (!raw.empty() && static_cast<unsigned char>(raw.front()) <= 0x20) raw.remove_prefix(1);
    while (!raw.empty() && static_cast<unsigned char>(raw.back()) <= 0x20) raw.remove_suffix(1);
    std::string input;
    for (char c : raw)
        if (c != '\t' && c != '\n' && c != '\r') input += c;

    Url url;
    size_t colon = input.find(':');
    // There is no base URL to resolve against, so text without a scheme is refused. The scheme
    // must start with a letter.
    if (colon == std::string::npos || colon == 0 || !is_alpha(input[0])) return fail("not an absolute URL");
    for (size_t i = 1; i < colon; ++i) {
        unsigned char c = input[i];
        if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return fail("invalid scheme");
    }
    url.scheme = lowercase(std::string_view(input).substr(0, colon));
    bool special = is_special(url.scheme);
    // `rest` and the pieces cut from it below are views into `input`, which must not change from
    // here on.
    std::string_view rest = std::string_view(input).substr(colon + 1);

    // Fragment and query come off the end first; what remains is the
    // authority and the path.
    if (auto hash = rest.find('#'); hash != std::string_view::npos) {
        url.fragment = encode(rest.substr(hash + 1), EncodeSet::Fragment);
        rest = rest.substr(0, hash);
    }
    // The query is sought after the fragment is gone, so a "?" behind the "#" stays part of the
    // fragment.
    std::optional<std::string_view> raw_query;
    if (auto question = rest.find('?'); question != std::string_view::npos) {
        raw_query = rest.substr(question + 1);
        rest = rest.substr(0, question);
    }

    auto is_slash = [&](char c) { return c == '/' || (special && c == '\\'); };
    bool has_authority = false;
    if (special && url.scheme != "file") {
        while (!rest.empty() && is_slash(rest.front())) rest.remove_prefix(1);
        has_authority = true;
    } else if (rest.size() >= 2 && is_slash(rest[0]) && is_slash(rest[1])) {
        rest.remove_prefix(2);
        has_authority = true;
    }

    if (has_authority) {
        size_t end = 0;
        while (end < rest.size() && !is_slash(rest[end])) ++end;
        std::string_view authority = rest.substr(0, end);
        rest = rest.substr(end);
        // The last "@" ends the user information and an earlier one is escaped: "a@b@host" has
        // user "a%40b" and host "host". Within it, the first ":" starts the password.
        if (auto at = authority.rfind('@'); at != std::string_view::npos) {
            std::string_view userinfo = authority.substr(0, at);
            authority = authority.substr(at + 1);
            auto split = userinfo.find(':');
            url.username = encode(userinfo.substr(0, split), EncodeSet::Userinfo);
            if (split != std::string_view::npos) url.password = encode(userinfo.substr(split + 1), EncodeSet::Userinfo);
        }
        std::string_view host = authority;
        std::optional<std::string_view> port;
        size_t bracket = authority.rfind(']');
        size_t port_colon = authority.rfind(':');
        // A colon before the closing bracket belongs to the address: "[::1]" has no port, while
        // "[::1]:80" has port 80.
        if (port_colon != std::string_view::npos && (bracket == std::string_view::npos || port_colon > bracket)) {
            host = authority.substr(0, port_colon);
            port = authority.substr(port_colon + 1);
        }
        if (url.scheme == "file") {
            if (port && !port->empty()) return fail("a file URL has no port");
            std::string parsed = host.empty() ? std::string() : TRY(parse_host(host, true));
            // "localhost" and no host mean the same in a file URL, so both get the empty host and
            // the same `href`.
            url.host = parsed == "localhost" ? std::string() : parsed;
        } else {
            if (host.empty() && (special || !url.username.empty() || !url.password.empty() || (port && !port->empty())))
                return fail("missing host");
            url.host = TRY(parse_host(host, special));
        }
        if (port && !port->empty()) {
            if (!std::ranges::all_of(*port, [](unsigned char c) { return is_digit(c); })) return fail("invalid port");
            // Leading zeros go before the length test, so "00080" is port 80. At most five digits
            // then reach std::stoi, which keeps the number within an int.
            std::string_view digits = *port;
            while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
            if (digits.size() > 5 || std::stoi(std::string(digits)) > 65535) return fail("port out of range");
            int number = std::stoi(std::string(digits));
            if (default_port(url.scheme) != number) url.port = number;
        }
        url.path = rest.empty() && !special ? std::string() : parse_path(rest, special);
    } else if (url.scheme == "file") {
        url.host = std::string();
        url.path = parse_path(rest, true);
    } else if (!rest.empty() && rest.front() == '/') {
        url.path = parse_path(rest, special);
    } else {
        // An opaque path, as in "mailto:someone@example.com".
        url.path = encode(rest, EncodeSet::C0);
    }

    if (raw_query) url.query = encode(*raw_query, special ? EncodeSet::SpecialQuery : EncodeSet::Query);

    url.href = url.scheme + ":";
    // Presence is tested, not emptiness, so an empty host still gets its "//".
    if (url.host) {
        url.href += "//";
        if (!url.username.empty() || !url.password.empty()) {
            url.href += url.username;
            if (!url.password.empty()) url.href += ":" + url.password;
            url.href += "@";
        }
        url.href += *url.host;
        if (url.port) url.href += ":" + std::to_string(*url.port);
    } else if (url.path.starts_with("//")) {
        // Without a host, a path starting with "//" would read back as an authority. "foo:/.//x"
        // has the path "//x", and this prefix restores the original meaning.
        url.href += "/.";
    }
    url.href += url.path;
    if (url.query) url.href += "?" + *url.query;
    if (url.fragment) url.href += "#" + *url.fragment;
    return url;
}

// Tests characters, not grammar: a stray "%" or "[" passes, while spaces, controls, backslashes
// and bytes above ASCII do not.
bool has_only_rfc3986_characters(std::string_view text) {
    static constexpr std::string_view marks = "-._~:/?#[]@!$&'()*+,;=%";
    return std::ranges::all_of(text, [](unsigned char c) {
        return is_alpha(c) || is_digit(c) || marks.find(static_cast<char>(c)) != std::string_view::npos;
    });
}

std::optional<Rfc3986Uri> parse_rfc3986_strict(std::string_view input) {
    // GLib reads some characters outside the grammar (a backslash among
    // them) that a browser reads its own way: "https://good.com\@evil.com/"
    // is host evil.com to GLib and good.com to a browser.
    if (!has_only_rfc3986_characters(input)) return std::nullopt;
    // GLib needs a NUL-terminated string, which a view does not promise. A NUL inside the text has
    // already been refused by the character test.
    const std::string text(input);
    // Escapes stay as they are: decoding them would change what the URI
    // means ("%26" in a query value would split it, "%2F" would become a
    // path step).
    GUri* parsed = g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED, nullptr);
    if (!parsed) return std::nullopt;
    // The getters return pointers that `parsed` owns, so the parts are copied into `uri` before it
    // is released.
    Rfc3986Uri uri;
    uri.scheme = g_uri_get_scheme(parsed);
    if (const char* host = g_uri_get_host(parsed)) uri.host = host;
    uri.path = g_uri_get_path(parsed);
    // A URI that parses need not serialise: with no host, a path that the
    // dot segments left starting with "//" ("https:/..//x") would read as
    // an authority, and GLib refuses to write it.
    if (!uri.host && uri.path.starts_with("//")) {
        g_uri_unref(parsed);
        return std::nullopt;
    }
    char* serialised = g_uri_to_string(parsed);
    g_uri_unref(parsed);
    if (!serialised) return std::nullopt;
    uri.href = serialised;
    g_free(serialised);
    // The host is kept decoded whatever the flags: "a%1a" comes back holding
    // a control character and "evil.com%5C.good.com" a backslash, which are
    // refused like ones typed.
    if (!has_only_rfc3986_characters(uri.href)) return std::nullopt;
    // And a decoded delimiter reads as one in the written form ("a%3aUTF-8"
    // comes back as host "a" and port "UTF-8"): a URI whose written form does
    // not read back as the same URI is refused, so that what is checked is
    // what is used.
    GUri* again = g_uri_parse(uri.href.c_str(), G_URI_FLAGS_ENCODED, nullptr);
    if (!again) return std::nullopt;
    const char* again_host = g_uri_get_host(again);
    char* rewritten = g_uri_to_string(again);
    // Both the text and the host must survive the second reading, including whether there is a
    // host at all. `again_host` belongs to `again`, so the comparison has to come before the
    // unref.
    const bool same =
        rewritten && uri.href == rewritten && (again_host ? uri.host && *uri.host == again_host : !uri.host);
    g_free(rewritten);
    g_uri_unref(again);
    if (!same) return std::nullopt;
    return uri;
}

}  // namespace brivanta::url
