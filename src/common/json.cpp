// The JSON value, its parser, the streaming cursor that reads large
// arguments without a tree, and the writers. They stay one file because they
// share the grammar's details that must agree byte for byte: which bytes a
// string escapes, how numbers are read and written back, and the error texts
// that name what was found; split apart, each would keep its own copy.

#include "common/json.hpp"

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "common/text.hpp"

namespace brivanta::json {

// Both integer kinds meet here: a number that fits a signed 64-bit integer is stored as signed,
// and only the upper half of the unsigned range stays unsigned. So 9223372036854775807 becomes
// signed and 9223372036854775808 unsigned, and an unsigned alternative set here always means a
// value above the signed maximum.
Value::Value(std::uint64_t v) {
    if (v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        m_data = static_cast<std::int64_t>(v);
    else
        m_data = v;
}

// Returns nullptr both for a value that is no object and for an absent key, whereas a member that
// holds JSON null gives a pointer to that null. The pointer refers into this value, so it must not
// outlive it or a change of its members.
const Value* Value::find(std::string_view key) const {
    if (!is_object()) return nullptr;
    const Object& members = as_object();
    // The parser keeps repeated keys in the order they came, so the search runs from the back and
    // the last one wins: {"a":1,"a":2} finds 2.
    for (auto it = members.rbegin(); it != members.rend(); ++it)
        if (it->first == key) return &it->second;
    return nullptr;
}

namespace {

// Bounds the recursion of the parser and the nesting of the cursor alike. The outermost container
// is read at depth 0, so 512 nested containers are accepted and the 513th is refused.
constexpr int max_depth = 512;

// Whether a number token of the JSON grammar has a negative decimal exponent
// once normalised (its value lies below one), read from the token itself.
bool magnitude_below_one(std::string_view token) {
    std::size_t e = token.find_first_of("eE");
    std::string_view mantissa = token.substr(0, e);
    if (!mantissa.empty() && mantissa[0] == '-') mantissa.remove_prefix(1);
    // The position of the first significant digit relative to the point.
    std::size_t point = mantissa.find('.');
    // Without a point the whole mantissa counts as integer digits, which puts an implied point
    // behind the last one.
    std::size_t integer_digits = point == std::string_view::npos ? mantissa.size() : point;
    long long exponent = 0;
    std::size_t first = mantissa.find_first_not_of("0.");
    if (first == std::string_view::npos) return true;  // zero
    // The exponent is the one of the form 0.d... times ten to the power: 123.4 gives 3, 0.1 gives
    // 0 and 0.001 gives -2. The extra 1 in the second branch takes out the point itself, which
    // stands between the integer digits and the first significant one.
    exponent = first < integer_digits ? static_cast<long long>(integer_digits - first)
                                      : -static_cast<long long>(first - integer_digits - 1);
    if (e != std::string_view::npos) {
        std::string_view digits = token.substr(e + 1);
        bool minus = !digits.empty() && digits[0] == '-';
        if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) digits.remove_prefix(1);
        long long value = 0;
        // The written exponent may have any number of digits, so it is capped at a billion in each
        // step; value * 10 then stays far inside a long long.
        for (char c : digits) value = std::min<long long>(value * 10 + (c - '0'), 1'000'000'000);
        exponent += minus ? -value : value;
    }
    // In the form 0.d... an exponent of 0 still means a value below one. For 1e-400 the sum is 1 -
    // 400 = -399, so the number is tiny; for 1e400 it is 401, so it is huge.
    return exponent <= 0;
}

// A recursive descent parser over a view of the text, which must stay alive while it runs. The
// parse functions share one position, m_pos, and each leaves it just behind what it read. After an
// error the position and the two stacks are left where they stood, so a failed parser is not to be
// used for further values.
class Parser {
public:
    explicit Parser(std::string_view text, std::size_t pos = 0) : m_text(text), m_pos(pos) {}

    std::size_t pos() const { return m_pos; }

    // White space is skipped on both sides of the value because parse_value expects to stand on
    // the value's first byte. Anything left over after it, such as the second number in "1 2",
    // makes the whole document an error.
    Result<Value> parse_document() {
        skip_space();
        auto value = parse_value(0);
        if (!value) return value;
        skip_space();
        if (m_pos != m_text.size()) return error("trailing characters");
        return value;
    }

    // One value at nesting level `depth`, from the current position.
    Result<Value> value_at(int depth) { return parse_value(depth); }
    // One string, from its opening quotation mark.
    Result<std::string> string_here() { return parse_string(); }

private:
    std::unexpected<Error> error(std::string_view what) const {
        // Line and column, counted the way editors do (1-based).
        std::size_t line = 1, column = 1;
        for (std::size_t i = 0; i < m_pos && i < m_text.size(); ++i) {
            if (m_text[i] == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        return fail(std::string(what) + " at line " + std::to_string(line) + " column " + std::to_string(column));
    }

    void skip_space() {
        while (m_pos < m_text.size()) {
            char c = m_text[m_pos];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
                ++m_pos;
            else
                break;
        }
    }

    bool consume_literal(std::string_view word) {
        // Near the end of the text substr returns a shorter piece, which cannot equal the word, so
        // no separate length check is needed. What follows the word is not looked at: in "truex"
        // the x is refused by whoever reads on.
        if (m_text.substr(m_pos, word.size()) != word) return false;
        m_pos += word.size();
        return true;
    }

    // Chooses the reader by the first byte alone, since each kind of JSON value starts
    // differently. The depth is that of the value itself; only objects and arrays test it and hand
    // depth + 1 to what they hold.
    Result<Value> parse_value(int depth) {
        if (m_pos >= m_text.size()) return error("EOF while parsing a value");
        char c = m_text[m_pos];
        switch (c) {
        case '{': return parse_object(depth);
        case '[': return parse_array(depth);
        case '"': {
            auto s = parse_string();
            if (!s) return std::unexpected(s.error());
            return Value(std::move(*s));
        }
        case 't':
            if (consume_literal("true")) return Value(true);
            return error("expected value");
        case 'f':
            if (consume_literal("false")) return Value(false);
            return error("expected value");
        case 'n':
            if (consume_literal("null")) return Value(nullptr);
            return error("expected value");
        default:
            if (c == '-' || (c >= '0' && c <= '9')) return parse_number();
            return error("expected value");
        }
    }

    Result<Value> parse_object(int depth) {
        if (depth >= max_depth) return error("recursion limit exceeded");
        ++m_pos;
        skip_space();
        if (m_pos < m_text.size() && m_text[m_pos] == '}') {
            ++m_pos;
            return Value(Object{});
        }
        // The members gather on a stack shared by every object of the text
        // and move into an object of their exact number at its end: no
        // object regrows while it is read.
        const std::size_t base = m_members.size();
        while (true) {
            skip_space();
            if (m_pos >= m_text.size()) return error("EOF while parsing an object");
            // This test also refuses a trailing comma: after "," the loop comes back here and
            // finds "}" where a key has to start.
            if (m_text[m_pos] != '"') return error("key must be a string");
            auto key = parse_string();
            if (!key) return std::unexpected(key.error());
            skip_space();
            if (m_pos >= m_text.size() || m_text[m_pos] != ':') return error("expected `:`");
            ++m_pos;
            skip_space();
            auto value = parse_value(depth + 1);
            if (!value) return value;
            // The member is pushed only after its value was read completely, so nested objects
            // have already taken their own members off the stack. For {"a":1,"b":{"c":2}} the
            // inner object starts at base 1, takes "c" away again, and "b" then lands at index 1
            // beside "a".
            m_members.emplace_back(std::move(*key), std::move(*value));
            skip_space();
            if (m_pos >= m_text.size()) return error("EOF while parsing an object");
            char c = m_text[m_pos++];
            if (c == '}') break;
            if (c != ',') {
                // The byte was already consumed by the read above; stepping back makes the error
                // name the place of the unexpected byte and not the one after it.
                --m_pos;
                return error("expected `,` or `}`");
            }
        }
        return Value(take(m_members, base));
    }

    Result<Value> parse_array(int depth) {
        if (depth >= max_depth) return error("recursion limit exceeded");
        ++m_pos;
        skip_space();
        if (m_pos < m_text.size() && m_text[m_pos] == ']') {
            ++m_pos;
            return Value(Array{});
        }
        // Arrays gather their items on a shared stack in the same way as objects do with members;
        // everything from `base` on belongs to this array once its nested arrays have finished.
        const std::size_t base = m_items.size();
        while (true) {
            skip_space();
            // After a comma a value is required, so "[1,]" fails here with "expected value" at the
            // closing bracket.
            auto value = parse_value(depth + 1);
            if (!value) return value;
            m_items.push_back(std::move(*value));
            skip_space();
            if (m_pos >= m_text.size()) return error("EOF while parsing a list");
            char c = m_text[m_pos++];
            if (c == ']') break;
            if (c != ',') {
                --m_pos;
                return error("expected `,` or `]`");
            }
        }
        return Value(take(m_items, base));
    }

    // The entries of `stack` from `base` on, moved out into a vector of
    // their own.
    template <typename T>
    static std::vector<T> take(std::vector<T>& stack, std::size_t base) {
        std::vector<T> out(std::make_move_iterator(stack.begin() + static_cast<std::ptrdiff_t>(base)),
                           std::make_move_iterator(stack.end()));
        // Drops the moved-from shells while the capacity stays with the stack, ready for the next
        // container. Entries below `base` belong to the enclosing containers and are not touched.
        stack.resize(base);
        return out;
    }

    Result<std::uint32_t> parse_hex4() {
        if (m_pos + 4 > m_text.size()) return error("EOF while parsing a string");
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            char c = m_text[m_pos++];
            v <<= 4;
            if (c >= '0' && c <= '9')
                v |= static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                v |= static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                v |= static_cast<std::uint32_t>(c - 'A' + 10);
            else
                return error("invalid escape");
        }
        return v;
    }

    // Length of a valid UTF-8 sequence starting at m_pos, or 0.
    std::size_t utf8_length() const {
        auto byte = [&](std::size_t i) { return static_cast<unsigned char>(m_text[m_pos + i]); };
        std::size_t left = m_text.size() - m_pos;
        unsigned char b0 = byte(0);
        // The bound is tested before the byte is read, so a sequence cut off by the end of the
        // text counts as invalid instead of being read past the end.
        auto cont = [&](std::size_t i) { return i < left && (byte(i) & 0xC0) == 0x80; };
        // Lead bytes 0xC0 and 0xC1 are left out because they could only encode ASCII in two bytes,
        // a longer form than UTF-8 permits.
        if (b0 >= 0xC2 && b0 <= 0xDF) return cont(1) ? 2 : 0;
        if (b0 >= 0xE0 && b0 <= 0xEF) {
            if (!cont(1) || !cont(2)) return 0;
            // A second byte below 0xA0 would encode a character that fits two bytes; the check
            // after it keeps out the surrogates U+D800 to U+DFFF, which are not characters of
            // their own.
            if (b0 == 0xE0 && byte(1) < 0xA0) return 0;
            if (b0 == 0xED && byte(1) >= 0xA0) return 0;
            return 3;
        }
        if (b0 >= 0xF0 && b0 <= 0xF4) {
            if (!cont(1) || !cont(2) || !cont(3)) return 0;
            // The same two limits for four bytes: below 0x90 after 0xF0 the character would fit
            // three bytes, and from 0x90 on after 0xF4 it would lie above U+10FFFF.
            if (b0 == 0xF0 && byte(1) < 0x90) return 0;
            if (b0 == 0xF4 && byte(1) >= 0x90) return 0;
            return 4;
        }
        return 0;
    }

    Result<std::string> parse_string() {
        ++m_pos;  // opening quote
        std::string out;
        while (true) {
            std::size_t start = m_pos;
            while (m_pos < m_text.size()) {
                unsigned char c = static_cast<unsigned char>(m_text[m_pos]);
                if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
                ++m_pos;
            }
            out.append(m_text.substr(start, m_pos - start));
            if (m_pos >= m_text.size()) return error("EOF while parsing a string");
            unsigned char c = static_cast<unsigned char>(m_text[m_pos]);
            if (c == '"') {
                ++m_pos;
                return out;
            }
            if (c < 0x20) return error("control character (\\u0000-\\u001F) found while parsing a string");
            if (c >= 0x80) {
                std::size_t n = utf8_length();
                if (n == 0) return error("invalid unicode code point");
                out.append(m_text.substr(m_pos, n));
                m_pos += n;
                continue;
            }
            // Escape.
            ++m_pos;
            if (m_pos >= m_text.size()) return error("EOF while parsing a string");
            char e = m_text[m_pos++];
            switch (e) {
            case '"': out.push_back('"'); break;
            case '\\': out.push_back('\\'); break;
            case '/': out.push_back('/'); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case 'u': {
                auto cp = parse_hex4();
                if (!cp) return std::unexpected(cp.error());
                std::uint32_t code = *cp;
                if (code >= 0xD800 && code <= 0xDBFF) {
                    if (m_pos + 2 > m_text.size() || m_text[m_pos] != '\\' || m_text[m_pos + 1] != 'u')
                        return error("lone leading surrogate in hex escape");
                    m_pos += 2;
                    auto low = parse_hex4();
                    if (!low) return std::unexpected(low.error());
                    if (*low < 0xDC00 || *low > 0xDFFF) return error("lone leading surrogate in hex escape");
                    code = 0x10000 + ((code - 0xD800) << 10) + (*low - 0xDC00);
                } else if (code >= 0xDC00 && code <= 0xDFFF) {
                    return error("lone trailing surrogate in hex escape");
                }
                text::append_utf8(out, code);
                break;
            }
            default: --m_pos; return error("invalid escape");
            }
        }
    }

    // Walks over the token by the JSON grammar first and converts it afterwards, because
    // from_chars alone would accept forms that JSON forbids, such as "01" or "1.".
    Result<Value> parse_number() {
        std::size_t start = m_pos;
        bool negative = false;
        if (m_text[m_pos] == '-') {
            negative = true;
            ++m_pos;
        }
        auto digit = [&] { return m_pos < m_text.size() && m_text[m_pos] >= '0' && m_text[m_pos] <= '9'; };
        if (!digit()) return error("invalid number");
        if (m_text[m_pos] == '0') {
            ++m_pos;
            // A leading zero must be the only integer digit, so "0.5" passes and "05" is refused.
            if (digit()) return error("invalid number");
        } else {
            while (digit()) ++m_pos;
        }
        bool is_float = false;
        if (m_pos < m_text.size() && m_text[m_pos] == '.') {
            is_float = true;
            ++m_pos;
            if (!digit()) return error("invalid number");
            while (digit()) ++m_pos;
        }
        if (m_pos < m_text.size() && (m_text[m_pos] == 'e' || m_text[m_pos] == 'E')) {
            is_float = true;
            ++m_pos;
            if (m_pos < m_text.size() && (m_text[m_pos] == '+' || m_text[m_pos] == '-')) ++m_pos;
            if (!digit()) return error("invalid number");
            while (digit()) ++m_pos;
        }
        std::string_view token = m_text.substr(start, m_pos - start);
        if (!is_float) {
            // Negative tokens can only fit the signed type; the others are read as unsigned, so
            // that the range up to 18446744073709551615 keeps its exact digits.
            if (negative) {
                std::int64_t v = 0;
                auto [p, ec] = std::from_chars(token.data(), token.data() + token.size(), v);
                if (ec == std::errc() && p == token.data() + token.size()) return Value(v);
            } else {
                std::uint64_t v = 0;
                auto [p, ec] = std::from_chars(token.data(), token.data() + token.size(), v);
                if (ec == std::errc() && p == token.data() + token.size()) return Value(v);
            }
            // Too large for 64 bits: keep it as floating point.
        }
        // from_chars reads the JSON grammar's own form whatever the process
        // locale is (strtod would stop at the point under a decimal-comma
        // locale). A value too small for a double reads as zero, with its
        // sign; one too large is refused.
        double d = 0;
        auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), d);
        // from_chars reports the same error for a number too large and one too small and leaves
        // `d` unchanged, so the token itself has to tell which it was.
        if (ec == std::errc::result_out_of_range) {
            if (!magnitude_below_one(token)) return error("number out of range");
            d = negative ? -0.0 : 0.0;
        } else if (ec != std::errc() || end != token.data() + token.size() || !std::isfinite(d)) {
            return error("number out of range");
        }
        return Value(d);
    }

    std::string_view m_text;
    std::size_t m_pos = 0;
    std::vector<Member> m_members;
    std::vector<Value> m_items;
};

// JSON has no spelling for infinity or NaN, so these are written as null. Finite numbers get the
// shortest digits that read back to the same double, which fit the buffer with room to spare.
void append_double(std::string& out, double d) {
    if (!std::isfinite(d)) {
        out += "null";
        return;
    }
    char buffer[64];
    auto [p, ec] = std::to_chars(buffer, buffer + sizeof buffer, d);
    std::string_view text(buffer, static_cast<std::size_t>(p - buffer));
    out += text;
    // Keep a written float recognisable as one.
    if (text.find_first_of(".eE") == std::string_view::npos) out += ".0";
}

// `indent` is the level of the line the value starts on, two spaces each. The opening bracket goes
// where the output stands, entries go one level deeper, and the closing bracket returns to
// `indent`. Empty containers stay on one line.
void append_pretty(std::string& out, const Value& value, int indent) {
    auto newline = [&](int level) {
        out.push_back('\n');
        out.append(static_cast<std::size_t>(level) * 2, ' ');
    };
    switch (value.kind()) {
    case Kind::Array: {
        const Array& items = value.as_array();
        if (items.empty()) {
            out += "[]";
            return;
        }
        out.push_back('[');
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i) out.push_back(',');
            newline(indent + 1);
            append_pretty(out, items[i], indent + 1);
        }
        newline(indent);
        out.push_back(']');
        return;
    }
    case Kind::Object: {
        const Object& members = value.as_object();
        if (members.empty()) {
            out += "{}";
            return;
        }
        out.push_back('{');
        for (std::size_t i = 0; i < members.size(); ++i) {
            if (i) out.push_back(',');
            newline(indent + 1);
            append_string(out, members[i].first);
            out += ": ";
            append_pretty(out, members[i].second, indent + 1);
        }
        newline(indent);
        out.push_back('}');
        return;
    }
    default: append_compact(out, value);
    }
}

