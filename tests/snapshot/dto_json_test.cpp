/*
 * Fixes how catalog snapshot JSON is read and written: which shapes are accepted, the exact error
 * texts, the defaults and the exact output text. Small helpers build card and snapshot texts,
 * which the tests pass through json::parse and deserialize_catalog_snapshot. The later tests treat
 * that two-step route as the reference and compare it with read_catalog_snapshot_member, which
 * works on the raw argument text and may decline. Every test builds its own input, so they can run
 * in any order.
 */
#include <gtest/gtest.h>

#include "catalog_db/dto_json.hpp"

using namespace brivanta;
using namespace brivanta::catalog_db;

namespace {

// The text must be valid JSON, because the value is dereferenced even after the expectation has
// failed. Faults of shape come back in the Result for the caller to check.
Result<CatalogSnapshotDto> read(std::string_view text) {
    auto value = json::parse(text);
    EXPECT_TRUE(value) << text;
    return deserialize_catalog_snapshot(*value);
}

// A card object with its sixteen required fields, one of them replaced by
// `raw` (JSON text) when `key` names it, or `key` added.
std::string card_with(std::string_view key = "", std::string_view raw = "") {
    // Values are kept as JSON text with their own quotes, so a caller can put in a value of
    // another type: card_with("currentCap", "3") gives a number where the default is the string
    // "1".
    const std::vector<std::pair<std::string_view, std::string_view>> members = {
        {"name", R"("N")"},          {"genders", R"("g")"}, {"tags", R"("t")"},     {"currentCap", R"("1")"},
        {"airingDays", R"("")"},     {"removed", "false"},  {"eqToMonL", R"("")"},  {"nextCap", R"("")"},
        {"maxCaps", R"("")"},        {"lastView", R"("")"}, {"prequels", R"("")"},  {"sequels", R"("")"},
        {"uniqueRelation", R"("")"}, {"imgUrl", R"("")"},   {"platform", R"("0")"}, {"source", R"("")"},
    };
    std::string out = "{";
    // Tells a replaced field from an added one. Without it a replaced field would be appended as
    // well, and the reader would meet the same key twice.
    bool replaced = false;
    for (const auto& [k, v] : members) {
        // The opening brace already makes the size 1, so the first member gets no comma before it.
        if (out.size() > 1) out += ",";
        // `raw` goes in without escaping, so it may carry more than a value: for `name`, the raw
        // text "a","name":"b" yields a card with two name members.
        out += "\"" + std::string(k) + "\":" + std::string(k == key ? raw : v);
        replaced = replaced || k == key;
    }
    // A key the card does not have is added at the end.
    if (!key.empty() && !replaced) out += ",\"" + std::string(key) + "\":" + std::string(raw);
    return out + "}";
}

// The card is stored under the id "a", which the tests use to look it up. The snapshot's other
// fields are left out and must take their defaults for the read to succeed.
std::string snapshot_with_card(const std::string& card_json) { return R"({"detailsById":{"a":)" + card_json + "}}"; }

}  // namespace

