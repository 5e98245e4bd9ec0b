/*
 * Reads claims and profiles out of JSON through constant field tables, and writes sessions and
 * profiles back as JSON text. A token's middle part goes from decode_jwt_claims through
 * json_parse_jwt_claims to deserialize_jwt_claims; session_from_claims then picks what
 * serialize_auth_session writes. No state is kept between calls.
 */
#include "auth/session_records.hpp"

#include "auth/exact_record.hpp"
#include "common/base64.hpp"
#include "common/text.hpp"

namespace brivanta::auth {

namespace {

// Ties each JSON key to the member it fills and the reader for that member's type; a row beyond
// the declared size of five does not compile.
constexpr std::array<json::Field<JwtClaims>, 5> claim_fields{{
    {"sub", read_member<JwtClaims, &JwtClaims::sub, json::read_string>},
    {"email", read_member<JwtClaims, &JwtClaims::email, json::read_string>},
    {"tier", read_member<JwtClaims, &JwtClaims::tier, json::read_string>},
    {"exp", read_member<JwtClaims, &JwtClaims::exp, json::read_i64>},
    {"device_id", read_member<JwtClaims, &JwtClaims::device_id, json::read_string>},
}};

constexpr std::array<json::Field<UserProfile>, 6> profile_fields{{
    {"email", read_member<UserProfile, &UserProfile::email, json::read_string>},
    {"name", read_member<UserProfile, &UserProfile::name, json::read_optional_string>, false},
    {"username", read_member<UserProfile, &UserProfile::username, json::read_optional_string>, false},
    {"app_name", read_member<UserProfile, &UserProfile::app_name, json::read_optional_string>, false},
    {"avatar_url", read_member<UserProfile, &UserProfile::avatar_url, json::read_optional_string>, false},
    {"tier", read_member<UserProfile, &UserProfile::tier, json::read_string>},
}};

// The key goes out before the value is looked at, so an absent name still gives "name":null and
// the object keeps all its keys.
void write_optional(json::Writer& writer, std::string_view key, const std::optional<std::string>& value) {
    writer.key(key);
    if (value)
        writer.string(*value);
    else
        writer.null();
}

}  // namespace

Result<JwtClaims> deserialize_jwt_claims(const json::Value& value) {
    return read_exact_record(value, "JwtClaims", claim_fields);
}

Result<UserProfile> deserialize_user_profile(const json::Value& value) {
    return read_exact_record(value, "UserProfile", profile_fields);
}

Result<JwtClaims> json_parse_jwt_claims(std::string_view bytes) { return parse_body(bytes, deserialize_jwt_claims); }

// Needs two dots but never looks at what follows the second. Each failure ends as none, its reason
// dropped.
std::optional<JwtClaims> decode_jwt_claims(std::string_view token) {
    std::string_view trimmed = text::trim_unicode_space(token);
    size_t first = trimmed.find('.');
    if (first == std::string_view::npos) return std::nullopt;
    size_t second = trimmed.find('.', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    // For "aa.bbb.cc" first is 2 and second is 6, so this takes 3 characters from position 3:
    // "bbb".
    auto payload = base64::decode_url(trimmed.substr(first + 1, second - first - 1));
    if (!payload) return std::nullopt;
    auto claims = json_parse_jwt_claims(as_text(*payload));
    if (!claims) return std::nullopt;
    return std::move(*claims);
}

AuthSession session_from_claims(const JwtClaims& claims) {
    // Filled by position: three members are strings, so swapping two of them would still compile.
    // The claims' sub is left out.
    return AuthSession{claims.email, claims.tier, claims.exp, claims.device_id};
}

void serialize_auth_session(const AuthSession& session, std::string& out) {
    json::Writer writer(out);
    writer.begin_object();
    writer.key("email");
    writer.string(session.email);
    writer.key("tier");
    writer.string(session.tier);
    writer.key("exp");
    writer.integer(session.exp);
    writer.key("device_id");
    writer.string(session.device_id);
    writer.end_object();
}

std::string serialize_auth_session_result(const AuthSession& session) {
    std::string out;
    serialize_auth_session(session, out);
    return out;
}

// The keys are written by hand, apart from profile_fields, so a new profile member needs a change
// in both places.
std::string serialize_user_profile_result(const UserProfile& profile) {
    std::string out;
    json::Writer writer(out);
    writer.begin_object();
    writer.key("email");
    writer.string(profile.email);
    write_optional(writer, "name", profile.name);
    write_optional(writer, "username", profile.username);
    write_optional(writer, "app_name", profile.app_name);
    write_optional(writer, "avatar_url", profile.avatar_url);
    writer.key("tier");
    writer.string(profile.tier);
    writer.end_object();
    return out;
}

}  // namespace brivanta::auth
