/*
 * Turns the catalog tables into the one snapshot the page works from: nodes, child lists, parents,
 * cards and navigation path. The build first loads playlists, series and movies as nodes, then
 * reads the edges to gather each playlist's children as (sort order, id) pairs, sorts them and
 * keeps only the ids. Nodes have to be complete before edges are read, because edges and orphans
 * are checked against them. The load wraps that build in a transaction, makes sure of the root
 * beforehand where writes are allowed, and afterwards blanks pictures whose file is gone and adds
 * the image index.
 */
#include "catalog_db/services/snapshot.hpp"

#include <algorithm>
#include <unordered_map>

#include "catalog_db/image_index_cache.hpp"
#include "catalog_db/models/anime.hpp"
#include "catalog_db/models/app_state.hpp"
#include "catalog_db/models/movie.hpp"
#include "catalog_db/models/playlist.hpp"
#include "catalog_db/models/playlist_hierarchy.hpp"
#include "catalog_db/models/playlist_media.hpp"
#include "catalog_db/series_progress.hpp"
#include "catalog_db/utils.hpp"
#include "common/text.hpp"

namespace brivanta::catalog_db {

namespace {

const std::string root_id = "home";

// Playlists without a parent edge go under the root after its own children.
constexpr std::int64_t orphan_sort_base = 1'000'000;

// The rows are read for the snapshot alone, so their texts move into it.
std::string text_or_empty(std::optional<std::string>& value) { return value ? std::move(*value) : std::string(); }

// The card fields a series and a movie take alike from their media_item row.
CardFormStateDto media_card(MediaRow& media) {
    // Takes the texts out of the row, title included, so whatever else needs the title has to copy
    // it before the card is made.
    CardFormStateDto card;
    card.name = std::move(media.title);
    card.tags = text_or_empty(media.tags);
    card.removed = media.removed != 0;
    card.img_url = text_or_empty(media.img_url);
    // A missing platform becomes the text "0", unlike the other optional texts here, which become
    // empty.
    card.platform = media.platform ? std::move(*media.platform) : "0";
    card.source = text_or_empty(media.source);
    return card;
}

// Uses up the row like media_card, which fills the shared fields first; the progress fields are
// worked out from the same row and put on the card last.
CardFormStateDto series_card(AnimeRow& row) {
    CardFormStateDto card = media_card(row.media);
    card.genders = text_or_empty(row.genders);
    card.airing_days = text_or_empty(row.airing_days);
    card.eq_to_mon_l = text_or_empty(row.eq_to_mon_l);
    card.next_cap = optional_integer_text(row.next_cap);
    card.max_caps = optional_integer_text(row.max_caps);
    card.prequels = text_or_empty(row.prequels);
    card.sequels = text_or_empty(row.sequels);
    card.unique_relation = text_or_empty(row.unique_relation);
    put_series_progress(card, series_progress(row));
    return card;
}

CardFormStateDto movie_card(MovieRow& row) {
    CardFormStateDto card = media_card(row.media);
    card.duration_minutes = optional_integer_text(row.duration_minutes);
    card.release_year = optional_integer_text(row.release_year);
    card.saga = text_or_empty(row.saga);
    card.chronology_note = text_or_empty(row.chronology_note);
    return card;
}

using ChildList = std::vector<std::pair<std::int64_t, std::string>>;

// The stored navigation path: a JSON array of strings, or nothing usable.
std::vector<std::string> parse_stored_path(const std::optional<std::string>& stored) {
    // No stored value, text that does not parse and JSON that is not an array all give an empty
    // path, not an error.
    if (!stored) return {};
    auto value = json::parse(*stored);
    if (!value || !value->is_array()) return {};
    std::vector<std::string> path;
    for (const json::Value& item : value->as_array()) {
        // One item that is not a string discards the whole path: ["home", 3] gives an empty path,
        // not ["home"].
        if (!item.is_string()) return {};
        path.push_back(item.as_string());
    }
    return path;
}

}  // namespace

// Works on rows already in the tables and writes nothing back; a root added at the end exists only
// in the returned snapshot.
Result<CatalogSnapshotDto> build_catalog_snapshot(CatalogConnection& connection) {
    CatalogSnapshotDto snapshot;
    auto& nodes = snapshot.nodes_by_id;
    auto& parents = snapshot.parent_by_id;

    for (PlaylistRow& row : TRY(select_playlists(connection))) {
        std::string id = row.id;
        snapshot.children_by_playlist_id.try_emplace(id);
        // Each node starts with no parent, and the edges read later overwrite that. A playlist
        // still without one after the edges counts as an orphan.
        parents.try_emplace(id, std::nullopt);
        nodes.insert_or_assign(id, CatalogNodeDto{id, "playlist", std::move(row.title), std::move(row.image_src)});
    }
    for (AnimeRow& row : TRY(select_anime_rows(connection))) {
        MediaRow& media = row.media;
        // The title is copied here because series_card moves it out of the row below; the id is
        // moved last, as it is the key for all three maps.
        nodes.insert_or_assign(
            media.id, CatalogNodeDto{media.id, std::move(row.media_type), media.title, std::move(media.image_src)});
        parents.insert_or_assign(media.id, std::nullopt);
        snapshot.details_by_id.insert_or_assign(std::move(media.id), series_card(row));
    }
    for (MovieRow& row : TRY(select_movie_rows(connection))) {
        MediaRow& media = row.media;
        nodes.insert_or_assign(media.id, CatalogNodeDto{media.id, "movie", media.title, std::move(media.image_src)});
        parents.insert_or_assign(media.id, std::nullopt);
        snapshot.details_by_id.insert_or_assign(std::move(media.id), movie_card(row));
    }

    std::unordered_map<std::string, ChildList> children;
    children.reserve(snapshot.children_by_playlist_id.size());
    // Gives every playlist a list up front, so one without children still ends up with an empty
    // list in the snapshot.
    for (const auto& [id, node] : nodes)
        if (node.kind == "playlist") children.try_emplace(id);

    // The rows come grouped by child with the smallest sort order (then the
    // smallest parent id) first: that first edge decides the parent.
    std::vector<PlaylistHierarchyEdgeRow> hierarchy = TRY(select_playlist_hierarchy_edges(connection));
    // The keys are views into the strings of `hierarchy`, and the values point at its rows, so
    // that vector must stay alive and unchanged while this map is in use.
    std::unordered_map<std::string_view, const PlaylistHierarchyEdgeRow*> first_edge;
    first_edge.reserve(hierarchy.size());
    // try_emplace ignores later edges of the same child, so a playlist with edges to several
    // parents is listed under one of them only.
    for (const PlaylistHierarchyEdgeRow& edge : hierarchy) first_edge.try_emplace(edge.child_playlist_id, &edge);
    // This map has no useful order; the sort further down puts the children in place.
    for (const auto& [child, edge] : first_edge) {
        parents.insert_or_assign(edge->child_playlist_id, edge->parent_playlist_id);
        children[edge->parent_playlist_id].emplace_back(edge->sort_order, edge->child_playlist_id);
    }

    for (PlaylistMediaEdgeRow& edge : TRY(select_playlist_media_edges(connection))) {
        // An edge to an item that was not loaded as a node is dropped, so it adds no id to the
        // lists without a node behind it.
        if (!nodes.contains(edge.media_item_id)) continue;
        // Unlike a playlist, an item stays in the list of each playlist that has an edge to it,
        // while its single parent entry is that of the last edge read.
        parents.insert_or_assign(edge.media_item_id, edge.playlist_id);
        children[edge.playlist_id].emplace_back(edge.sort_order, std::move(edge.media_item_id));
    }

    // Playlists with no parent edge hang under the root, in id order (the
    // node map is already in id order).
    std::int64_t orphan = 0;
    for (const auto& [id, node] : nodes) {
        if (node.kind != "playlist") continue;
        // The root is passed over before the orphan test; otherwise, having no parent, it would be
        // hung under itself.
        if (id == root_id) {
            parents.insert_or_assign(id, std::nullopt);
            continue;
        }
        auto parent = parents.find(id);
        if (parent != parents.end() && parent->second) continue;
        parents.insert_or_assign(id, root_id);
        // Two orphans "a" and "b" get 1000000 and 1000001, which places them behind root children
        // whose sort order is below the base.
        children[root_id].emplace_back(orphan_sort_base + orphan++, id);
    }

    for (auto& [playlist, list] : children) {
        // Pairs compare by sort order, then by id, so equal positions still load in a fixed order:
        // (2, "b"), (1, "z"), (2, "a") becomes z, a, b.
        if (list.size() > 1) std::stable_sort(list.begin(), list.end());
        std::vector<std::string> ids;
        ids.reserve(list.size());
        for (auto& entry : list) ids.push_back(std::move(entry.second));
        snapshot.children_by_playlist_id.insert_or_assign(playlist, std::move(ids));
    }
    for (const auto& [id, node] : nodes) {
        if (node.kind == "playlist") snapshot.children_by_playlist_id.try_emplace(id);
        parents.try_emplace(id, std::nullopt);
    }
    parents.insert_or_assign(root_id, std::nullopt);

    std::set<std::string> playlist_ids;
    for (const auto& [id, node] : nodes)
        if (node.kind == "playlist") playlist_ids.insert(id);
    // The path is filtered against playlist ids alone, so the set must not be built before all
    // nodes are in.
    snapshot.current_path = filter_known_ids(parse_stored_path(TRY(load_current_path(connection))), playlist_ids);

    // Without a root row the page would have nowhere to start, so one titled "home" is made up and
    // the path reset to it.
    if (!nodes.contains(root_id)) {
        nodes.emplace(root_id, CatalogNodeDto{root_id, "playlist", root_id, ""});
        // Orphans may already have created the root's list above; try_emplace leaves that list as
        // it is.
        snapshot.children_by_playlist_id.try_emplace(root_id);
        parents.insert_or_assign(root_id, std::nullopt);
        snapshot.current_path = {root_id};
    }
    return snapshot;
}

Result<CatalogSnapshotDto> load_catalog_snapshot(CatalogConnection& connection, const ImageStore& store) {
    // One transaction spans the root check, the table reads and the image lookups, so they belong
    // to the same state of the catalog.
    Transaction transaction = TRY_WITH(db_begin_transaction(connection), "cannot start read transaction: ");
    const std::string now = now_timestamp();
    // A catalog that takes no writes is shown as it is stored.
    if (!connection.read_only_reason()) TRY(ensure_system_root_playlist(connection, now));
    CatalogSnapshotDto snapshot = TRY(build_catalog_snapshot(connection));

    // A reference whose file has gone loads as no picture, so the page shows
    // its default; every other source stays as stored.
    for (auto& [id, node] : snapshot.nodes_by_id) {
        // The trimmed text is a view into node.image_src, so it must not be used once that string
        // is cleared below. Clearing changes the snapshot only, not the stored row.
        std::string_view trimmed = text::trim_unicode_space(node.image_src);
        if (trimmed.size() < image_reference_prefix.size() || !trimmed.starts_with(image_reference_prefix)) continue;
        if (!TRY(stored_image_available(store, connection, trimmed))) node.image_src.clear();
    }
    snapshot.image_index_by_fingerprint = TRY(image_index_snapshot(store, connection));
    // Commits even though this is mostly reading, since the root check above may have written; if
    // the commit fails, the caller gets the error instead of the snapshot.
    TRY_WITH(db_transaction_commit(std::move(transaction)), "cannot commit read transaction: ");
    return snapshot;
}

}  // namespace brivanta::catalog_db