TEST(SnapshotReader, RejectsWithExactTexts) {
    struct Case {
        std::string input;
        std::string error;
    };
    // In the array cases a reported length is the zero-based position of the first required
    // element that is missing. Three or four card elements both give 5, the position of
    // currentCap, because inLive at 3 and lifecycleState at 4 may be absent; twenty elements give
    // 20, the position of source. An array that is too long reports its own length instead, as the
    // node with five elements does.
    const std::vector<Case> cases = {
        {"null", "invalid type: null, expected struct CatalogSnapshotDto"},
        {R"("x")", R"(invalid type: string "x", expected struct CatalogSnapshotDto)"},
        {R"({"nodesById":[]})", "invalid type: sequence, expected a map"},
        {R"({"nodesById":{"a":5}})", "invalid type: integer `5`, expected struct CatalogNodeDto"},
        {R"({"nodesById":{"a":["a","b"]}})", "invalid length 2, expected struct CatalogNodeDto with 4 elements"},
        {R"({"nodesById":{"a":["a","b","c","d","e"]}})", "invalid length 5, expected fewer elements in array"},
        {R"({"nodesById":{"a":{"id":"a","kind":"x","title":"t"}}})", "missing field `imageSrc`"},
        {R"({"currentPath":{}})", "invalid type: map, expected a sequence"},
        {R"({"currentPath":["home",null]})", "invalid type: null, expected a string"},
        {R"({"childrenByPlaylistId":{"home":"a"}})", R"(invalid type: string "a", expected a sequence)"},
        {R"({"parentById":{"a":5}})", "invalid type: integer `5`, expected a string"},
        {R"({"imageIndexByFingerprint":{"f":true}})", "invalid type: boolean `true`, expected a string"},
        {R"({"detailsById":{"a":1.5}})", "invalid type: floating point `1.5`, expected struct CardFormStateDto"},
        // A card without name and source names the first in declared order.
        {snapshot_with_card(R"({"genders":""})"), "missing field `name`"},
        {snapshot_with_card(card_with("removed", R"("false")")), R"(invalid type: string "false", expected a boolean)"},
        {snapshot_with_card(card_with("currentCap", "3")), "invalid type: integer `3`, expected a string"},
        // Wrong types are found while keys are visited, missing ones after.
        {snapshot_with_card(R"({"tags":7})"), "invalid type: integer `7`, expected a string"},
        {snapshot_with_card(R"({"inLive":"yes"})"), R"(invalid type: string "yes", expected a boolean)"},
        // Four elements lack currentCap (position 5): lifecycleState has a default.
        {snapshot_with_card(R"(["n","g","t",null])"),
         "invalid length 5, expected struct CardFormStateDto with 25 elements"},
        {snapshot_with_card(R"(["n","g","t"])"), "invalid length 5, expected struct CardFormStateDto with 25 elements"},
        {snapshot_with_card(R"(["n","g","t",null,"","1","",false,false,false,false,"","","","","","","","","0"])"),
         "invalid length 20, expected struct CardFormStateDto with 25 elements"},
        {R"({"nodesById":{},"nodesById":{}})", "duplicate field `nodesById`"},
    };
    for (const Case& c : cases) {
        auto result = read(c.input);
        ASSERT_FALSE(result) << c.input;
        // The whole text is compared, so a change of wording, quoting or the order in which faults
        // are found breaks a case here.
        EXPECT_EQ(result.error(), c.error) << c.input;
    }
}

TEST(SnapshotReader, AcceptsEmptyFormsDefaultsAndUnknownKeys) {
    // Field names match by exact case: "currentpath" is an unknown key, so its ["x"] is dropped
    // and the path stays empty. An empty array is the positional form with no elements given.
    for (const char* text : {"{}", "[]", R"({"currentpath":["x"],"other":{"deep":[1,2]}})"}) {
        auto snapshot = read(text);
        ASSERT_TRUE(snapshot) << text << ": " << snapshot.error();
        EXPECT_EQ(*snapshot, CatalogSnapshotDto{}) << text;
    }

    // The optional card fields take their defaults; the page's own keys go.
    auto snapshot = read(snapshot_with_card(card_with("imageDataUrl", R"("data:x")")));
    ASSERT_TRUE(snapshot) << snapshot.error();
    // This reference points into the snapshot just read and must not be used once `snapshot` is
    // assigned again below, which is why the later checks take a new one.
    const CardFormStateDto& card = snapshot->details_by_id.at("a");
    // Nine of the 25 card fields are optional, the ones card_with leaves out. These four lines
    // cover them all: lifecycleState, inLive, three flags and four texts.
    EXPECT_EQ(card.lifecycle_state, "");
    EXPECT_FALSE(card.in_live.has_value());
    EXPECT_FALSE(card.finished || card.watching || card.pending);
    // The joined text is empty only if each of the four fields is, so one check serves for all of
    // them.
    EXPECT_EQ(card.duration_minutes + card.release_year + card.saga + card.chronology_note, "");
    EXPECT_EQ(card.name, "N");

    // The array forms read by position; a card of 25 elements is whole.
    snapshot = read(R"([{"x":["x","weird","T","src"]},{"home":["x"]},{"x":null},["home"],)"
                    R"({"x":["n","g","t",true,"live","1","d",true,true,false,true,"e","2","3","4","p","s","u","i",)"
                    R"("pl","so","90","1999","sa","cn"]},{"ff":"/p"}])");
    ASSERT_TRUE(snapshot) << snapshot.error();
    // The reader does not check the kind against a list: "weird" comes through unchanged.
    EXPECT_EQ(snapshot->nodes_by_id.at("x"), (CatalogNodeDto{"x", "weird", "T", "src"}));
    // A null parent is kept as an entry without a value. `at` would throw if the reader had
    // dropped the key, so this tells the two apart.
    EXPECT_EQ(snapshot->parent_by_id.at("x"), std::nullopt);
    const CardFormStateDto& full = snapshot->details_by_id.at("x");
    EXPECT_EQ(full.in_live, std::optional<bool>(true));
    // chronologyNote is the last of the 25 elements and pending the eleventh, so a reader that
    // slipped by a position would give other values here.
    EXPECT_EQ(full.chronology_note, "cn");
    EXPECT_TRUE(full.pending);
    EXPECT_EQ(snapshot->image_index_by_fingerprint.at("ff"), "/p");

    // A node under another key keeps its own id.
    snapshot = read(R"({"nodesById":{"k":{"id":"other","kind":"movie","title":"t","imageSrc":""}}})");
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->nodes_by_id.at("k").id, "other");
}

