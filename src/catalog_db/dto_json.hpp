#pragma once

// The whole catalog as one record, as the page and the back end exchange it,
// with its strict JSON reader and its compact writer. Nodes and cards are read
// and written only as parts of a snapshot.
//
// Reading takes an object by key or an array by position in declared order
// and rejects with the record reader's texts; unknown keys are ignored, so the
// page may send keys of its own. Writing puts the keys in declared order,
// every field every time, and map entries in ascending byte order of their
// keys (std::map over std::string compares bytes as unsigned characters).

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "catalog_db/dto.hpp"
#include "catalog_db/series_progress.hpp"
#include "common/json.hpp"

namespace brivanta::catalog_db {

struct CatalogSnapshotDto {
    std::map<std::string, CatalogNodeDto> nodes_by_id;
    std::map<std::string, std::vector<std::string>> children_by_playlist_id;
    // No parent is kept as an absent value and written as null.
    std::map<std::string, std::optional<std::string>> parent_by_id;
    std::vector<std::string> current_path;
    std::map<std::string, CardFormStateDto> details_by_id;
    // Fingerprint to the absolute path of the stored picture.
    std::map<std::string, std::string> image_index_by_fingerprint;
    // Set on a load of a catalog opened read-only: why it takes no writes, in
    // the words the saves' refusals use. Never read from the page.
    std::optional<std::string> read_only_reason;

    bool operator==(const CatalogSnapshotDto&) const = default;
};

// The answer to storing one picture.
struct StoredImageResult {
    std::string image_src;
    std::string absolute_path;
};

// The card of a series or movie saved without one: every text empty but
// lifecycleState "paused" and platform "0", every flag clear, inLive absent.
CardFormStateDto default_card_form_state();

Result<CatalogSnapshotDto> deserialize_catalog_snapshot(const json::Value& value);

// The catalog under `key` of the JSON object `text`, read straight from the
// text: the same record deserialize_catalog_snapshot reads from the parsed
// member, without the parsed tree of a large catalog in between. Nothing
// when the text is not sound (a fault of any kind, `key` missing or given
// twice, a record given as an array or with a field twice); the exact way
// then reads it and says what is wrong.
std::optional<CatalogSnapshotDto> read_catalog_snapshot_member(std::string_view text, std::string_view key);
// The same, also reading the object under `edits_key` (a map of lists of
// progress edits, series_progress.hpp) into `edits` and the string under
// `id_key` into `id` when the text has them; nothing when it is not sound.
std::optional<CatalogSnapshotDto> read_catalog_snapshot_member(std::string_view text, std::string_view key,
                                                               std::string_view edits_key,
                                                               std::optional<ProgressEditNames>* edits,
                                                               std::string_view id_key = {},
                                                               std::optional<std::string>* id = nullptr);

// The parsed form of the same edits: an object of lists whose entries are
// names or one-member maps of a field to its value.
Result<ProgressEditNames> read_progress_edit_names(const json::Value& value);

std::string serialize_catalog_snapshot(const CatalogSnapshotDto& snapshot);
void append_catalog_snapshot(std::string& out, const CatalogSnapshotDto& snapshot);

std::string serialize_stored_image(const StoredImageResult& result);

}  // namespace brivanta::catalog_db
