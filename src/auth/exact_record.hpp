#pragma once

// The account service's records are read by the common record rules, with one
// difference: the array form must hold exactly as many values as the record
// has members, optional ones included.

#include <array>
#include <string>
#include <string_view>

#include "common/record_reader.hpp"

namespace brivanta::auth {

template <typename T, std::size_t N>
Result<T> read_exact_record(const json::Value& value, std::string_view name,
                            const std::array<json::Field<T>, N>& fields) {
    if (value.is_array() && value.as_array().size() != N)
        return fail("invalid length " + std::to_string(value.as_array().size()) + ", expected struct " +
                    std::string(name) + " with " + std::to_string(N) + " elements");
    return json::read_record<T, N>(value, name, fields);
}

// The field reader that reads a value with `Read` (json::read_string and the
// like) and stores it into the record's `Member`:
// `read_member<JwtClaims, &JwtClaims::sub, json::read_string>`.
template <typename T, auto Member, auto Read>
Status read_member(const json::Value& value, T& record) {
    record.*Member = TRY(Read(value));
    return {};
}

// Parses a whole body as one JSON value and reads it with `read`.
template <typename T>
Result<T> parse_body(std::string_view body, Result<T> (*read)(const json::Value&)) {
    json::Value value = TRY(json::parse(body));
    return read(value);
}

}  // namespace brivanta::auth
