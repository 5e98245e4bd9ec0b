#pragma once

// A small JSON value, reader and writer of our own. We keep object members in
// their arrival order with duplicates, integers apart from floating point, and
// write texts escaping only what JSON requires, because the command records
// depend on all three (exact rejection texts, duplicate keys refused, byte-exact
// compact output).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/result.hpp"

namespace brivanta::json {

class Value;
using Array = std::vector<Value>;
using Member = std::pair<std::string, Value>;
using Object = std::vector<Member>;

enum class Kind { Null, Bool, Integer, Unsigned, Float, String, Array, Object };

class Value {
public:
    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : m_data(b) {}
    Value(int v) : m_data(static_cast<std::int64_t>(v)) {}
    Value(std::int64_t v) : m_data(v) {}
    Value(std::uint64_t v);
    Value(double v) : m_data(v) {}
    Value(std::string s) : m_data(std::move(s)) {}
    Value(std::string_view s) : m_data(std::string(s)) {}
    Value(const char* s) : m_data(std::string(s)) {}
    Value(Array a) : m_data(std::move(a)) {}
    Value(Object o) : m_data(std::move(o)) {}

    Kind kind() const { return static_cast<Kind>(m_data.index()); }
    bool is_null() const { return kind() == Kind::Null; }
    bool is_bool() const { return kind() == Kind::Bool; }
    bool is_integer() const { return kind() == Kind::Integer || kind() == Kind::Unsigned; }
    bool is_number() const { return is_integer() || kind() == Kind::Float; }
    bool is_string() const { return kind() == Kind::String; }
    bool is_array() const { return kind() == Kind::Array; }
    bool is_object() const { return kind() == Kind::Object; }

    bool as_bool() const { return std::get<bool>(m_data); }
    std::int64_t as_int() const { return std::get<std::int64_t>(m_data); }
    std::uint64_t as_uint() const { return std::get<std::uint64_t>(m_data); }
    double as_double() const { return std::get<double>(m_data); }
    const std::string& as_string() const { return std::get<std::string>(m_data); }
    std::string& as_string() { return std::get<std::string>(m_data); }
    const Array& as_array() const { return std::get<Array>(m_data); }
    Array& as_array() { return std::get<Array>(m_data); }
    const Object& as_object() const { return std::get<Object>(m_data); }
    Object& as_object() { return std::get<Object>(m_data); }

    // The last member with this key, or nullptr (also when not an object).
    const Value* find(std::string_view key) const;

    bool operator==(const Value&) const = default;

private:
    // Unsigned holds only values above INT64_MAX.
    std::variant<std::nullptr_t, bool, std::int64_t, std::uint64_t, double, std::string, Array, Object> m_data;
};

// Parses one JSON text (RFC 8259); white space may surround the value. Objects
// keep every member, duplicates included. Nesting is limited to 512 levels.
Result<Value> parse(std::string_view text);

// Reads one JSON text a token at a time, for a reader that builds a large
// record straight from the text rather than from a parsed Value. It follows
// parse's grammar and limits exactly. Each step returns false when the text
// does not go on as asked; failed() then tells a fault from the end of an
// object or array. A reader gives up at a fault, and the text goes the
// exact way through parse, which names it.
class Cursor {
public:
    explicit Cursor(std::string_view text) : m_text(text) {}

    bool begin_object();
    bool begin_array();
    // The next member's key; false at the end of the object (then consumed).
    bool next_key(std::string& key);
    // Whether another item follows; false at the end of the array (then consumed).
    bool next_item();
    bool string(std::string& out);
    // null reads as no text.
    bool optional_string(std::optional<std::string>& out);
    bool boolean(bool& out);
    // null reads as no flag.
    bool optional_boolean(std::optional<bool>& out);
    // Reads past one value of any kind.
    bool skip();
    // Whether only white space is left.
    bool finish();
    bool failed() const { return m_failed; }

private:
    bool fault() {
        m_failed = true;
        return false;
    }
    bool begin(char open);
    bool next_entry(char close);
    // Whether `word` (a literal) comes next, consumed; a fault when only its first letter does.
    bool literal(std::string_view word);
    void skip_space();
    // Skips white space and tells whether `c` comes next (and consumes it).
    bool next_is(char c);

    std::string_view m_text;
    std::size_t m_pos = 0;
    int m_depth = 0;
    bool m_first = false;
    bool m_failed = false;
};

// How a value is named in "invalid type: {found}, expected {what}" texts:
// null, boolean `true`, integer `3`, floating point `1.5`, string "x",
// sequence, map.
std::string describe_found(const Value& value);

// "invalid type: " + describe_found(value) + ", expected " + expected.
std::string invalid_type(const Value& value, std::string_view expected);

// Appends `text` as a JSON string: only the quotation mark, the backslash and
// U+0000..U+001F are escaped (\b \f \n \r \t, else \u00xx); all other bytes
// go out unchanged.
void append_string(std::string& out, std::string_view text);
std::string quote(std::string_view text);
// The number of bytes append_string writes for `text`.
std::size_t string_size(std::string_view text);

// Where a Writer only counts the bytes it would write, so that a large text
// can be given its exact room before it is written.
struct ByteCount {
    std::size_t size = 0;
    void push_back(char) { ++size; }
    ByteCount& operator+=(std::string_view text) {
        size += text.size();
        return *this;
    }
};
inline void append_string(ByteCount& out, std::string_view text) { out.size += string_size(text); }

// Compact text (no white space between tokens), members in stored order.
std::string write_compact(const Value& value);
void append_compact(std::string& out, const Value& value);

// Pretty text with a two-space indent, as the preference files are written.
std::string write_pretty(const Value& value);

// Streaming writer of compact JSON, for replies built straight from records;
// into a std::string, or into a ByteCount to learn the text's size first.
template <typename Out>
class BasicWriter {
public:
    explicit BasicWriter(Out& out) : m_out(out) {}

    void begin_object() {
        separate();
        m_out.push_back('{');
        m_first = true;
    }
    void end_object() {
        m_out.push_back('}');
        m_first = false;
    }
    void begin_array() {
        separate();
        m_out.push_back('[');
        m_first = true;
    }
    void end_array() {
        m_out.push_back(']');
        m_first = false;
    }
    void key(std::string_view k) {
        separate();
        append_string(m_out, k);
        m_out.push_back(':');
        m_after_key = true;
    }

    void string(std::string_view s) {
        separate();
        append_string(m_out, s);
    }
    void boolean(bool b) {
        separate();
        m_out += b ? "true" : "false";
    }
    void integer(std::int64_t v) {
        separate();
        m_out += std::to_string(v);
    }
    void null() {
        separate();
        m_out += "null";
    }
    void value(const Value& v) {
        separate();
        append_compact(m_out, v);
    }
    void raw(std::string_view json_text) {
        separate();
        m_out += json_text;
    }

    template <typename F>
    void field(std::string_view k, F&& write_value) {
        key(k);
        write_value();
    }

private:
    void separate() {
        if (m_after_key) {
            m_after_key = false;
            return;
        }
        if (!m_first) m_out.push_back(',');
        m_first = false;
    }

    Out& m_out;
    bool m_first = true;
    bool m_after_key = false;
};

using Writer = BasicWriter<std::string>;

}  // namespace brivanta::json
