#pragma once

// The oracle of the catalog's save: the whole snapshot written the plain way,
// every playlist, series and movie upserted, every edge of the child lists
// upserted at its position, whatever vanished deleted with its edges and
// reminders, and the navigation path stored. The program's save writes only
// what changed (persist_snapshot_changes); the tests hold it to the tables
// this one leaves, and the benchmarks time it beside it.

#include <string>
#include <string_view>

#include "catalog_db/dto_json.hpp"
#include "catalog_db/models/anime.hpp"
#include "catalog_db/models/app_state.hpp"
#include "catalog_db/models/movie.hpp"
#include "catalog_db/models/playlist.hpp"
#include "catalog_db/models/playlist_hierarchy.hpp"
#include "catalog_db/models/playlist_media.hpp"
#include "catalog_db/services/persist.hpp"
#include "catalog_db/utils.hpp"

namespace brivanta::testing {

// The table writes of a save, inside the caller's transaction; `now` stamps
// every row. Reads nodesById, childrenByPlaylistId, detailsById and
// currentPath; parentById is implied by the child lists.
inline Status persist_snapshot(catalog_db::CatalogConnection& connection,
                               const catalog_db::CatalogSnapshotDto& snapshot, std::string_view now) {
    using namespace catalog_db;
    const std::string root_id = "home";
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
    for (const auto& [child, parents] : kept_parents(snapshot, playlists))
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

}  // namespace brivanta::testing