// The bytes a JSON string must escape: the quotation mark, the backslash and
// U+0000..U+001F.
constexpr std::array<bool, 256> escaped_byte = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 0x20; ++c) table[c] = true;
    table['"'] = table['\\'] = true;
    return table;
}();

// The position of the first byte of `text` to escape, or its size.
std::size_t first_escaped(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && !escaped_byte[static_cast<unsigned char>(text[i])]) ++i;
    return i;
}

}  // namespace

Result<Value> parse(std::string_view text) { return Parser(text).parse_document(); }

// The cursor reads values one after another at the caller's request and shares strings and skipped
// values with Parser. Once m_failed is set, its public reading steps refuse to go on, so a caller
// may run a whole sequence of them and look at the outcome at the end.
void Cursor::skip_space() {
    while (m_pos < m_text.size() &&
           (m_text[m_pos] == ' ' || m_text[m_pos] == '\t' || m_text[m_pos] == '\n' || m_text[m_pos] == '\r'))
        ++m_pos;
}

// Consumes `c` only when it is there; otherwise just the white space before it is gone, which does
// no harm to another attempt with a different character.
bool Cursor::next_is(char c) {
    skip_space();
    if (m_pos >= m_text.size() || m_text[m_pos] != c) return false;
    ++m_pos;
    return true;
}

