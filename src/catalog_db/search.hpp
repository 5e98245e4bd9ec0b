#pragma once

// The back-end search: ranks every playlist and item against a free-text
// query by title match and keyword hits, and answers the best with a score.
// It reads the tables whole on every call and keeps no index of its own.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "common/json.hpp"

namespace brivanta::catalog_db {

struct SearchQueryInputDto {
    std::string query;
    std::optional<std::int64_t> limit;
};

// Reads the argument `input`: an object with `query` and an optional `limit`,
// or an array of exactly those two (the limit may be null).
Result<SearchQueryInputDto> read_search_query_input(const json::Value& value);

struct SearchCandidate {
    std::string id;
    std::string kind;
    std::string title;
    std::string tags;
    std::string genders;
    std::string extra;
};

struct SearchHitDto {
    std::string id;
    std::string kind;
    double score = 0;

    bool operator==(const SearchHitDto&) const = default;
};

struct SearchResultDto {
    std::vector<SearchHitDto> items;
};

std::string serialize_search_result(const SearchResultDto& result);

// Trims, lowers ASCII letters and joins the white-space separated words with
// single blanks.
std::string normalize_search_text(std::string_view text);

// The words of the normalized text.
std::vector<std::string> tokenize_search_text(std::string_view text);

// The score of one candidate against the normalized query (0 or less: no hit).
double score_search_candidate(const SearchCandidate& candidate, std::string_view normalized_query);

// Score descending, then kind, then id (bytes), keeping equal hits in order.
void sort_search_hits(std::vector<SearchHitDto>& hits);

Result<SearchResultDto> search_query(const App& app, const SearchQueryInputDto& input);

}  // namespace brivanta::catalog_db
