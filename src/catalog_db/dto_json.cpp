/*
 * Turns the catalog snapshot into JSON text and back, and reads progress edits along the way.
 * Reading goes two ways. The exact way takes a parsed json::Value through json::read_record and
 * reports what is wrong; the direct way walks the text with a json::Cursor and gives nothing on a
 * fault. Both find record fields by the same tables, but the direct way also uses the position of
 * a row to choose where the value goes, so the order of rows matters. Writing is done by templates
 * over the writer type, so that one set of functions can first count the bytes of a snapshot and
 * then write them.
 */
#include "catalog_db/dto_json.hpp"

#include <array>

#include "common/large_text.hpp"
#include "common/record_reader.hpp"

namespace brivanta::catalog_db {

namespace {

using json::Field;
using json::Value;

// Field readers are plain function pointers; these build them for the three
// kinds of member a record has, so that each table row below stays one line.
template <typename T, std::string T::*member>
Status text_field(const Value& value, T& record) {
    // The type is checked before the member is touched, so a failed read leaves the record's
    // earlier value in place.
    if (!value.is_string()) return fail(json::invalid_type(value, "a string"));
    record.*member = value.as_string();
    return {};
}

template <typename T, bool T::*member>
Status flag_field(const Value& value, T& record) {
    if (!value.is_bool()) return fail(json::invalid_type(value, "a boolean"));
    record.*member = value.as_bool();
    return {};
}

// Cards need a reader of their own for this field because in_live has an absent state that a plain
// bool member cannot hold, which rules out flag_field.
Status read_in_live(const Value& value, CardFormStateDto& card) {
    card.in_live = TRY(json::read_optional_bool(value));
    return {};
}

using Node = CatalogNodeDto;
using Card = CardFormStateDto;

// The position of a row is also the index into node_texts, by which read_node_from picks the
// member to fill. Reordering or adding rows here means doing the same there, and write_node has to
// use the same keys for its output to be read back.
constexpr std::array<Field<Node>, 4> node_fields{{
    {"id", text_field<Node, &Node::id>},
    {"kind", text_field<Node, &Node::kind>},
    {"title", text_field<Node, &Node::title>},
    {"imageSrc", text_field<Node, &Node::image_src>},
}};

// A false in third place marks a key that may be missing. A new card field needs a row here and
// one at the same position in card_members, the size of both arrays raised, and a line in
// write_card if it is to be sent.
constexpr std::array<Field<Card>, 25> card_fields{{
    {"name", text_field<Card, &Card::name>},
    {"genders", text_field<Card, &Card::genders>},
    {"tags", text_field<Card, &Card::tags>},
    {"inLive", read_in_live, false},
    {"lifecycleState", text_field<Card, &Card::lifecycle_state>, false},
    {"currentCap", text_field<Card, &Card::current_cap>},
    {"airingDays", text_field<Card, &Card::airing_days>},
    {"removed", flag_field<Card, &Card::removed>},
    {"finished", flag_field<Card, &Card::finished>, false},
    {"watching", flag_field<Card, &Card::watching>, false},
    {"pending", flag_field<Card, &Card::pending>, false},
    {"eqToMonL", text_field<Card, &Card::eq_to_mon_l>},
    {"nextCap", text_field<Card, &Card::next_cap>},
    {"maxCaps", text_field<Card, &Card::max_caps>},
    {"lastView", text_field<Card, &Card::last_view>},
    {"prequels", text_field<Card, &Card::prequels>},
    {"sequels", text_field<Card, &Card::sequels>},
    {"uniqueRelation", text_field<Card, &Card::unique_relation>},
    {"imgUrl", text_field<Card, &Card::img_url>},
    {"platform", text_field<Card, &Card::platform>},
    {"source", text_field<Card, &Card::source>},
    {"durationMinutes", text_field<Card, &Card::duration_minutes>, false},
    {"releaseYear", text_field<Card, &Card::release_year>, false},
    {"saga", text_field<Card, &Card::saga>, false},
    {"chronologyNote", text_field<Card, &Card::chronology_note>, false},
}};

// A map of the snapshot: an object whose values each go through `read_value`.
// Of a key repeated in the object the last occurrence wins, as it would had
// the text been parsed into a map directly.
template <typename V, typename ReadValue>
Result<std::map<std::string, V>> read_map(const Value& value, ReadValue read_value) {
    if (!value.is_object()) return fail(json::invalid_type(value, "a map"));
    std::map<std::string, V> out;
    // The first value that fails ends the whole read with its error. This holds for a value that a
    // later repeat of its key would have replaced, since each one is read before it is stored.
    for (const json::Member& member : value.as_object())
        out.insert_or_assign(member.first, TRY(read_value(member.second)));
    return out;
}

Result<std::optional<std::string>> read_parent(const Value& value) { return json::read_optional_string(value); }

Result<Node> read_node(const Value& value) { return json::read_record(value, "CatalogNodeDto", node_fields); }
Result<Card> read_card(const Value& value) { return json::read_record(value, "CardFormStateDto", card_fields); }

using Snapshot = CatalogSnapshotDto;

// The position of a row is the case number in the switch of read_catalog_snapshot_member, and
// nothing checks the two against each other at compile time: nodesById is 0,
// imageIndexByFingerprint is 5 and falls under default. A row inserted in the middle would send
// later values to the wrong maps unless the cases move too. readOnlyReason has no row, so one in
// the text is passed over as an unknown key.
constexpr std::array<Field<Snapshot>, 6> snapshot_fields{{
    {"nodesById",
     [](const Value& v, Snapshot& s) -> Status {
         s.nodes_by_id = TRY(read_map<Node>(v, read_node));
         return {};
     },
     false},
    {"childrenByPlaylistId",
     [](const Value& v, Snapshot& s) -> Status {
         s.children_by_playlist_id = TRY(read_map<std::vector<std::string>>(v, json::read_string_list));
         return {};
     },
     false},
    {"parentById",
     [](const Value& v, Snapshot& s) -> Status {
         s.parent_by_id = TRY(read_map<std::optional<std::string>>(v, read_parent));
         return {};
     },
     false},
    {"currentPath",
     [](const Value& v, Snapshot& s) -> Status {
         s.current_path = TRY(json::read_string_list(v));
         return {};
     },
     false},
    {"detailsById",
     [](const Value& v, Snapshot& s) -> Status {
         s.details_by_id = TRY(read_map<Card>(v, read_card));
         return {};
     },
     false},
    {"imageIndexByFingerprint",
     [](const Value& v, Snapshot& s) -> Status {
         s.image_index_by_fingerprint = TRY(read_map<std::string>(v, json::read_string));
         return {};
     },
     false},
}};

// The same records read straight from the text (read_catalog_snapshot_member).
// Each field of a record is found by its key in the tables above, so that
// both ways read the same fields under the same rules.
template <typename T, std::size_t N, typename ReadField>
bool read_record_from(json::Cursor& in, const std::array<Field<T>, N>& fields, T& record, ReadField read_field) {
    // A record given as an array ends here with false, although the exact way accepts it by
    // position; the caller is then expected to fall back to that way.
    if (!in.begin_object()) return false;
    // One mark per table row, used twice: to refuse a field given a second time, and after the
    // loop to find required fields that never came.
    std::array<bool, N> seen{};
    std::size_t next = 0;
    std::string key;
    while (in.next_key(key)) {
        // Keys mostly come in declared order: the search starts after the last one found.
        std::size_t i = next;
        // Counts the rows compared, so that the search can wrap round and still stop after N. With
        // node_fields, keys in declared order match at the first comparison. If "title" comes
        // first, i goes 0, 1, 2 and next becomes 3; a following "id" is compared with row 3, wraps
        // to row 0 and matches there.
        std::size_t tried = 0;
        while (tried < N && fields[i].key != key) {
            i = i + 1 == N ? 0 : i + 1;
            ++tried;
        }
        // All N rows were compared without a match, so the key is unknown. Its value must still be
        // consumed, or the cursor would stand on it when the next key is asked for. next stays as
        // it was, so an extra key between two known ones does not spoil the guess.
        if (tried == N) {
            if (!in.skip()) return false;
            continue;
        }
        // The seen test comes first, so a repeated field is refused before its value can overwrite
        // the earlier one. Unknown keys have no mark and may repeat.
        if (seen[i] || !read_field(in, i, record)) return false;
        seen[i] = true;
        next = i + 1 == N ? 0 : i + 1;
    }
    // next_key gives false at the end of the object and on a fault alike; only failed() tells them
    // apart. Without this test a broken record could pass as a complete one.
    if (in.failed()) return false;
    for (std::size_t i = 0; i < N; ++i)
        if (!seen[i] && fields[i].required) return false;
    return true;
}

// The direct counterpart of read_map, with the same rule for repeated keys: the last one wins. On
// false, out may already hold the entries read before the fault, so callers must discard it.
template <typename V, typename ReadValue>
bool read_map_from(json::Cursor& in, std::map<std::string, V>& out, ReadValue read_value) {
    if (!in.begin_object()) return false;
    std::string key;
    while (in.next_key(key)) {
        // A fresh value for each entry, so that optional fields missing from one record keep their
        // defaults instead of taking those of the record before.
        V value{};
        if (!read_value(in, value)) return false;
        out.insert_or_assign(std::move(key), std::move(value));
    }
    return !in.failed();
}

bool read_list_from(json::Cursor& in, std::vector<std::string>& out) {
    if (!in.begin_array()) return false;
    while (in.next_item()) {
        // The string is read straight into its new place at the end of the list. When that fails
        // the unfinished element stays there, which does no harm as long as the caller drops the
        // list.
        if (!in.string(out.emplace_back())) return false;
    }
    return !in.failed();
}

// A save's edits of one series: names, and one-member maps of a field to the
// value it was set to (read_progress_edit_entry reads the same).
bool read_edit_entries_from(json::Cursor& in, std::vector<ProgressEditEntry>& out) {
    if (!in.begin_array()) return false;
    while (in.next_item()) {
        ProgressEditEntry& entry = out.emplace_back();
        // An entry may be a string or an object, and a failed attempt would use up the cursor. The
        // string is therefore tried on a copy, and only a success moves the real cursor forward;
        // otherwise the object is tried from the same position.
        json::Cursor name = in;
        if (name.string(entry.name)) {
            in = name;
            continue;
        }
        // The member's key becomes the entry's name. An empty object has no first key and is
        // refused here.
        if (!in.begin_object() || !in.next_key(entry.name)) return false;
        // The same trial on a copy for the value. The boolean after it can be read on the real
        // cursor, because when that fails too the whole read is given up.
        json::Cursor text = in;
        std::string value;
        if (text.string(value)) {
            in = text;
            entry.text = std::move(value);
        } else if (bool flag = false; in.boolean(flag)) {
            entry.flag = flag;
        } else {
            return false;
        }
        std::string more;
        // Exactly one member is allowed, so the next call must find the closing brace.
        // {"finished":true} gives the name "finished" with flag true;
        // {"finished":true,"pending":true} finds a second key and is refused.
        if (in.next_key(more) || in.failed()) return false;
    }
    return !in.failed();
}

// Where each field of a node and of a card goes; in the order of node_fields
// and card_fields, as checked below.
constexpr std::array<std::string Node::*, 4> node_texts{&Node::id, &Node::kind, &Node::title, &Node::image_src};

// Tells read_card_from where the value of a card field goes. At most one of the two pointers is
// set, and a row with neither stands for in_live, whose type fits neither pointer.
struct CardMember {
    std::string_view key;
    std::string Card::*text = nullptr;
    bool Card::*flag = nullptr;  // neither: inLive
};
// Flag rows pass nullptr for the text pointer to reach the third place. Leaving it out would not
// compile, since a pointer to a bool member does not convert to one to a string member.
constexpr std::array<CardMember, 25> card_members{{
    {"name", &Card::name},
    {"genders", &Card::genders},
    {"tags", &Card::tags},
    {"inLive"},
    {"lifecycleState", &Card::lifecycle_state},
    {"currentCap", &Card::current_cap},
    {"airingDays", &Card::airing_days},
    {"removed", nullptr, &Card::removed},
    {"finished", nullptr, &Card::finished},
    {"watching", nullptr, &Card::watching},
    {"pending", nullptr, &Card::pending},
    {"eqToMonL", &Card::eq_to_mon_l},
    {"nextCap", &Card::next_cap},
    {"maxCaps", &Card::max_caps},
    {"lastView", &Card::last_view},
    {"prequels", &Card::prequels},
    {"sequels", &Card::sequels},
    {"uniqueRelation", &Card::unique_relation},
    {"imgUrl", &Card::img_url},
    {"platform", &Card::platform},
    {"source", &Card::source},
    {"durationMinutes", &Card::duration_minutes},
    {"releaseYear", &Card::release_year},
    {"saga", &Card::saga},
    {"chronologyNote", &Card::chronology_note},
}};
// Stops the build when the keys of the two card tables differ at any position. read_card_from
// takes an index found in card_fields and uses it in card_members, so a shifted row would
// otherwise store values in the wrong member without any error. Only the keys are compared, not
// the members behind them.
static_assert([] {
    for (std::size_t i = 0; i < card_members.size(); ++i)
        if (card_members[i].key != card_fields[i].key) return false;
    return true;
}());

// The index comes from the key found in node_fields: "title" gives 2, and node_texts[2] is
// &Node::title.
bool read_node_from(json::Cursor& in, Node& node) {
    return read_record_from(in, node_fields, node,
                            [](json::Cursor& in, std::size_t i, Node& node) { return in.string(node.*node_texts[i]); });
}

bool read_card_from(json::Cursor& in, Card& card) {
    return read_record_from(in, card_fields, card, [](json::Cursor& in, std::size_t i, Card& card) {
        const CardMember& member = card_members[i];
        // The kind of member decides which JSON type is accepted, so a text field given a number,
        // or a flag given a string, fails the card and with it the whole snapshot.
        if (member.text) return in.string(card.*member.text);
        if (member.flag) return in.boolean(card.*member.flag);
        return in.optional_boolean(card.in_live);
    });
}

// Like the other write functions, this one knows nothing of where the bytes go. It must make the
// same calls for the same data each time, because serialize_catalog_snapshot runs it once to count
// and once to write.
template <typename W>
void write_node(W& w, const Node& node) {
    w.begin_object();
    w.key("id");
    w.string(node.id);
    w.key("kind");
    w.string(node.kind);
    w.key("title");
    w.string(node.title);
    w.key("imageSrc");
    w.string(node.image_src);
    w.end_object();
}

// Every field but inLive, which the page reads from its own form and the
// back end never sends.
template <typename W>
void write_card(W& w, const Card& card) {
    // The keys passed to these two helpers have to match card_fields to the letter. A misspelt one
    // would still be written, but on reading it would count as unknown and its value would be
    // lost.
    auto text = [&w](const char* key, const std::string& value) {
        w.key(key);
        w.string(value);
    };
    auto flag = [&w](const char* key, bool value) {
        w.key(key);
        w.boolean(value);
    };
    w.begin_object();
    text("name", card.name);
    text("genders", card.genders);
    text("tags", card.tags);
    text("lifecycleState", card.lifecycle_state);
    text("currentCap", card.current_cap);
    text("airingDays", card.airing_days);
    flag("removed", card.removed);
    flag("finished", card.finished);
    flag("watching", card.watching);
    flag("pending", card.pending);
    text("eqToMonL", card.eq_to_mon_l);
    text("nextCap", card.next_cap);
    text("maxCaps", card.max_caps);
    text("lastView", card.last_view);
    text("prequels", card.prequels);
    text("sequels", card.sequels);
    text("uniqueRelation", card.unique_relation);
    text("imgUrl", card.img_url);
    text("platform", card.platform);
    text("source", card.source);
    text("durationMinutes", card.duration_minutes);
    text("releaseYear", card.release_year);
    text("saga", card.saga);
    text("chronologyNote", card.chronology_note);
    w.end_object();
}

template <typename W>
void write_list(W& w, const std::vector<std::string>& list) {
    w.begin_array();
    for (const std::string& item : list) w.string(item);
    w.end_array();
}

// write_value receives the writer and one value, and must write exactly one JSON value, since the
// key before it has already been written.
template <typename W, typename V, typename WriteValue>
void write_map(W& w, const std::map<std::string, V>& map, WriteValue write_value) {
    w.begin_object();
    for (const auto& [key, value] : map) {
        w.key(key);
        write_value(w, value);
    }
    w.end_object();
}

template <typename W>
void write_snapshot(W& w, const Snapshot& snapshot) {
    w.begin_object();
    w.key("nodesById");
    write_map(w, snapshot.nodes_by_id, write_node<W>);
    w.key("childrenByPlaylistId");
    write_map(w, snapshot.children_by_playlist_id, write_list<W>);
    w.key("parentById");
    // A node without a parent keeps its entry, with null as the value, so that reading the text
    // back gives the same map and not one with the key missing.
    write_map(w, snapshot.parent_by_id, [](W& w, const std::optional<std::string>& parent) {
        if (parent)
            w.string(*parent);
        else
            w.null();
    });
    w.key("currentPath");
    write_list(w, snapshot.current_path);
    w.key("detailsById");
    write_map(w, snapshot.details_by_id, write_card<W>);
    w.key("imageIndexByFingerprint");
    write_map(w, snapshot.image_index_by_fingerprint, [](W& w, const std::string& path) { w.string(path); });
    // The one key that is left out when it has no value. Reading ignores it, so a snapshot that
    // has a reason does not compare equal to itself after being written and read back.
    if (snapshot.read_only_reason) {
        w.key("readOnlyReason");
        w.string(*snapshot.read_only_reason);
    }
    w.end_object();
}

}  // namespace

CardFormStateDto default_card_form_state() {
    CardFormStateDto card;
    card.lifecycle_state = "paused";
    card.platform = "0";
    return card;
}

Result<CatalogSnapshotDto> deserialize_catalog_snapshot(const json::Value& value) {
    return json::read_record(value, "CatalogSnapshotDto", snapshot_fields);
}

namespace {

// The exact counterpart of one step of read_edit_entries_from. The two must accept the same forms,
// or an edit would be taken or refused depending on which way read it.
Result<ProgressEditEntry> read_progress_edit_entry(const Value& value) {
    if (value.is_string()) return ProgressEditEntry{.name = value.as_string()};
    // The size test also guards the call of front() below, which needs at least one member.
    if (!value.is_object() || value.as_object().size() != 1)
        return fail(json::invalid_type(value, "a progress field or step, or a map of one field to its value"));
    const json::Member& member = value.as_object().front();
    ProgressEditEntry entry{.name = member.first};
    if (member.second.is_string())
        entry.text = member.second.as_string();
    else if (member.second.is_bool())
        entry.flag = member.second.as_bool();
    else
        return fail(json::invalid_type(member.second, "a string or a boolean"));
    return entry;
}

// One bad entry fails the whole list and, through read_map, all the edits; no partial result is
// returned.
Result<std::vector<ProgressEditEntry>> read_progress_edit_entries(const Value& value) {
    if (!value.is_array()) return fail(json::invalid_type(value, "a sequence"));
    std::vector<ProgressEditEntry> out;
    for (const Value& item : value.as_array()) out.push_back(TRY(read_progress_edit_entry(item)));
    return out;
}

}  // namespace

// When a key is repeated, its later list replaces the earlier one and is not joined to it:
// {"a":["x"],"a":["y"]} gives only "y" for "a".
Result<ProgressEditNames> read_progress_edit_names(const json::Value& value) {
    return read_map<std::vector<ProgressEditEntry>>(value, read_progress_edit_entries);
}

// With null for edits, and for id by its default, both extra branches are off, so members under
// those keys are skipped like any other.
std::optional<CatalogSnapshotDto> read_catalog_snapshot_member(std::string_view text, std::string_view key) {
    return read_catalog_snapshot_member(text, key, {}, nullptr);
}

std::optional<CatalogSnapshotDto> read_catalog_snapshot_member(std::string_view text, std::string_view key,
                                                               std::string_view edits_key,
                                                               std::optional<ProgressEditNames>* edits,
                                                               std::string_view id_key,
                                                               std::optional<std::string>* id) {
    json::Cursor in(text);
    if (!in.begin_object()) return std::nullopt;
    // Stays empty until the member under key is met, so a sound text without that member also ends
    // in an empty result.
    std::optional<CatalogSnapshotDto> found;
    std::string name;
    while (in.next_key(name)) {
        // The pointer is tested before the name, so the empty default key cannot match a member
        // named "" when no edits are wanted. This test also comes before the one for key, so if
        // both names were equal the member would be read as edits.
        if (edits && name == edits_key) {
            // A value already present means the key came twice, so the caller must pass an empty
            // optional, or the first occurrence is refused. When the function returns nothing,
            // edits and id may still have been filled from an earlier part of the text and must
            // not be used.
            if (*edits || !read_map_from(in, edits->emplace(), read_edit_entries_from)) return std::nullopt;
            continue;
        }
        if (id && name == id_key) {
            if (*id || !in.string(id->emplace())) return std::nullopt;
            continue;
        }
        // Other members are passed over without being kept, but a fault inside one still fails the
        // read.
        if (name != key) {
            if (!in.skip()) return std::nullopt;
            continue;
        }
        // A second catalog is refused, where a map would let the last one win; taking either
        // silently could store the wrong data.
        if (found) return std::nullopt;
        Snapshot& s = found.emplace();
        // The captured s and the unnamed parameter are the same object, since s is also what is
        // passed to read_record_from below.
        auto read_field = [&s](json::Cursor& in, std::size_t i, Snapshot&) {
            // i is the row found in snapshot_fields: "currentPath" is row 3 and goes to
            // current_path.
            switch (i) {
            case 0: return read_map_from(in, s.nodes_by_id, read_node_from);
            case 1: return read_map_from(in, s.children_by_playlist_id, read_list_from);
            case 2:
                return read_map_from(in, s.parent_by_id, [](json::Cursor& in, std::optional<std::string>& parent) {
                    return in.optional_string(parent);
                });
            case 3: return read_list_from(in, s.current_path);
            case 4: return read_map_from(in, s.details_by_id, read_card_from);
            default:
                return read_map_from(in, s.image_index_by_fingerprint,
                                     [](json::Cursor& in, std::string& path) { return in.string(path); });
            }
        };
        if (!read_record_from(in, snapshot_fields, s, read_field)) return std::nullopt;
    }
    // A fault after the catalog, even in a member nobody asked for, discards the snapshot already
    // read, so a result means the text was read to its end.
    if (in.failed() || !in.finish()) return std::nullopt;
    return found;
}

// Adds to whatever out already holds and does not clear it, so a caller can place the snapshot
// inside a larger text.
void append_catalog_snapshot(std::string& out, const CatalogSnapshotDto& snapshot) {
    json::Writer w(out);
    write_snapshot(w, snapshot);
}

std::string serialize_catalog_snapshot(const CatalogSnapshotDto& snapshot) {
    // A large catalog's text is tens of megabytes: it is counted first and
    // written into room of its exact size, never copied as it grows.
    json::ByteCount size;
    // The first pass goes through the same write functions but only adds up sizes. A node with
    // four empty texts counts 44 bytes: 7, 9, 10 and 13 for the members, three commas and two
    // braces.
    json::BasicWriter<json::ByteCount> count(size);
    write_snapshot(count, snapshot);
    std::string out;
    // Has to come after the count and before the writing. The snapshot must not change between the
    // two passes, or the room would no longer match the text.
    reserve_large_text(out, size.size);
    append_catalog_snapshot(out, snapshot);
    return out;
}

// Both keys are written even when a text is empty, so the receiver can rely on finding them.
std::string serialize_stored_image(const StoredImageResult& result) {
    std::string out;
    json::Writer w(out);
    w.begin_object();
    w.key("imageSrc");
    w.string(result.image_src);
    w.key("absolutePath");
    w.string(result.absolute_path);
    w.end_object();
    return out;
}

}  // namespace brivanta::catalog_db