bool Cursor::begin(char open) {
    if (m_failed || m_depth >= max_depth || !next_is(open)) return fault();
    ++m_depth;
    // One flag serves all levels: it is true only between an opening bracket and the first entry.
    // When an inner container ends, next_entry clears it, since the outer one then has at least
    // that entry behind it.
    m_first = true;
    return true;
}

bool Cursor::begin_object() { return begin('{'); }
bool Cursor::begin_array() { return begin('['); }

// The step to the next entry of an object or array: false at its end
// (`close`, consumed) or at a fault.
bool Cursor::next_entry(char close) {
    if (m_failed) return false;
    // The end is looked for before the comma, which covers the empty container as well. After a
    // comma the step returns true without looking at what follows, so a trailing comma comes to
    // light when the caller reads the entry.
    if (next_is(close)) {
        --m_depth;
        m_first = false;
        return false;
    }
    if (!m_first && !next_is(',')) return fault();
    m_first = false;
    return true;
}

// After true the cursor stands before the member's value, and the caller must read or skip it
// before asking for the next key. False means the end of the object or a fault.
bool Cursor::next_key(std::string& key) {
    if (!next_entry('}')) return false;
    if (!string(key) || !next_is(':')) return fault();
    return true;
}

bool Cursor::next_item() { return next_entry(']'); }

