#include "catalog_db/services/persist.hpp"

#include <map>
#include <set>
#include <unordered_set>

#include "catalog_db/image_index_cache.hpp"
#include "catalog_db/models/anime.hpp"
#include "catalog_db/models/app_state.hpp"
#include "catalog_db/models/movie.hpp"
#include "catalog_db/models/playlist.hpp"
#include "catalog_db/models/playlist_hierarchy.hpp"
#include "catalog_db/models/playlist_media.hpp"
#include "catalog_db/utils.hpp"
#include "common/text.hpp"

namespace brivanta::catalog_db {

namespace {

const std::string root_id = "home";

// A series or movie is stored under its card's name unless that is blank.
const std::string& item_title(const CatalogNodeDto& node, const CardFormStateDto& card) {
    return text::trim_unicode_space(card.name).empty() ? node.title : card.name;
}

std::string playlist_title(const CatalogNodeDto& node) {
    if (node.id == root_id && text::trim_unicode_space(node.title).empty()) return root_id;
    return node.title;
}

using IdSet = std::set<std::string>;

bool is_known_kind(std::string_view kind) {
    return kind == "playlist" || kind == "movie" || is_series_kind(kind);
}

}  // namespace

Status check_node_kinds(const CatalogSnapshotDto& snapshot) {
    for (const auto& [id, node] : snapshot.nodes_by_id) {
        if (!is_known_kind(node.kind))
            return fail("snapshot node '" + id + "' has an unknown kind '" + node.kind +
                        "' (expected playlist, anime, ova, spinoff or movie)");
    }
    return {};
}

Status persist_snapshot(CatalogConnection& connection, const CatalogSnapshotDto& snapshot, std::string_view now) {
    TRY(check_node_kinds(snapshot));
    const std::string today = today_local_day();
    TRY(ensure_system_root_playlist(connection, now));

    const CardFormStateDto default_card = default_card_form_state();
    IdSet playlists;
    IdSet media;
    for (const auto& [id, node] : snapshot.nodes_by_id) {
        if (node.kind == "playlist") {
            playlists.insert(id);
            TRY(save_playlist(connection, id, playlist_title(node), node.image_src, id == root_id, now));
        } else if (is_series_kind(node.kind) || node.kind == "movie") {
            media.insert(id);
            auto details = snapshot.details_by_id.find(id);
            const CardFormStateDto& card = details == snapshot.details_by_id.end() ? default_card : details->second;
            if (node.kind == "movie")
                TRY(upsert_movie(connection, id, item_title(node, card), node.image_src, card, now));
            else
                TRY(upsert_anime(connection, id, node.kind, item_title(node, card), node.image_src, card, now, today));
        }
    }
    playlists.insert(root_id);

    // The parents each playlist keeps. Stale parent edges go before any edge
    // is written, so that the schema's cycle guard does not see an edge the
    // snapshot no longer has (moving A under B after B was under A).
    std::map<std::string, std::vector<std::string>, std::less<>> parents_of;
    for (const auto& [parent, children] : snapshot.children_by_playlist_id) {
        if (!playlists.contains(parent)) continue;
        for (const std::string& child : children)
            if (playlists.contains(child)) parents_of[child].push_back(parent);
    }
    for (const auto& [child, parents] : parents_of)
        TRY(delete_playlist_parent_edges_except(connection, child, parents));

    for (const auto& [parent, children] : snapshot.children_by_playlist_id) {
        if (!playlists.contains(parent)) continue;
        // A child that is written as nothing still uses up its position.
        for (std::size_t position = 0; position < children.size(); ++position) {
            const std::string& child = children[position];
            const auto sort_order = static_cast<std::int64_t>(position);
            if (playlists.contains(child))
                TRY(upsert_playlist_hierarchy_edge(connection, parent, child, sort_order, now));
            else if (media.contains(child))
                TRY(upsert_playlist_media_edge(connection, parent, child, sort_order, now));
        }
    }

    for (const std::string& id : TRY(select_active_playlist_ids(connection))) {
        if (playlists.contains(id)) continue;
        TRY(delete_playlist_media_for_playlist(connection, id));
        TRY(delete_playlist_hierarchy_edges(connection, id));
        TRY(delete_playlist(connection, id));
    }
    for (const std::string& id : TRY(select_anime_ids(connection))) {
        if (media.contains(id)) continue;
        TRY(delete_playlist_media_for_media(connection, id));
        TRY(delete_anime_notifications(connection, id));
        TRY(delete_anime(connection, id));
    }
    for (const std::string& id : TRY(select_movie_ids(connection))) {
        if (media.contains(id)) continue;
        TRY(delete_playlist_media_for_media(connection, id));
        TRY(delete_movie(connection, id));
    }

    TRY(save_current_path(connection, to_json_text(filter_known_ids(snapshot.current_path, playlists)), now));
    return {};
}

Result<CatalogSnapshotDto> save_catalog_snapshot(CatalogConnection& connection, const ImageStore& store,
                                                 CatalogSnapshotDto snapshot) {
    // Before anything is stored: a node that would not be written must not
    // be answered as saved.
    TRY(check_node_kinds(snapshot));
    Transaction transaction = TRY_WITH(db_begin_transaction(connection), "cannot start write transaction: ");
    const std::string now = now_timestamp();
    snapshot.image_index_by_fingerprint.clear();

    for (auto& [id, node] : snapshot.nodes_by_id)
        node.image_src = TRY(resolve_or_store_image_source(store, connection, node.image_src, now)).value_or("");

    TRY(persist_snapshot(connection, snapshot, now));

    std::vector<CollectedImage> collected =
        TRY(collect_unreferenced_images(store, connection, collect_referenced_fingerprints(snapshot)));
    std::map<std::string, std::string> index = TRY(image_index_snapshot(store, connection));
    // The files of the collected pictures are still there until the commit;
    // the answer already leaves them out.
    for (const CollectedImage& image : collected) index.erase(image.fingerprint);

    TRY_WITH(db_transaction_commit(std::move(transaction)), "cannot commit write transaction: ");
    remove_collected_images(store, collected);

    snapshot.image_index_by_fingerprint = std::move(index);
    return snapshot;
}

}  // namespace brivanta::catalog_db
