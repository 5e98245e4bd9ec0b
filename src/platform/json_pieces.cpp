/*
 * Plans how a large JSON object can be parsed in pieces, without building any value. A forward
 * reader finds where members and entries end; small neighbouring members are gathered into runs,
 * and a large object or array is cut into groups of its entries. The cuts are found as byte
 * offsets and converted to UTF-16 offsets in one final walk, which relies on the pieces being in
 * text order. Parts are then chosen among the piece starts, and both lists are written as JSON
 * arrays. Text that cannot be followed gives no pieces.
 */
#include "platform/json_pieces.hpp"

#include <cstdint>
#include <cstring>
#include <optional>

namespace brivanta::platform {

namespace {

// Nesting deeper than this is not cut; the page then parses the text whole.
constexpr int max_depth = 512;

// A forward reader of a JSON text that only finds where values end; the page's
// own parse checks them.
class Reader {
public:
    explicit Reader(std::string_view text) : m_text(text) {}

    std::size_t at() const { return m_at; }
    // The position can pass the end by one after a trailing backslash, so this compares with >=
    // and not ==.
    bool at_end() const { return m_at >= m_text.size(); }
    char peek() const { return at_end() ? '\0' : m_text[m_at]; }

    void skip_space() {
        while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++m_at;
    }

    // Leading space is consumed even when the character does not match, so a failed take can be
    // followed by another try.
    bool take(char c) {
        skip_space();
        if (peek() != c) return false;
        ++m_at;
        return true;
    }

    bool string() {
        skip_space();
        if (peek() != '"') return false;
        ++m_at;
        while (!at_end()) {
            const char c = m_text[m_at];
            if (c == '"') {
                ++m_at;
                return true;
            }
            if (c == '\\') {
                m_at += 2;
                continue;
            }
            if (static_cast<unsigned char>(c) < 0x20) return false;
            ++m_at;
        }
        return false;
    }

    bool value(int depth) {
        skip_space();
        // Bounds the recursion between value and container, and with it the stack that deeply
        // nested text can use.
        if (depth > max_depth) return false;
        const char c = peek();
        if (c == '"') return string();
        if (c == '{' || c == '[') return container(depth + 1);
        const std::size_t start = m_at;
        while (!at_end()) {
            const char d = m_text[m_at];
            if (d == ',' || d == '}' || d == ']' || d == ' ' || d == '\t' || d == '\n' || d == '\r' || d == ':') break;
            ++m_at;
        }
        // A bare word or number is taken up to the next delimiter without checking its spelling.
        // An empty one fails, which rejects a missing value and the trailing comma in "[1,]".
        return m_at > start;
    }

    // The object or array at the reader; `entry` is called with the byte
    // range of each entry (a member with its key, or an item).
    template <typename OnEntry>
    bool container(int depth, OnEntry&& entry) {
        skip_space();
        const char open = peek();
        if (open != '{' && open != '[') return false;
        const char close = open == '{' ? '}' : ']';
        ++m_at;
        if (take(close)) return true;
        for (;;) {
            skip_space();
            const std::size_t start = m_at;
            if (open == '{' && (!string() || !take(':'))) return false;
            if (!value(depth)) return false;
            // Reported before the following comma or space is consumed, so the range covers the
            // entry alone.
            entry(start, m_at);
            if (take(',')) continue;
            return take(close);
        }
    }

    bool container(int depth) {
        return container(depth, [](std::size_t, std::size_t) {});
    }

private:
    std::string_view m_text;
    std::size_t m_at = 0;
};

// Byte offsets, ascending, turned into UTF-16 code unit offsets in one walk.
void to_units(std::string_view text, std::vector<JsonPiece>& pieces) {
    // Both counters persist between calls, so the whole conversion reads the text once; targets
    // must never go backwards.
    std::size_t byte = 0;
    std::size_t units = 0;
    auto advance_to = [&](std::size_t target) {
        while (byte + 8 <= target) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + byte, 8);
            // Eight bytes with no high bit set are all ASCII, one unit each. At the first other
            // byte, the rest of this stretch is counted byte by byte.
            if (word & 0x8080808080808080ull) break;
            byte += 8;
            units += 8;
        }
        for (; byte < target; ++byte) {
            const auto c = static_cast<unsigned char>(text[byte]);
            // Continuation bytes add nothing, a four-byte lead adds two for its surrogate pair,
            // and other bytes add one: "aé😀" is 7 bytes and 4 units.
            if ((c & 0xC0) != 0x80) units += (c & 0xF8) == 0xF0 ? 2 : 1;
        }
        return units;
    };
    for (JsonPiece& piece : pieces) {
        piece.start = advance_to(piece.start);
        piece.end = advance_to(piece.end);
    }
}

}  // namespace