bool Cursor::literal(std::string_view word) {
    // A different first letter consumes nothing and is no fault, so the caller can try another
    // reading. Once the first letter matched it is consumed, and no other JSON value can start
    // with it, so a wrong remainder is a fault.
    if (!next_is(word[0])) return false;
    if (m_text.substr(m_pos, word.size() - 1) != word.substr(1)) return fault();
    m_pos += word.size() - 1;
    return true;
}

bool Cursor::string(std::string& out) {
    if (m_failed || !next_is('"')) return fault();
    // next_is has already taken the quotation mark, while string_here starts on it, hence the step
    // back by one. The cursor's own position and `out` change only when the whole string was read.
    Parser parser(m_text, m_pos - 1);
    auto read = parser.string_here();
    if (!read) return fault();
    out = std::move(*read);
    m_pos = parser.pos();
    return true;
}

bool Cursor::optional_string(std::optional<std::string>& out) {
    if (m_failed) return false;
    if (literal("null")) {
        out.reset();
        return true;
    }
    // A fault inside the literal, as in "nul", ends the reading here. The emplace creates an empty
    // string for string() to fill, so after a failure `out` may hold a value that means nothing.
    return !m_failed && string(out.emplace());
}

bool Cursor::boolean(bool& out) {
    if (m_failed) return false;
    if (literal("true"))
        out = true;
    else if (!m_failed && literal("false"))
        out = false;
    else
        return fault();
    return true;
}

