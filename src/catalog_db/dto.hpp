#pragma once

// The catalog records exchanged with the page: a node of the playlist tree
// and the detail card of a series or movie. Plain values; numbers travel as
// decimal texts in which the empty text means "not set".

#include <optional>
#include <string>

namespace brivanta::catalog_db {

// One node: kind is "playlist", "anime", "ova", "spinoff" or "movie" as the
// back end writes it ("anime", "ova" and "spinoff" are the series kinds).
struct CatalogNodeDto {
    std::string id;
    std::string kind;
    std::string title;
    std::string image_src;

    bool operator==(const CatalogNodeDto&) const = default;
};

// The card of a series or movie, fields in declared order. `in_live` is read
// from the page (only the series save looks at it) and never written back.
struct CardFormStateDto {
    std::string name;
    std::string genders;
    std::string tags;
    std::optional<bool> in_live;
    std::string lifecycle_state;
    std::string current_cap;
    std::string airing_days;
    bool removed = false;
    bool finished = false;
    bool watching = false;
    bool pending = false;
    std::string eq_to_mon_l;
    std::string next_cap;
    std::string max_caps;
    std::string last_view;
    std::string prequels;
    std::string sequels;
    std::string unique_relation;
    std::string img_url;
    std::string platform;
    std::string source;
    std::string duration_minutes;
    std::string release_year;
    std::string saga;
    std::string chronology_note;

    bool operator==(const CardFormStateDto&) const = default;
};

}  // namespace brivanta::catalog_db
