#pragma once

// Strict readers of JSON values into records. A record is read from an object
// by key or from an array by position in declared order, with the rejection
// texts the command interface promises ("invalid type", "missing field",
// "duplicate field", "invalid length").

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"

namespace brivanta::json {

// Readers of single values; each error is the "invalid type" text.
Result<std::string> read_string(const Value& value);                    // a string
Result<bool> read_bool(const Value& value);                             // a boolean
Result<std::optional<bool>> read_optional_bool(const Value& value);     // null, true, false
Result<std::vector<std::string>> read_string_list(const Value& value);  // a sequence of strings
Result<std::int64_t> read_i64(const Value& value);                      // i64
Result<std::optional<std::int64_t>> read_optional_i64(const Value& value);
Result<std::uint32_t> read_u32(const Value& value);  // u32
Result<std::optional<std::string>> read_optional_string(const Value& value);

template <typename T>
struct Field {
    std::string_view key;
    // Reads the value into its place in the record; the error is the reader's.
    Status (*read)(const Value& value, T& record);
    // An absent required field rejects the record; an absent optional one
    // keeps what the record was initialised with.
    bool required = true;
};

// Reads `value` as the record named `name` (without the "struct " prefix).
template <typename T, std::size_t N>
Result<T> read_record(const Value& value, std::string_view name, const std::array<Field<T>, N>& fields, T record = {}) {
    if (value.is_object()) {
        const Object& members = value.as_object();
        // Most records come whole and sound, and then the order in which the
        // fields are read makes no difference: each field fills its own part.
        // So they are first read in the order they stand, finding each key
        // from the field after the last one found, which is right at once
        // when the keys come in declared order. Only a record with a fault
        // is read again the exact way below, whose first fault is the one
        // reported.
        {
            T fast = record;
            std::array<bool, N> seen{};
            std::size_t next = 0;
            bool sound = true;
            for (const Member& m : members) {
                std::size_t i = next;
                std::size_t tried = 0;
                while (tried < N && fields[i].key != m.first) {
                    i = i + 1 == N ? 0 : i + 1;
                    ++tried;
                }
                if (tried == N) continue;  // a key of no field
                if (seen[i] || !fields[i].read(m.second, fast)) {
                    sound = false;
                    break;
                }
                seen[i] = true;
                next = i + 1 == N ? 0 : i + 1;
            }
            for (std::size_t i = 0; sound && i < N; ++i) sound = seen[i] || !fields[i].required;
            if (sound) return fast;
        }
        // Entries are visited in ascending byte order of their keys.
        std::vector<const Member*> order;
        order.reserve(members.size());
        for (const Member& m : members) order.push_back(&m);
        std::stable_sort(order.begin(), order.end(),
                         [](const Member* a, const Member* b) { return a->first < b->first; });
        std::array<bool, N> seen{};
        for (const Member* m : order) {
            for (std::size_t i = 0; i < N; ++i) {
                if (fields[i].key != m->first) continue;
                if (seen[i]) return fail("duplicate field `" + m->first + "`");
                seen[i] = true;
                if (auto ok = fields[i].read(m->second, record); !ok) return std::unexpected(std::move(ok).error());
                break;
            }
        }
        for (std::size_t i = 0; i < N; ++i)
            if (!seen[i] && fields[i].required) return fail("missing field `" + std::string(fields[i].key) + "`");
        return record;
    }
    if (value.is_array()) {
        const Array& items = value.as_array();
        for (std::size_t i = 0; i < N; ++i) {
            if (i < items.size()) {
                if (auto ok = fields[i].read(items[i], record); !ok) return std::unexpected(std::move(ok).error());
            } else if (fields[i].required) {
                return fail("invalid length " + std::to_string(i) + ", expected struct " + std::string(name) +
                            " with " + std::to_string(N) + " elements");
            }
        }
        if (items.size() > N)
            return fail("invalid length " + std::to_string(items.size()) + ", expected fewer elements in array");
        return record;
    }
    return fail(invalid_type(value, "struct " + std::string(name)));
}

}  // namespace brivanta::json