bool Cursor::optional_boolean(std::optional<bool>& out) {
    if (m_failed) return false;
    if (literal("null")) {
        out.reset();
        return true;
    }
    return !m_failed && boolean(out.emplace());
}

// Passes over a value the caller has no use for, but still parses it in full, so bad syntax inside
// it is found. Handing on m_depth makes the nesting limit count the containers already open around
// it. The white space goes first because value_at expects to stand on the value.
bool Cursor::skip() {
    if (m_failed) return false;
    skip_space();
    Parser parser(m_text, m_pos);
    if (!parser.value_at(m_depth)) return fault();
    m_pos = parser.pos();
    return true;
}

bool Cursor::finish() {
    if (m_failed) return false;
    skip_space();
    return m_pos == m_text.size() || fault();
}

std::size_t string_size(std::string_view text) {
    std::size_t size = text.size() + 2;
    for (std::size_t i = first_escaped(text); i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!escaped_byte[c]) continue;
        const bool short_form = c == '"' || c == '\\' || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t';
        size += short_form ? 1 : 5;
    }
    return size;
}

void append_string(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    // `start` marks the first byte not yet written. Plain stretches are appended in one piece when
    // an escape interrupts them, and a text without escapes goes out whole in the last append.
    std::size_t start = 0;
    for (std::size_t i = first_escaped(text); i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (!escaped_byte[c]) continue;
        out.append(text.substr(start, i - start));
        start = i + 1;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            out += "\\u00";
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0xF]);
        }
    }
    out.append(text.substr(start));
    out.push_back('"');
}

