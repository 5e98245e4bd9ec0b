#pragma once

// The account records that are not messages of the account service: the
// claims read out of a session token, the session as the page sees it, and
// the account profile. A session token is never verified here; the account
// service stays the judge of its validity, the claims only tell whom the
// stored session belongs to and when it expires.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "common/result.hpp"

namespace brivanta::auth {

struct JwtClaims {
    std::string sub;
    std::string email;
    std::string tier;
    std::int64_t exp = 0;  // Unix seconds
    std::string device_id;
};

struct AuthSession {
    std::string email;
    std::string tier;
    std::int64_t exp = 0;
    std::string device_id;  // the token's claim, not the installation's id
};

struct UserProfile {
    std::string email;
    std::optional<std::string> name;
    std::optional<std::string> username;
    std::optional<std::string> app_name;
    std::optional<std::string> avatar_url;
    std::string tier;
};

// The claims in the middle part of a session token (URL-safe Base64 without
// padding, holding a JSON object or five-value array), or none when anything
// about the token cannot be read. White space around the token is ignored.
std::optional<JwtClaims> decode_jwt_claims(std::string_view token);

// One JSON value (white space around it allowed) read as claims.
Result<JwtClaims> json_parse_jwt_claims(std::string_view bytes);
Result<JwtClaims> deserialize_jwt_claims(const json::Value& value);
Result<UserProfile> deserialize_user_profile(const json::Value& value);

AuthSession session_from_claims(const JwtClaims& claims);

// Compact JSON: {"email","tier","exp","device_id"} and the six profile keys
// in declared order, absent values as null.
void serialize_auth_session(const AuthSession& session, std::string& out);
std::string serialize_auth_session_result(const AuthSession& session);
std::string serialize_user_profile_result(const UserProfile& profile);

}  // namespace brivanta::auth
