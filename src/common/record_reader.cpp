/*
 * Turns single JSON values into C++ values without converting between kinds: each reader tests the
 * kind first and takes the value out only when it fits. A failure travels back as text that says
 * what was expected. The optional readers map null to an empty optional and otherwise keep the
 * same rule.
 */
#include "common/record_reader.hpp"

#include <limits>

namespace brivanta::json {

Result<std::string> read_string(const Value& value) {
    if (!value.is_string()) return fail(invalid_type(value, "a string"));
    return value.as_string();
}

Result<bool> read_bool(const Value& value) {
    if (!value.is_bool()) return fail(invalid_type(value, "a boolean"));
    return value.as_bool();
}

// Null and false stay distinct: null gives an empty optional. A key absent from an object reaches
// no reader; read_record then goes by `required`.
Result<std::optional<bool>> read_optional_bool(const Value& value) {
    if (value.is_null()) return std::optional<bool>{};
    if (!value.is_bool()) return fail(invalid_type(value, "a boolean"));
    return std::optional<bool>{value.as_bool()};
}

Result<std::optional<std::string>> read_optional_string(const Value& value) {
    if (value.is_null()) return std::optional<std::string>{};
    if (!value.is_string()) return fail(invalid_type(value, "a string"));
    return std::optional<std::string>{value.as_string()};
}

Result<std::vector<std::string>> read_string_list(const Value& value) {
    if (!value.is_array()) return fail(invalid_type(value, "a sequence"));
    std::vector<std::string> out;
    out.reserve(value.as_array().size());
    for (const Value& item : value.as_array()) {
        // One wrong item rejects the whole list, and the text describes that item, not the list.
        if (!item.is_string()) return fail(invalid_type(item, "a string"));
        out.push_back(item.as_string());
    }
    return out;
}

Result<std::int64_t> read_i64(const Value& value) {
    if (value.kind() == Kind::Integer) return value.as_int();
    if (value.kind() == Kind::Unsigned) return fail("invalid value: " + describe_found(value) + ", expected i64");
    return fail(invalid_type(value, "i64"));
}

Result<std::optional<std::int64_t>> read_optional_i64(const Value& value) {
    if (value.is_null()) return std::optional<std::int64_t>{};
    auto v = read_i64(value);
    if (!v) return std::unexpected(v.error());
    return std::optional<std::int64_t>{*v};
}

Result<std::uint32_t> read_u32(const Value& value) {
    if (value.kind() == Kind::Integer) {
        std::int64_t v = value.as_int();
        // Both bounds are tested before the cast, which would otherwise wrap: 4294967295 passes,
        // while -1 and 4294967296 are refused.
        if (v >= 0 && v <= std::numeric_limits<std::uint32_t>::max()) return static_cast<std::uint32_t>(v);
        return fail("invalid value: " + describe_found(value) + ", expected u32");
    }
    if (value.kind() == Kind::Unsigned) return fail("invalid value: " + describe_found(value) + ", expected u32");
    return fail(invalid_type(value, "u32"));
}

}  // namespace brivanta::json