std::string quote(std::string_view text) {
    std::string out;
    // Exact for a text that needs no escapes; with escapes the string grows beyond it.
    out.reserve(text.size() + 2);
    append_string(out, text);
    return out;
}

// Appends to `out` instead of returning a string, so nested values are written into one buffer.
// Members keep their stored order, and repeated keys are all written.
void append_compact(std::string& out, const Value& value) {
    switch (value.kind()) {
    case Kind::Null: out += "null"; return;
    case Kind::Bool: out += value.as_bool() ? "true" : "false"; return;
    case Kind::Integer: out += std::to_string(value.as_int()); return;
    case Kind::Unsigned: out += std::to_string(value.as_uint()); return;
    case Kind::Float: append_double(out, value.as_double()); return;
    case Kind::String: append_string(out, value.as_string()); return;
    case Kind::Array: {
        out.push_back('[');
        bool first = true;
        for (const Value& item : value.as_array()) {
            if (!first) out.push_back(',');
            first = false;
            append_compact(out, item);
        }
        out.push_back(']');
        return;
    }
    case Kind::Object: {
        out.push_back('{');
        bool first = true;
        for (const auto& [key, item] : value.as_object()) {
            if (!first) out.push_back(',');
            first = false;
            append_string(out, key);
            out.push_back(':');
            append_compact(out, item);
        }
        out.push_back('}');
        return;
    }
    }
}