// Nodes are inserted as b then a and expected as a then b, so the order of insertion must not
// reach the output.
TEST(SnapshotWriter, WritesDeclaredOrderSortedMapsAndNoInLive) {
    CatalogSnapshotDto snapshot;
    snapshot.nodes_by_id["b"] = {"b", "movie", "T\"\n\x01", ""};
    snapshot.nodes_by_id["a"] = {"a", "playlist", "é", "imgfp:x"};
    snapshot.children_by_playlist_id["a"] = {"b"};
    // An entry without a parent has to appear as null in the text. Leaving it out would lose the
    // entry when the text is read back.
    snapshot.parent_by_id["a"] = std::nullopt;
    snapshot.parent_by_id["b"] = "a";
    snapshot.current_path = {"home", "a"};
    CardFormStateDto card;
    card.name = "n";
    // Set on purpose: with no value here, the missing inLive in the expected text would prove
    // nothing.
    card.in_live = true;
    card.platform = "0";
    snapshot.details_by_id["b"] = card;
    snapshot.image_index_by_fingerprint["f"] = "/images/f";

    const std::string expected =
        R"({"nodesById":{"a":{"id":"a","kind":"playlist","title":"é","imageSrc":"imgfp:x"},)"
        R"("b":{"id":"b","kind":"movie","title":"T\"\n\u0001","imageSrc":""}},)"
        R"("childrenByPlaylistId":{"a":["b"]},"parentById":{"a":null,"b":"a"},"currentPath":["home","a"],)"
        R"("detailsById":{"b":{"name":"n","genders":"","tags":"","lifecycleState":"","currentCap":"",)"
        R"("airingDays":"","removed":false,"finished":false,"watching":false,"pending":false,"eqToMonL":"",)"
        R"("nextCap":"","maxCaps":"","lastView":"","prequels":"","sequels":"","uniqueRelation":"","imgUrl":"",)"
        R"("platform":"0","source":"","durationMinutes":"","releaseYear":"","saga":"","chronologyNote":""}},)"
        R"("imageIndexByFingerprint":{"f":"/images/f"}})";
    // Comparing the text as a whole makes key order, the lack of white space and the escapes part
    // of what the writer must keep.
    EXPECT_EQ(serialize_catalog_snapshot(snapshot), expected);

    // Written text reads back equal, except inLive, which is never written.
    auto back = deserialize_catalog_snapshot(*json::parse(expected));
    ASSERT_TRUE(back) << back.error();
    // Cleared because the text that was read back cannot carry it. Every other field then has to
    // survive the round trip.
    snapshot.details_by_id["b"].in_live.reset();
    EXPECT_EQ(*back, snapshot);

    // The path contains one backslash, which the C++ literal doubles and the JSON text doubles
    // again on output.
    EXPECT_EQ(serialize_stored_image({"imgfp:ab", "/r/a\\b"}), R"({"imageSrc":"imgfp:ab","absolutePath":"/r/a\\b"})");
}