std::vector<JsonPiece> json_pieces(std::string_view json, std::size_t piece_bytes) {
    std::vector<JsonPiece> pieces;
    // The open run of small members, as a byte range.
    std::optional<std::pair<std::size_t, std::size_t>> run;
    auto flush_run = [&] {
        // A run spans from its first member's start to its last member's end, with the commas
        // between them, so it becomes an object once braces are put around it.
        if (run) pieces.push_back({JsonPiece::Kind::members, {}, run->first, run->second});
        run.reset();
    };
    auto add_to_run = [&](std::size_t start, std::size_t end) {
        if (run)
            run->second = end;
        else
            run.emplace(start, end);
        if (run->second - run->first >= piece_bytes) flush_run();
    };

    Reader reader(json);
    if (!reader.take('{')) return {};
    if (!reader.take('}')) {
        std::vector<std::pair<std::size_t, std::size_t>> entries;
        for (;;) {
            reader.skip_space();
            const std::size_t member_start = reader.at();
            if (!reader.string()) return {};
            // A view into the caller's text, quotes and escapes included; the text must outlive
            // the pieces.
            const std::string_view key = json.substr(member_start, reader.at() - member_start);
            if (!reader.take(':')) return {};
            reader.skip_space();
            const std::size_t value_start = reader.at();
            const char open = reader.peek();
            if (open == '{' || open == '[') {
                entries.clear();
                if (!reader.container(1, [&](std::size_t start, std::size_t end) { entries.emplace_back(start, end); }))
                    return {};
            } else if (!reader.value(0)) {
                return {};
            }
            // A container with no entries joins the run however much space it holds, since there
            // is nothing to cut.
            if ((open == '{' || open == '[') && reader.at() - value_start >= piece_bytes && !entries.empty()) {
                // Closing the run first keeps the pieces in text order and stops a later small
                // member from stretching the run across this large one.
                flush_run();
                const bool object = open == '{';
                bool first = true;
                std::size_t group_start = entries.front().first;
                for (std::size_t i = 0; i < entries.size(); ++i) {
                    const std::size_t end = entries[i].second;
                    const bool last = i + 1 == entries.size();
                    // With a limit of 10 and entries at 5-10, 11-16 and 17-22, the first is held
                    // back, 5-16 becomes a piece, and 17-22 goes out as the last, however short.
                    if (!last && end - group_start < piece_bytes) continue;
                    const auto kind = object ? (first ? JsonPiece::Kind::object_first : JsonPiece::Kind::object_next)
                                             : (first ? JsonPiece::Kind::array_first : JsonPiece::Kind::array_next);
                    pieces.push_back({kind, key, group_start, end});
                    first = false;
                    if (!last) group_start = entries[i + 1].first;
                }
            } else {
                add_to_run(member_start, reader.at());
            }
            if (reader.take(',')) continue;
            if (reader.take('}')) break;
            return {};
        }
    }
    reader.skip_space();
    // Anything but space after the closing brace makes the text malformed, and the pieces gathered
    // so far are discarded.
    if (!reader.at_end()) return {};
    flush_run();
    if (pieces.size() < 2) return {};
    // Saved before the conversion overwrites the byte offsets, because parts are measured in
    // bytes.
    for (JsonPiece& piece : pieces) piece.start_byte = piece.start;
    to_units(json, pieces);
    return pieces;
}

// Cuts fall only on piece starts, so a piece longer than the limit stays whole. With a limit of
// 100 and pieces at bytes 1, 60, 120 and 230, parts start at 0, 120 and 230.
std::vector<JsonPart> json_parts(const std::vector<JsonPiece>& pieces, std::size_t part_bytes) {
    std::vector<JsonPart> parts{JsonPart{}};
    for (const JsonPiece& piece : pieces)
        if (piece.start_byte - parts.back().start_byte >= part_bytes) parts.push_back({piece.start, piece.start_byte});
    return parts;
}

std::string json_parts_plan(const std::vector<JsonPart>& parts) {
    std::string plan = "[";
    for (const JsonPart& part : parts) {
        if (plan.size() > 1) plan += ',';
        plan += std::to_string(part.start);
    }
    return plan + "]";
}

std::string json_pieces_plan(const std::vector<JsonPiece>& pieces) {
    std::string plan = "[";
    for (const JsonPiece& piece : pieces) {
        if (plan.size() > 1) plan += ',';
        plan += '[';
        // The number is the enumerator's position, so reordering the kinds changes what the page
        // reads.
        plan += std::to_string(static_cast<int>(piece.kind));
        plan += ',';
        // The key is already a JSON string and goes in as it stands. A member named by an empty
        // string still has its two quotes here, so it is not mistaken for a run.
        plan += piece.key.empty() ? std::string_view("null") : piece.key;
        plan += ',';
        plan += std::to_string(piece.start);
        plan += ',';
        plan += std::to_string(piece.end);
        plan += ']';
    }
    plan += ']';
    return plan;
}

}  // namespace brivanta::platform