std::string write_compact(const Value& value) {
    std::string out;
    append_compact(out, value);
    return out;
}

std::string write_pretty(const Value& value) {
    std::string out;
    append_pretty(out, value, 0);
    return out;
}

// Scalars are named together with their value, containers only by kind, so an error text does not
// grow with a large array or object. A string is quoted in full with its escapes, which keeps line
// breaks out of the message.
std::string describe_found(const Value& value) {
    switch (value.kind()) {
    case Kind::Null: return "null";
    case Kind::Bool: return std::string("boolean `") + (value.as_bool() ? "true" : "false") + "`";
    case Kind::Integer: return "integer `" + std::to_string(value.as_int()) + "`";
    case Kind::Unsigned: return "integer `" + std::to_string(value.as_uint()) + "`";
    case Kind::Float: {
        std::string number;
        append_double(number, value.as_double());
        return "floating point `" + number + "`";
    }
    case Kind::String: {
        std::string out = "string ";
        append_string(out, value.as_string());
        return out;
    }
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
    }
    return "value";
}

// For the number 5 where a string was wanted, with `expected` given as "a string", the text reads:
// invalid type: integer `5`, expected a string.
std::string invalid_type(const Value& value, std::string_view expected) {
    return "invalid type: " + describe_found(value) + ", expected " + std::string(expected);
}

}  // namespace brivanta::json