// A save's catalog is read straight from the arguments' text when it is sound
// and plain, and must then be exactly what the parsed way reads; anything
// else is left to the parsed way, which reads it or names its fault.
TEST(SnapshotReader, ReadsStraightFromTheTextWhatTheParsedWayReads) {
    // A null inLive counts as absent and must not make the straight reader give up.
    const std::string card = card_with("inLive", "null");
    // Members stand out of declared order, and `extra` holds nested values that have to be skipped
    // as a whole. The raw literals keep the backslashes, so decoding the escapes is left to the
    // reader under test.
    const std::string odd_card = R"({ "imageDataUrl" : "data:x", "source":"s\/\u00e9\ud83d\ude00\n",)"
                                 R"("name":"N","genders":"g","tags":"t","currentCap":"1","airingDays":"",)"
                                 R"("removed":true,"eqToMonL":"","nextCap":"","maxCaps":"","lastView":"",)"
                                 R"("prequels":"","sequels":"","uniqueRelation":"","imgUrl":"","platform":"0",)"
                                 R"("inLive":true,"pending":true,"extra":[1,{"a":-2.5e3},[[]],null,"x"]})";
    struct Case {
        std::string snapshot;  // the value under "snapshot"
        bool straight;         // read straight from the text
    };
    // A repeated key is treated by where it stands: in a map the last value wins, while a repeated
    // field of a struct sends the text to the parsed way. Half a surrogate pair, 600 nested arrays
    // and a number beyond the range of a double also stop the straight reader, the last two even
    // under keys that the snapshot does not know.
    const std::vector<Case> cases = {
        {"{}", true},
        {R"({"nodesById":{"home":{"id":"home","kind":"playlist","title":"home","imageSrc":""},)"
         R"("a":{"imageSrc":"i","title":"T\"q","kind":"anime","id":"a","more":{}}},)"
         R"("childrenByPlaylistId":{"home":["a"],"x":[]},"parentById":{"home":null,"a":"home"},)"
         R"("currentPath":["home"],"detailsById":{"a":)" +
             card + R"(},"imageIndexByFingerprint":{"f":"/p"},"pageOwn":7})",
         true},
        // Keys of the page's own, escapes, a pair of surrogates, white space.
        {"{ \"detailsById\" : {\"a\":" + odd_card + "} , \"currentPath\" : [ ] }", true},
        // A key given twice in a map: the last one counts, both ways.
        {R"({"imageIndexByFingerprint":{"f":"/1","g":"/2","f":"/3"}})", true},
        // Given as arrays, twice, or faulty: left to the parsed way.
        {R"([{},{},{},["home"],{},{}])", false},
        {R"({"nodesById":{"a":["a","b","c","d"]}})", false},
        {R"({"nodesById":{},"nodesById":{}})", false},
        {snapshot_with_card(card_with("removed", R"("false")")), false},
        {snapshot_with_card(R"({"genders":""})"), false},
        {snapshot_with_card(card_with("name", R"("a","name":"b")")), false},
        {R"({"nodesById":{"a":{"id":"a","kind":"x","title":"t"}}})", false},
        {R"({"currentPath":["home",null]})", false},
        {R"({"currentPath":"\ud800"})", false},
        {R"({"deep":)" + std::string(600, '[') + std::string(600, ']') + "}", false},
        {R"({"n":1e400})", false},
    };
    for (const Case& c : cases) {
        // Each snapshot is tried as the sole member and again after another member, with white
        // space following. What surrounds the value must not change the outcome.
        for (const std::string& args :
             {R"({"snapshot":)" + c.snapshot + "}", R"({"other":[1,"x"], "snapshot":)" + c.snapshot + " } "}) {
            const auto straight = read_catalog_snapshot_member(args, "snapshot");
            EXPECT_EQ(straight.has_value(), c.straight) << args;
            auto parsed = json::parse(args);
            // A parse error is turned into a failed Result, so a refusal at either step of the
            // parsed way looks the same below. The result of `find` can be dereferenced because
            // both argument texts contain "snapshot".
            Result<CatalogSnapshotDto> exact = parsed ? deserialize_catalog_snapshot(*parsed->find("snapshot"))
                                                      : Result<CatalogSnapshotDto>(fail(parsed.error()));
            // The check runs one way only. What the straight reader accepts the parsed way must
            // accept with an equal result, but not the reverse: array forms are read by the parsed
            // way alone.
            if (straight) {
                ASSERT_TRUE(exact) << args << ": " << exact.error();
                EXPECT_EQ(*straight, *exact) << args;
            }
        }
    }
    // The loop shows only that the two ways agree, so the decoded values are also compared with
    // literals here.
    const auto odd = read_catalog_snapshot_member(R"({"snapshot":{"detailsById":{"a":)" + odd_card + "}}}", "snapshot");
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->details_by_id.at("a").source, "s/\u00e9\U0001F600\n");
    EXPECT_EQ(odd->details_by_id.at("a").in_live, std::optional<bool>(true));

    // The arguments themselves: "snapshot" missing or twice, trailing text, not an object.
    for (const char* args : {R"({})", R"({"snapshot":{},"snapshot":{}})", R"({"snapshot":{}} x)", R"([{}])", ""})
        EXPECT_FALSE(read_catalog_snapshot_member(args, "snapshot")) << args;
}

