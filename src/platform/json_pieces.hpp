#pragma once

// A large answer (the whole catalog: megabytes of JSON) parsed by the page in
// one go holds the page's thread for as long as the parse takes, tens of
// milliseconds and several times that on a busy machine. Its text crosses
// whole; beside it goes a plan of where it can be cut, so that the page
// parses it a piece at a time between its other tasks and builds the same
// value that one parse would give.
//
// The plan covers an object at the top: runs of its members, and each member
// whose value is a large object or array cut into runs of its entries.
// Offsets count UTF-16 code units, as the page's strings do; the text is
// UTF-8 and every cut falls between two entries.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace brivanta::platform {

struct JsonPiece {
    enum class Kind {
        members,       // a run of members of the top object: '{' + piece + '}'
        object_first,  // the first run of entries of the object under `key`
        object_next,   // a later run of entries of the same object
        array_first,   // the first run of items of the array under `key`: '[' + piece + ']'
        array_next,    // a later run of items of the same array
    };
    Kind kind = Kind::members;
    std::string_view key;  // the member's key as its JSON string, quotes included; empty for runs of members
    std::size_t start = 0;
    std::size_t end = 0;
    std::size_t start_byte = 0;  // `start` in bytes of the UTF-8 text
};

// Where `json` can be cut into pieces of about `piece_bytes` each. Empty when
// it is not an object, is malformed or makes only one piece.
std::vector<JsonPiece> json_pieces(std::string_view json, std::size_t piece_bytes);

// The plan as the page reads it: [[kind, key, start, end], ...], kind 0 to 4
// in the order above and key null for runs of members.
std::string json_pieces_plan(const std::vector<JsonPiece>& pieces);

// Where the text is cut to cross as several texts, each holding whole pieces,
// so that no single one holds the page's thread for long on its way in and
// the page parses the first while the next cross: a part starts at the first
// piece at least `part_bytes` past the start of the one before it. The first
// part starts at 0; one part is the whole text.
struct JsonPart {
    std::size_t start = 0;       // UTF-16 code units, as the plan counts
    std::size_t start_byte = 0;  // the same place in bytes of the UTF-8 text
};
std::vector<JsonPart> json_parts(const std::vector<JsonPiece>& pieces, std::size_t part_bytes);

// The parts' starts as the page reads them: [0, start, ...] in UTF-16 code units.
std::string json_parts_plan(const std::vector<JsonPart>& parts);

}  // namespace brivanta::platform
