/*
 * Ranks playlists and media items against a free-text query in memory, with the database used just
 * to load the rows. search_query normalizes the query, reads the candidates inside one
 * transaction, and then scores, sorts and cuts them once the connection is gone. A score is a
 * weighted title match plus a small keyword bonus. Title, keyword text and query all pass through
 * normalize_search_text before they are compared, so the comparisons can work on plain bytes. The
 * helpers share no state, and the scoring ones rely on the caller for a normalized, non-empty
 * query.
 */
#include "catalog_db/search.hpp"

#include <algorithm>
#include <array>

#include "catalog_db/open.hpp"
#include "common/record_reader.hpp"
#include "common/text.hpp"

namespace brivanta::catalog_db {

namespace {

// Stands in when the caller gives no limit; a given one is clamped to 1..max_limit instead.
constexpr std::int64_t default_limit = 50;
constexpr std::int64_t max_limit = 200;

// The edit distance between two texts counted in code points.
std::size_t levenshtein(std::string_view a, std::string_view b) {
    std::u32string x = text::decode_utf8(a);
    std::u32string y = text::decode_utf8(b);
    // One row of the edit table is enough: after round i, row[j] is the distance between the first
    // i code points of x and the first j of y. It starts as round 0, where reaching j code points
    // takes j insertions.
    std::vector<std::size_t> row(y.size() + 1);
    for (std::size_t j = 0; j <= y.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= x.size(); ++i) {
        // Keeps the previous round's value one column to the left, which the next assignment
        // overwrites and a substitution still needs.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= y.size(); ++j) {
            std::size_t above = row[j];
            std::size_t substitute = diagonal + (x[i - 1] == y[j - 1] ? 0 : 1);
            row[j] = std::min({above + 1, row[j - 1] + 1, substitute});
            diagonal = above;
        }
    }
    return row[y.size()];
}

// Both texts must be normalized already. The tests run from the closest match to the loosest and
// the first that holds decides: an exact title is also a prefix and a substring of itself, so
// another order would give it 88 or 74.
double title_score(std::string_view normalized_title, std::string_view query) {
    if (normalized_title.empty()) return 0;
    if (normalized_title == query) return 100;
    if (normalized_title.starts_with(query)) return 88;
    if (normalized_title.find(query) != std::string_view::npos) return 74;

    std::vector<std::string> query_words = tokenize_search_text(query);
    std::vector<std::string> title_words = tokenize_search_text(normalized_title);
    double base = 30;
    // Without this test an empty word list would divide by zero. The share of query words found as
    // whole title words lifts the base from 30 to at most 82. For "sky blue" against "blue sky"
    // both words hit, so the base is 82; the distance of 8 then leaves 74.
    if (!query_words.empty()) {
        std::size_t hits = 0;
        for (const std::string& word : query_words)
            if (std::find(title_words.begin(), title_words.end(), word) != title_words.end()) ++hits;
        base = static_cast<double>(hits) / static_cast<double>(query_words.size()) * 52 + 30;
    }
    // The cap of 20 keeps a long title from losing its whole score through length alone: with a
    // base of at least 30, a non-empty title ends at 10 or more. "blu sky" against "blue sky"
    // finds one word of two, so 26 + 30 - 1 = 55.
    double distance = static_cast<double>(std::min<std::size_t>(levenshtein(query, normalized_title), 20));
    return std::max(0.0, base - distance);
}

bool contains(std::string_view haystack, std::string_view needle) {
    return haystack.find(needle) != std::string_view::npos;
}

// Search words with a synonym that also counts, once per word, for 0.7.
bool synonym_found(std::string_view word, std::string_view keywords) {
    // This comes on top of the plain hit in keyword_score, so "ova" found in the keywords counts
    // 1.7 in all.
    if (word == "ova") return contains(keywords, "ova");
    if (word == "spinoff") return contains(keywords, "spin off") || contains(keywords, "spin-off");
    if (word == "pelicula") return contains(keywords, "movie") || contains(keywords, "film");
    return false;
}

// The keyword score rewards how much of an item's keyword text the query
// words cover: 160 per found word over the words of the text, so that about
// one word in four found reaches the cap of 42. Weighed by 0.25, it adds at
// most 10.5 to the title's 0.75 x 100: about one step between two kinds of
// title match (0.75 x (100 - 88) = 9, 0.75 x (88 - 74) = 10.5), enough to
// order titles that match alike, too little to lift a weak title match over
// an exact one.
double keyword_score(const SearchCandidate& candidate, std::string_view query) {
    std::vector<std::string> query_words = tokenize_search_text(query);
    if (query_words.empty()) return 0;
    // The blanks between the fields keep the last word of one from merging with the first of the
    // next. Normalizing removes the extra blanks that empty fields leave, which the word count
    // below depends on.
    std::string keywords =
        normalize_search_text(candidate.title + " " + candidate.tags + " " + candidate.genders + " " + candidate.extra);
    if (keywords.empty()) return 0;
    double sum = 0;
    for (const std::string& word : query_words) {
        // A substring test, unlike the whole-word test in title_score: "art" is found in "party"
        // too.
        if (contains(keywords, word)) sum += 1;
        if (synonym_found(word, keywords)) sum += 0.7;
    }
    // Single blanks separate the words, so blanks plus one is the word count, at least 1 here. One
    // hit in 8 words gives 1 / 8 * 160 = 20, weighed to 5; three hits give 60, capped at 42 and
    // weighed to 10.5.
    double pieces = static_cast<double>(std::count(keywords.begin(), keywords.end(), ' ') + 1);
    return std::min(sum / pieces * 160, 42.0) * 0.25;
}

Result<std::vector<SearchCandidate>> read_candidates(CatalogConnection& connection) {
    std::vector<SearchCandidate> candidates = TRY(db_select_all(
        connection, "SELECT id, title FROM playlist", {},
        {"cannot prepare playlist search query: ", "cannot query playlist search rows: ",
         "cannot read playlist search row: "},
        [](const Row& row) -> Result<SearchCandidate> {
            return SearchCandidate{TRY(db_row_get_text(row, 0)), "playlist", TRY(db_row_get_text(row, 1)), "", "", ""};
        }));
    // The left joins keep items that have no anime or movie row. COALESCE is needed because in
    // SQLite one NULL operand makes a whole || chain NULL. The CASE parts add words for the media
    // type, so that "pelicula" finds a movie whose title lacks it.
    std::vector<SearchCandidate> items = TRY(db_select_all(
        connection,
        "SELECT m.id, m.media_type, m.title, COALESCE(m.tags, ''), COALESCE(a.genders, ''),\n"
        "  COALESCE(a.prequels, '') || ' ' || COALESCE(a.sequels, '') || ' ' || COALESCE(a.unique_relation, '')\n"
        "  || ' ' || COALESCE(mv.saga, '') || ' ' || COALESCE(mv.chronology_note, '') || ' '\n"
        "  || CASE WHEN m.media_type = 'movie' THEN 'movie pelicula film' ELSE '' END || ' '\n"
        "  || CASE WHEN m.media_type = 'ova' THEN 'ova original video animation' ELSE '' END || ' '\n"
        "  || CASE WHEN m.media_type = 'spinoff' THEN 'spinoff spin off spin-off' ELSE '' END\n"
        "FROM media_item m\n"
        "LEFT JOIN anime_item a ON a.id = m.id\n"
        "LEFT JOIN movie_item mv ON mv.id = m.id",
        {},
        {"cannot prepare media search query: ", "cannot query media search rows: ", "cannot read media search row: "},
        [](const Row& row) -> Result<SearchCandidate> {
            return SearchCandidate{TRY(db_row_get_text(row, 0)), TRY(db_row_get_text(row, 1)),
                                   TRY(db_row_get_text(row, 2)), TRY(db_row_get_text(row, 3)),
                                   TRY(db_row_get_text(row, 4)), TRY(db_row_get_text(row, 5))};
        }));
    candidates.insert(candidates.end(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
    return candidates;
}

}  // namespace

Result<SearchQueryInputDto> read_search_query_input(const json::Value& value) {
    constexpr std::string_view name = "SearchQueryInputDto";
    // The array form has no defaults: both positions must be there.
    if (value.is_array() && value.as_array().size() < 2)
        return fail("invalid length " + std::to_string(value.as_array().size()) + ", expected struct " +
                    std::string(name) + " with 2 elements");
    static constexpr std::array<json::Field<SearchQueryInputDto>, 2> fields = {{
        {"query",
         [](const json::Value& v, SearchQueryInputDto& r) -> Status {
             r.query = TRY(json::read_string(v));
             return {};
         }},
        {"limit",
         [](const json::Value& v, SearchQueryInputDto& r) -> Status {
             r.limit = TRY(json::read_optional_i64(v));
             return {};
         },
         false},
    }};
    return json::read_record(value, name, fields);
}

std::string serialize_search_result(const SearchResultDto& result) {
    json::Array items;
    items.reserve(result.items.size());
    for (const SearchHitDto& hit : result.items)
        items.emplace_back(json::Object{{"id", hit.id}, {"kind", hit.kind}, {"score", hit.score}});
    return json::write_compact(json::Object{{"items", std::move(items)}});
}

// Lowers ASCII letters only, so accented capitals stay as they are. Text of nothing but white
// space becomes empty; "  Blue   SKY " becomes "blue sky".
std::string normalize_search_text(std::string_view input) {
    std::string lowered = text::ascii_lower(input);
    std::string out;
    for (std::string_view piece : text::split_unicode_space(lowered)) {
        if (!out.empty()) out.push_back(' ');
        out.append(piece);
    }
    return out;
}

std::vector<std::string> tokenize_search_text(std::string_view input) {
    std::vector<std::string> words;
    // Normalizing here lets callers pass raw text. Repeated words are kept, so a word typed twice
    // weighs twice in the scores.
    std::string normalized = normalize_search_text(input);
    std::size_t start = 0;
    while (start < normalized.size()) {
        std::size_t end = normalized.find(' ', start);
        if (end == std::string::npos) end = normalized.size();
        if (end > start) words.emplace_back(normalized.substr(start, end - start));
        // Steps over the blank; after the last word this lands past the end and stops the loop.
        start = end + 1;
    }
    return words;
}

// The highest possible score is 75 + 10.5 = 85.5. A prefix match without keyword hits gives 0.75 *
// 88 = 66.
double score_search_candidate(const SearchCandidate& candidate, std::string_view normalized_query) {
    double t = title_score(normalize_search_text(candidate.title), normalized_query);
    double k = keyword_score(candidate, normalized_query);
    return 0.75 * t + k;
}

void sort_search_hits(std::vector<SearchHitDto>& hits) {
    std::stable_sort(hits.begin(), hits.end(), [](const SearchHitDto& a, const SearchHitDto& b) {
        // Comparing doubles exactly gives a valid order because no score is NaN: both divisions in
        // the scoring have a divisor of at least 1.
        if (a.score != b.score) return a.score > b.score;
        if (a.kind != b.kind) return a.kind < b.kind;
        return a.id < b.id;
    });
}

Result<SearchResultDto> search_query(const App& app, const SearchQueryInputDto& input) {
    // A limit of 0 or below becomes 1, and 5000 becomes 200.
    std::int64_t limit = input.limit ? std::clamp<std::int64_t>(*input.limit, 1, max_limit) : default_limit;
    std::string query = normalize_search_text(input.query);
    // Has to come before the scoring: an empty query is a prefix of every title and would score 88
    // on each non-empty one. It also spares opening the database.
    if (query.empty()) return SearchResultDto{};

    std::vector<SearchCandidate> candidates;
    {
        // The block releases the connection before the scoring starts. The transaction makes both
        // selects see the same state of the catalog.
        CatalogConnection connection = TRY(open_migrated_catalog_db(app));
        Transaction transaction = TRY_WITH(db_begin_transaction(connection), "cannot start search transaction: ");
        candidates = TRY(read_candidates(connection));
        TRY_WITH(db_transaction_commit(std::move(transaction)), "cannot commit search transaction: ");
    }

    SearchResultDto result;
    for (const SearchCandidate& candidate : candidates) {
        double score = score_search_candidate(candidate, query);
        // A non-empty title alone brings at least 7.5, so this drops only candidates with a blank
        // title and no keyword hit.
        if (score > 0) result.items.push_back({candidate.id, candidate.kind, score});
    }
    // The cut must follow the sort, or it would keep the first rows read instead of the best.
    sort_search_hits(result.items);
    if (static_cast<std::int64_t>(result.items.size()) > limit) result.items.resize(static_cast<std::size_t>(limit));
    return result;
}

}  // namespace brivanta::catalog_db