// A save's progress edits read straight from the text are what the parsed way
// reads; what does not read that way is left to the parsed way, which says
// what is wrong.
TEST(SnapshotReader, ReadsProgressEditsStraightFromTheTextAsTheParsedWayDoes) {
    // An edit is a bare name or an object with exactly one member, whose value is a string or a
    // boolean. The refused cases each break one part of that: a number, two members, no member,
    // null, and a string where the list should be.
    const std::vector<std::pair<std::string, bool>> cases = {
        {R"({})", true},
        {R"({"a":[],"b":["lastView","watched+1"]})", true},
        {R"({"a":[{"lastView":"3"},"watched+1",{ "finished" : false },"restart","lifecycleState"]})", true},
        {R"({"a":[{"lastView":3}]})", false},
        {R"({"a":[{"lastView":"1","pending":true}]})", false},
        {R"({"a":[{}]})", false},
        {R"({"a":[null]})", false},
        {R"({"a":"lastView"})", false},
    };
    for (const auto& [edits, straight] : cases) {
        const std::string args = R"({"progressEdits":)" + edits + R"(,"snapshot":{}})";
        // Declared inside the loop so that one case's edits cannot stand in for those of the next.
        std::optional<ProgressEditNames> read_straight;
        // The snapshot is always a sound {}, so a false result comes from the edits: a fault in
        // them makes the whole read give nothing.
        const bool read = read_catalog_snapshot_member(args, "snapshot", "progressEdits", &read_straight).has_value();
        EXPECT_EQ(read, straight) << edits;
        auto parsed = json::parse(edits);
        ASSERT_TRUE(parsed) << edits;
        Result<ProgressEditNames> exact = read_progress_edit_names(*parsed);
        // Unlike the snapshot, edits have no form here that only the parsed way reads, so both
        // ways must accept and refuse the same cases.
        EXPECT_EQ(exact.has_value(), straight) << edits;
        if (read && exact) EXPECT_EQ(read_straight, std::optional<ProgressEditNames>(*exact)) << edits;
    }
    std::optional<ProgressEditNames> edits;
    // The snapshot comes before the edits here and after them in the loop above, so both orders
    // are covered.
    ASSERT_TRUE(read_catalog_snapshot_member(
        R"({"snapshot":{},"progressEdits":{"a":[{"lastView":"3"},{"watching":true},"restart"]}})", "snapshot",
        "progressEdits", &edits));
    // The kind of value decides which member is filled: a string goes to `text`, a boolean to
    // `flag`, and a bare name leaves both at their defaults. The list keeps the order of the
    // edits.
    const std::vector<ProgressEditEntry> expected = {
        {.name = "lastView", .text = "3"}, {.name = "watching", .flag = true}, {.name = "restart"}};
    EXPECT_EQ(edits->at("a"), expected);
}
