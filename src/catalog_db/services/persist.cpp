// A save, from the snapshot to the committed rows. It is one file because its
// steps share one pass over the kept rows (StoredCatalog) and one set of
// ordering rules: the tables must be written in the order the schema's
// triggers and foreign keys allow, the first save of a large catalog runs the
// same steps in bulk, and splitting it by table would spread those rules over
// files that each need all of them.

#include "catalog_db/services/persist.hpp"

#include <algorithm>
#include <future>
#include <map>
#include <set>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include <sqlite3.h>

#include "catalog_db/bulk_load.hpp"
#include "catalog_db/image_index_cache.hpp"
#include "catalog_db/insert_rows.hpp"
#include "catalog_db/models/anime.hpp"
#include "catalog_db/models/app_state.hpp"
#include "catalog_db/models/applied_save.hpp"
#include "catalog_db/models/counted_airing_day.hpp"
#include "catalog_db/models/movie.hpp"
#include "catalog_db/models/playlist.hpp"
#include "catalog_db/models/playlist_hierarchy.hpp"
#include "catalog_db/models/playlist_media.hpp"
#include "catalog_db/services/snapshot.hpp"
#include "catalog_db/services/stored_catalog.hpp"
#include "catalog_db/utils.hpp"
#include "common/text.hpp"

namespace brivanta::catalog_db {

namespace {

const std::string root_id = "home";
const std::string movie_kind = "movie";

// Ids of the snapshot's own nodes, which outlive the set.
using IdViews = std::unordered_set<std::string_view>;

// From this many nodes on, a first save builds the plain indexes of the item
// tables after the rows: below it, setting them aside and building them
// again costs more than keeping them current row by row.
constexpr std::size_t bulk_save_nodes = 256;

// A first save of a large catalog: no item and no edge is stored yet.
bool is_first_bulk_save(const StoredCatalog& stored, const CatalogSnapshotDto& snapshot) {
    return snapshot.nodes_by_id.size() >= bulk_save_nodes && stored.media.empty() && stored.anime.empty() &&
           stored.movies.empty() && stored.hierarchy.empty() && stored.media_edges.empty() &&
           stored.with_reminders.empty();
}

bool is_known_kind(std::string_view kind) { return kind == "playlist" || kind == "movie" || is_series_kind(kind); }

// One entry of a child list that a save writes as an edge, in list order.
struct ListedEdge {
    const std::string* parent;
    const std::string* child;
    std::int64_t sort_order;
    bool to_playlist;
};

// Every edge the child lists ask for, in the order a save meets them: by
// parent, then by position. A child that is written as nothing still uses
// up its position.
std::vector<ListedEdge> listed_edges(const CatalogSnapshotDto& snapshot, const IdSet& playlists, const IdViews& media) {
    std::vector<ListedEdge> edges;
    for (const auto& [parent, children] : snapshot.children_by_playlist_id) {
        if (!playlists.contains(parent)) continue;
        for (std::size_t position = 0; position < children.size(); ++position) {
            const std::string& child = children[position];
            const bool to_playlist = playlists.contains(child);
            if (to_playlist || media.contains(child))
                edges.push_back({&parent, &child, static_cast<std::int64_t>(position), to_playlist});
        }
    }
    return edges;
}

// The playlist edges of a first save (no edge stored yet), ordered so that
// an edge goes in before every edge above its parent: the parent has no
// stored parent yet, so the cycle guard has nothing to walk. That order
// stores the same rows only when nothing can fail and no row is written
// twice: no cycle, no edge from a playlist to itself, not the root as a
// child, no two entries for one edge row. Then none of the guards of the
// edge table can refuse an edge; otherwise nothing, and the edges keep the
// snapshot's order, so that the guards and the upsert meet them as always.
std::optional<std::vector<ListedEdge>> bottom_up_playlist_edges(const std::vector<ListedEdge>& listed) {
    std::vector<ListedEdge> edges;
    for (const ListedEdge& edge : listed)
        if (edge.to_playlist) edges.push_back(edge);

    std::unordered_set<std::string> rows;
    std::unordered_map<std::string_view, std::vector<std::string_view>> children_of;
    std::unordered_map<std::string_view, std::size_t> parents_left;
    for (const ListedEdge& edge : edges) {
        if (*edge.child == root_id || *edge.parent == *edge.child) return std::nullopt;
        if (!rows.insert(playlist_hierarchy_edge_id(*edge.parent, *edge.child)).second) return std::nullopt;
        children_of[*edge.parent].push_back(*edge.child);
        parents_left.try_emplace(*edge.parent, 0);
        ++parents_left[*edge.child];
    }
    // Depth order: a playlist once every parent of it has one.
    std::unordered_map<std::string_view, std::size_t> rank;
    std::vector<std::string_view> ready;
    for (const auto& [id, left] : parents_left)
        if (left == 0) ready.push_back(id);
    while (!ready.empty()) {
        std::string_view id = ready.back();
        ready.pop_back();
        rank.emplace(id, rank.size());
        for (std::string_view child : children_of[id])
            if (--parents_left[child] == 0) ready.push_back(child);
    }
    if (rank.size() != parents_left.size()) return std::nullopt;  // a cycle

    std::stable_sort(edges.begin(), edges.end(),
                     [&](const ListedEdge& a, const ListedEdge& b) { return rank.at(*a.parent) > rank.at(*b.parent); });
    return edges;
}

// The item edges in the order of their keys ("pm:" and the item id), one per
// item: where an item is listed twice, the later entry is the one a save
// leaves, as the upsert of the later entry would.
std::vector<ListedEdge> media_edges_by_key(const std::vector<ListedEdge>& listed) {
    std::vector<ListedEdge> edges;
    edges.reserve(listed.size());
    for (const ListedEdge& edge : listed)
        if (!edge.to_playlist) edges.push_back(edge);
    // Entries of one item stay in list order, and the last of them is kept.
    std::stable_sort(edges.begin(), edges.end(),
                     [](const ListedEdge& a, const ListedEdge& b) { return *a.child < *b.child; });
    auto kept = edges.begin();
    for (auto edge = edges.begin(); edge != edges.end(); ++edge)
        if (std::next(edge) == edges.end() || *std::next(edge)->child != *edge->child) *kept++ = *edge;
    edges.erase(kept, edges.end());
    return edges;
}

bool is_stored_series(const StoredRow& media) {
    const Cell type = media[stored::media_type];
    return type.is_text() && is_series_kind(type.text);
}

bool null_or(const Cell& cell, Cell::Kind kind) { return cell.is_null() || cell.kind == kind; }

std::optional<std::string> optional_text(const Cell& cell) {
    return cell.is_null() ? std::nullopt : std::optional<std::string>(std::string(cell.text));
}

std::optional<std::int64_t> optional_integer(const Cell& cell) {
    return cell.is_null() ? std::nullopt : std::optional<std::int64_t>(cell.integer);
}

// The stored cells of an item's rows (after the id), in the order of the
// kept rows of stored_catalog.hpp; `use` receives them as Params.
template <typename Use>
decltype(auto) media_cells(const std::string& kind, const std::string& title, const std::string& image_src,
                           const CardFormStateDto& card, Use&& use) {
    return use({kind, title, image_src, card.img_url, card.source, card.platform, card.tags, card.removed, nullptr});
}

template <typename Use>
decltype(auto) anime_cells(const CardFormStateDto& card, const AnimeDetailValues& v, Use&& use) {
    return use({card.genders, v.current_cap, card.airing_days, card.eq_to_mon_l, v.next_cap, v.max_caps, v.last_view,
                v.lifecycle, v.finished, v.watching, v.pending, v.completion_day, card.prequels, card.sequels,
                card.unique_relation, nullptr});
}

template <typename Use>
decltype(auto) movie_cells(const CardFormStateDto& card, Use&& use) {
    return use({parse_optional_integer(card.duration_minutes), parse_optional_integer(card.release_year), card.saga,
                card.chronology_note, nullptr});
}

// Runs `write` when the stored row of `id` is missing or differs from
// `values`, and then holds `values` as the stored row. `write` learns whether
// the row is new (RowWrite::insert) or replaces a stored one.
template <typename Write>
Status write_if_changed(StoredRows& rows, const std::string& id, Params values, Write write) {
    const StoredRow row = rows.find(id);
    if (row.equals(values)) return {};
    TRY(write(row ? RowWrite::upsert : RowWrite::insert));
    rows.put(id, values);
    return {};
}

// The full upsert, for stored state that cannot be read as a save reads it;
// what it derives is not mirrored in `stored`.
Status upsert_anime_out_of_step(CatalogConnection& connection, StoredCatalog& stored, const std::string& id,
                                const std::string& kind, const std::string& title, const std::string& image_src,
                                const CardFormStateDto& card, std::string_view now, std::string_view today) {
    stored.in_step = false;
    return upsert_anime(connection, id, kind, title, image_src, card, now, today);
}

// Writes what differs of one series: its media row, its detail row, and the
// movie detail row of a former movie. When the stored state a series save
// derives from cannot be read as the save reads it, the full upsert runs and
// reports it as it always has. A series without a detail row so far is added
// to `new_series`.
Status save_series_changes(CatalogConnection& connection, StoredCatalog& stored, const std::string& id,
                           const std::string& kind, const std::string& title, const std::string& image_src,
                           const CardFormStateDto& card, std::string_view now, std::string_view today,
                           std::vector<std::string_view>& new_series) {
    const StoredRow media = stored.media.find(id);
    const StoredRow anime = stored.anime.find(id);
    if (!anime) new_series.push_back(id);
    std::optional<AnimeLifecycle> lifecycle;
    std::optional<AnimeProgress> progress;
    if (anime) {
        const Cell cap = anime[stored::anime_current_cap];
        const Cell view = anime[stored::anime_last_view];
        if (!null_or(cap, Cell::Kind::Integer) || !null_or(view, Cell::Kind::Integer))
            return upsert_anime_out_of_step(connection, stored, id, kind, title, image_src, card, now, today);
        progress = AnimeProgress{optional_integer(cap), optional_integer(view)};
        if (media && is_stored_series(media)) {
            const Cell state = anime[stored::anime_lifecycle_state];
            const Cell day = anime[stored::anime_completed_local_day];
            if (!null_or(state, Cell::Kind::Text) || !null_or(day, Cell::Kind::Text))
                return upsert_anime_out_of_step(connection, stored, id, kind, title, image_src, card, now, today);
            lifecycle = AnimeLifecycle{optional_text(state), optional_text(day)};
        }
    }
    AnimeDetailValues v = derive_anime_detail(card, lifecycle, progress, today);

    if (stored.movies.contains(id)) {
        TRY(delete_movie_detail(connection, id));
        stored.movies.erase(id);
    }
    TRY(media_cells(kind, title, image_src, card, [&](Params cells) {
        return write_if_changed(stored.media, id, cells, [&](RowWrite write) {
            return write_media_row(connection, id, kind, title, image_src, card, now, write);
        });
    }));
    TRY(anime_cells(card, v, [&](Params cells) {
        return write_if_changed(stored.anime, id, cells, [&](RowWrite write) {
            return write_anime_detail_row(connection, id, card, v, now, write);
        });
    }));
    return {};
}

Status save_movie_changes(CatalogConnection& connection, StoredCatalog& stored, const std::string& id,
                          const std::string& title, const std::string& image_src, const CardFormStateDto& card,
                          std::string_view now) {
    TRY(media_cells(movie_kind, title, image_src, card, [&](Params cells) {
        return write_if_changed(stored.media, id, cells, [&](RowWrite write) {
            return write_media_row(connection, id, movie_kind, title, image_src, card, now, write);
        });
    }));
    if (stored.with_reminders.contains(id)) {
        TRY(delete_anime_notifications(connection, id));
        stored.with_reminders.erase(id);
    }
    if (stored.anime.contains(id)) {
        TRY(delete_anime_detail(connection, id));
        stored.anime.erase(id);
    }
    TRY(movie_cells(card, [&](Params cells) {
        return write_if_changed(stored.movies, id, cells, [&](RowWrite write) {
            return write_movie_detail_row(connection, id, card, now, write);
        });
    }));
    return {};
}

// A playlist of a first save that is not stored yet; never the root, which
// is stored by then.
struct NewPlaylist {
    const std::string* id;
    std::string title;
    const std::string* image_src;
};

// The new playlists of a first save in chunks of rows, in id order as the
// save meets them, then kept as stored rows.
Status insert_new_playlists(CatalogConnection& connection, StoredCatalog& stored,
                            const std::vector<NewPlaylist>& playlists, std::string_view now) {
    TRY(insert_rows(
        connection, playlist_row_insert, playlists.size(),
        [&](std::size_t i, const TakeRow& take) {
            const NewPlaylist& p = playlists[i];
            playlist_row_values(*p.id, p.title, *p.image_src, false, now, take);
        },
        [&](std::size_t i) {
            const NewPlaylist& p = playlists[i];
            return save_playlist(connection, *p.id, p.title, *p.image_src, false, now, RowWrite::insert);
        },
        LastParameter::shared));
    for (const NewPlaylist& p : playlists) stored.playlists.put(*p.id, {p.title, *p.image_src, false, nullptr});
    return {};
}

// A series or movie of a first save, none of them stored yet.
struct NewItem {
    const std::string* id;
    const CatalogNodeDto* node;
    const CardFormStateDto* card;
    const std::string* title;
};

// The series and movies of a snapshot in id order, with their details
// (`default_card` for an item that has none) and the titles they are stored
// under: the items of a first save.
std::vector<NewItem> gather_new_items(const CatalogSnapshotDto& snapshot, const CardFormStateDto& default_card) {
    std::vector<NewItem> items;
    items.reserve(snapshot.nodes_by_id.size());
    // The details go along with the nodes: both are in id order.
    auto details = snapshot.details_by_id.begin();
    for (const auto& [id, node] : snapshot.nodes_by_id) {
        if (!is_series_kind(node.kind) && node.kind != movie_kind) continue;
        while (details != snapshot.details_by_id.end() && details->first < id) ++details;
        const CardFormStateDto& card =
            details != snapshot.details_by_id.end() && details->first == id ? details->second : default_card;
        items.push_back({&id, &node, &card, &item_title(node, card)});
    }
    return items;
}

// The series and movies of a first save in chunks of rows (insert_rows):
// every media row first (insert_new_media_rows), as the detail rows refer to
// them, then the detail rows (insert_new_detail_rows); each table in id
// order, as saving item by item fills it. The rows of a chunk that fails go
// in again one by one, so the failing row reports the single-row writer's
// error.
Status insert_new_media_rows(CatalogConnection& connection, const std::vector<NewItem>& items, std::string_view now) {
    return insert_rows(
        connection, media_row_insert, items.size(),
        [&](std::size_t i, const TakeRow& take) {
            const NewItem& item = items[i];
            media_row_values(*item.id, item.node->kind, *item.title, item.node->image_src, *item.card, now, take);
        },
        [&](std::size_t i) {
            const NewItem& item = items[i];
            return write_media_row(connection, *item.id, item.node->kind, *item.title, item.node->image_src, *item.card,
                                   now, RowWrite::insert);
        },
        LastParameter::shared);
}

// `derived` is derive_new_series(items).
Status insert_new_detail_rows(CatalogConnection& connection, const std::vector<NewItem>& items,
                              const std::vector<AnimeDetailValues>& derived, std::string_view now) {
    std::vector<std::size_t> series;
    std::vector<std::size_t> movies;
    for (std::size_t i = 0; i < items.size(); ++i) (items[i].node->kind == movie_kind ? movies : series).push_back(i);
    TRY(insert_rows(
        connection, anime_row_insert, series.size(),
        [&](std::size_t i, const TakeRow& take) {
            anime_row_values(*items[series[i]].id, *items[series[i]].card, derived[series[i]], now, take);
        },
        [&](std::size_t i) {
            return write_anime_detail_row(connection, *items[series[i]].id, *items[series[i]].card, derived[series[i]],
                                          now, RowWrite::insert);
        },
        LastParameter::shared));
    TRY(insert_rows(
        connection, movie_row_insert, movies.size(),
        [&](std::size_t i, const TakeRow& take) {
            movie_row_values(*items[movies[i]].id, *items[movies[i]].card, now, take);
        },
        [&](std::size_t i) {
            return write_movie_detail_row(connection, *items[movies[i]].id, *items[movies[i]].card, now,
                                          RowWrite::insert);
        },
        LastParameter::shared));
    return {};
}

// The detail values of a first save's new series, by item (none for a movie):
// nothing is stored yet to derive from.
std::vector<AnimeDetailValues> derive_new_series(const std::vector<NewItem>& items, std::string_view today) {
    std::vector<AnimeDetailValues> derived(items.size());
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].node->kind != movie_kind)
            derived[i] = derive_anime_detail(*items[i].card, std::nullopt, std::nullopt, today);
    return derived;
}

// The kept rows of a first save's new items.
void keep_new_items(StoredCatalog& stored, const std::vector<NewItem>& items,
                    const std::vector<AnimeDetailValues>& derived) {
    stored.media.reserve(stored.media.size() + items.size());
    stored.anime.reserve(stored.anime.size() + items.size());
    stored.movies.reserve(stored.movies.size() + items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const NewItem& item = items[i];
        media_cells(item.node->kind, *item.title, item.node->image_src, *item.card,
                    [&](Params cells) { stored.media.put(*item.id, cells); });
        if (item.node->kind == movie_kind)
            movie_cells(*item.card, [&](Params cells) { stored.movies.put(*item.id, cells); });
        else
            anime_cells(*item.card, derived[i], [&](Params cells) { stored.anime.put(*item.id, cells); });
    }
}

// Runs `work` on a thread of its own, beside the save's inserts: until the
// future is waited for, nothing else may touch what `work` writes or reads.
// Without a thread to spare it runs when the future is waited for.
template <typename Work>
auto run_aside(const Work& work) -> std::future<decltype(work())> {
    try {
        return std::async(std::launch::async, work);
    } catch (const std::system_error&) { return std::async(std::launch::deferred, work); }
}

// The edges of a first save: as the child lists ask for them, the playlist
// edges bottom up (bottom_up_playlist_edges) and the item edges by key.
struct FirstSaveEdges {
    std::vector<ListedEdge> listed;
    std::optional<std::vector<ListedEdge>> playlist_edges;
    std::vector<ListedEdge> media_edges;
};

// The snapshot is all they need: they are worked out while its playlists
// and items are gone through and written.
FirstSaveEdges first_save_edges(const CatalogSnapshotDto& snapshot) {
    IdSet playlists{root_id};
    IdViews media;
    media.reserve(snapshot.nodes_by_id.size());
    for (const auto& [id, node] : snapshot.nodes_by_id)
        if (node.kind == "playlist")
            playlists.insert(id);
        else if (is_series_kind(node.kind) || node.kind == movie_kind)
            media.insert(id);
    FirstSaveEdges edges{listed_edges(snapshot, playlists, media), std::nullopt, {}};
    edges.playlist_edges = bottom_up_playlist_edges(edges.listed);
    edges.media_edges = media_edges_by_key(edges.listed);
    return edges;
}

// The item edges of a first save in chunks of rows, as for its items.
Status insert_new_media_edges(CatalogConnection& connection, const std::vector<ListedEdge>& edges,
                              std::string_view now) {
    std::vector<std::string> ids;
    ids.reserve(edges.size());
    for (const ListedEdge& edge : edges) ids.push_back(playlist_media_edge_id(*edge.child));
    return insert_rows(
        connection, media_edge_insert, edges.size(),
        [&](std::size_t i, const TakeRow& take) {
            media_edge_values(ids[i], *edges[i].parent, *edges[i].child, edges[i].sort_order, now, take);
        },
        [&](std::size_t i) {
            return upsert_playlist_media_edge(connection, *edges[i].parent, *edges[i].child, edges[i].sort_order, now,
                                              RowWrite::insert);
        },
        LastParameter::shared);
}

// The kept rows of a first save's new item edges.
void keep_new_media_edges(StoredCatalog& stored, const std::vector<ListedEdge>& edges) {
    stored.media_edges.reserve(stored.media_edges.size() + edges.size());
    for (const ListedEdge& edge : edges)
        stored.media_edges.put(playlist_media_edge_id(*edge.child),
                               {*edge.parent, *edge.child, edge.sort_order, nullptr});
}

// The playlist edges of a first save in chunks, in the order of
// bottom_up_playlist_edges, which none of the edge table's guards can
// refuse: they are off while the edges go in, unless another tool added a
// guard of its own. (Each guard walks the tree for every edge.) The only
// root is "home" by now, and every child is a playlist of the snapshot,
// written as no root.
Status insert_new_playlist_edges(CatalogConnection& connection, StoredCatalog& stored,
                                 const std::vector<ListedEdge>& edges, std::string_view now) {
    std::vector<std::string> ids;
    ids.reserve(edges.size());
    for (const ListedEdge& edge : edges) ids.push_back(playlist_hierarchy_edge_id(*edge.parent, *edge.child));
    {
        const std::optional<PlaylistEdgeGuardsOff> unguarded = TRY(PlaylistEdgeGuardsOff::begin(connection));
        TRY(insert_rows(
            connection, playlist_edge_insert, edges.size(),
            [&](std::size_t i, const TakeRow& take) {
                playlist_edge_values(ids[i], *edges[i].parent, *edges[i].child, edges[i].sort_order, now, take);
            },
            [&](std::size_t i) {
                return upsert_playlist_hierarchy_edge(connection, *edges[i].parent, *edges[i].child,
                                                      edges[i].sort_order, now);
            },
            LastParameter::shared));
    }
    for (std::size_t i = 0; i < edges.size(); ++i)
        stored.hierarchy.put(ids[i], {*edges[i].parent, *edges[i].child, edges[i].sort_order, nullptr});
    return {};
}

// The progress of a stored series row. A cell that does not hold its
// column's kind counts as not set.
SeriesProgress stored_progress(const StoredRow& row) {
    auto integer = [&](std::size_t i) {
        const Cell cell = row[i];
        return cell.is_integer() ? std::optional<std::int64_t>(cell.integer) : std::nullopt;
    };
    const Cell state = row[stored::anime_lifecycle_state];
    return {integer(stored::anime_current_cap),
            integer(stored::anime_max_caps),
            integer(stored::anime_last_view),
            state.is_text() ? std::optional<std::string_view>(state.text) : std::nullopt,
            integer(stored::anime_finished),
            integer(stored::anime_watching),
            integer(stored::anime_pending)};
}

// Calls `use(id, card, row)` for every card of a series the snapshot holds as a
// series and the tables hold as one. Nodes and cards are both in id order,
// so they are walked side by side.
template <typename Use>
void for_stored_series(CatalogSnapshotDto& snapshot, const StoredCatalog& stored, Use use) {
    auto node = snapshot.nodes_by_id.begin();
    for (auto& [id, card] : snapshot.details_by_id) {
        while (node != snapshot.nodes_by_id.end() && node->first < id) ++node;
        if (node == snapshot.nodes_by_id.end() || node->first != id || !is_series_kind(node->second.kind)) continue;
        // A series row is only ever kept beside a series' media row.
        if (const StoredRow row = stored.anime.find(id)) use(id, card, row);
    }
}

// A save that names the progress fields it edited writes only those: every
// other progress field of a stored series takes the stored value, which a
// reminder may have written since the page last saw it. A save that carries
// counter steps runs its edits in the order the page made them on the stored
// row, so that a step moves what is stored.
void take_stored_progress(CatalogSnapshotDto& snapshot, const StoredCatalog& stored, const ProgressEdits& edits) {
    for_stored_series(snapshot, stored, [&](const std::string& id, CardFormStateDto& card, const StoredRow& row) {
        const auto edited = edits.find(id);
        if (edited == edits.end()) {
            put_series_progress(card, stored_progress(row));
            return;
        }
        if (!edited->second.in_order) {
            const ProgressFields kept = all_progress_fields & ~edited->second.fields;
            if (kept != 0) put_series_progress(card, stored_progress(row), kept);
            return;
        }
        CardFormStateDto run = card;
        put_series_progress(run, stored_progress(row));
        run_progress_edit(run, edited->second, card);
        copy_series_progress(card, run, all_progress_fields);
    });
}

// The answer carries every series' progress as the save stored it.
void answer_stored_progress(CatalogSnapshotDto& snapshot, const StoredCatalog& stored) {
    for_stored_series(snapshot, stored, [](const std::string&, CardFormStateDto& card, const StoredRow& row) {
        put_series_progress(card, stored_progress(row));
    });
}

// Keeps the rows as this save left them when they are known to be exactly
// what the file holds: the save was the only commit since it started, and
// its log was copied into the file (so that closing the connection leaves
// the file as it is now).
void keep_for_next_save(CatalogConnection& connection, std::uint64_t commits, StoredCatalog stored) {
    if (!stored.in_step || db_commit_count() != commits) return;
    int logged = -1;
    int copied = -1;
    if (sqlite3_wal_checkpoint_v2(connection.handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, &logged, &copied) !=
            SQLITE_OK ||
        logged != copied)
        return;
    if (std::optional<CatalogFileState> file = catalog_file_state(connection))
        keep_saved_catalog(*file, commits, std::move(stored));
}

// The root: "home" exists and is the only system root.
Status keep_home_the_only_root(CatalogConnection& connection, const CatalogSnapshotDto& snapshot, std::string_view now,
                               StoredCatalog& stored) {
    const StoredRow home = stored.playlists.find(root_id);
    bool other_roots = false;
    for (const auto& [id, cells] : stored.playlists)
        if (id != root_id && !cell_equals(cells[stored::playlist_is_root], 0)) other_roots = true;
    bool home_node = snapshot.nodes_by_id.contains(root_id) && snapshot.nodes_by_id.at(root_id).kind == "playlist";
    if (home && !other_roots && (home_node || home.equals({root_id, "", 1, nullptr}))) return {};
    TRY(ensure_system_root_playlist(connection, now));
    for (auto [id, cells] : stored.playlists)
        if (id != root_id && !cell_equals(cells[stored::playlist_is_root], 0))
            cells.set_integer(stored::playlist_is_root, 0);
    stored.playlists.put(root_id, {root_id, "", 1, nullptr});
    return {};
}

// One playlist's row, written when it differs from the stored one.
Status save_playlist_changes(CatalogConnection& connection, StoredCatalog& stored, const std::string& id,
                             const CatalogNodeDto& node, std::string_view now) {
    const std::string title = playlist_title(node);
    const bool root = id == root_id;
    return write_if_changed(stored.playlists, id, {title, node.image_src, root, nullptr}, [&](RowWrite write) {
        return save_playlist(connection, id, title, node.image_src, root, now, write);
    });
}

// Stale parent edges go before any edge is written (kept_parents says why);
// only the children that have one are visited (none when no edge is stored).
Status delete_stale_parent_edges(CatalogConnection& connection, const CatalogSnapshotDto& snapshot,
                                 const IdSet& playlists, StoredCatalog& stored) {
    std::unordered_map<std::string, std::vector<std::string>> edges_of_child;
    for (const auto& [edge, cells] : stored.hierarchy)
        if (const Cell child = cells[stored::edge_child]; child.is_text())
            edges_of_child[std::string(child.text)].emplace_back(edge);
    if (edges_of_child.empty()) return {};
    for (const auto& [child, parents] : kept_parents(snapshot, playlists)) {
        auto edges = edges_of_child.find(child);
        if (edges == edges_of_child.end()) continue;
        std::vector<std::string> stale;
        for (const std::string& edge : edges->second) {
            const Cell parent = stored.hierarchy.find(edge)[stored::edge_parent];
            if (!parent.is_text() || std::find(parents.begin(), parents.end(), parent.text) == parents.end())
                stale.push_back(edge);
        }
        if (stale.empty()) continue;
        TRY(delete_playlist_parent_edges_except(connection, child, parents));
        for (const std::string& edge : stale) stored.hierarchy.erase(edge);
    }
    return {};
}

// One edge between playlists, written when it differs from the stored one.
Status write_playlist_edge(CatalogConnection& connection, StoredCatalog& stored, const ListedEdge& listed,
                           std::string_view now) {
    const std::string& parent = *listed.parent;
    const std::string& child = *listed.child;
    std::string edge = playlist_hierarchy_edge_id(parent, child);
    StoredRow row = stored.hierarchy.find(edge);
    if (row && cell_equals(row[2], listed.sort_order) && row[3].is_null()) return {};
    TRY(upsert_playlist_hierarchy_edge(connection, parent, child, listed.sort_order, now));
    if (!row)
        stored.hierarchy.put(edge, {parent, child, listed.sort_order, nullptr});
    else
        row.set_integer(2, listed.sort_order), row.set_null(3);
    return {};
}

// One item's edge to its playlist, written when it differs from the stored one.
Status write_media_edge(CatalogConnection& connection, StoredCatalog& stored, const ListedEdge& listed,
                        std::string_view now) {
    const std::string& parent = *listed.parent;
    const std::string& child = *listed.child;
    std::string edge = playlist_media_edge_id(child);
    const StoredRow row = stored.media_edges.find(edge);
    if (row.equals({parent, child, listed.sort_order, nullptr})) return {};
    TRY(upsert_playlist_media_edge(connection, parent, child, listed.sort_order, now,
                                   row ? RowWrite::upsert : RowWrite::insert));
    if (!row) {
        stored.media_edges.put(edge, {parent, child, listed.sort_order, nullptr});
        return {};
    }
    // An existing row keeps its media id column; only the parent, position
    // and deletion mark change.
    const Cell cells[] = {cell_of(parent), row[1], cell_of(listed.sort_order), Cell{}};
    stored.media_edges.put(edge, cells);
    return {};
}

// Every edge the child lists ask for: a first save's (`first_save`, worked
// out aside) in bulk, any other save's one by one where they differ.
Status write_listed_edges(CatalogConnection& connection, const CatalogSnapshotDto& snapshot, const IdSet& playlists,
                          const IdViews& media, std::future<FirstSaveEdges>* first_save, std::string_view now,
                          StoredCatalog& stored) {
    if (!first_save) {
        for (const ListedEdge& edge : listed_edges(snapshot, playlists, media))
            TRY(edge.to_playlist ? write_playlist_edge(connection, stored, edge, now)
                                 : write_media_edge(connection, stored, edge, now));
        return {};
    }
    const FirstSaveEdges edges = first_save->get();
    if (edges.playlist_edges)
        TRY(insert_new_playlist_edges(connection, stored, *edges.playlist_edges, now));
    else
        for (const ListedEdge& edge : edges.listed)
            if (edge.to_playlist) TRY(write_playlist_edge(connection, stored, edge, now));
    std::future<void> kept_edges = run_aside([&] { keep_new_media_edges(stored, edges.media_edges); });
    TRY(insert_new_media_edges(connection, edges.media_edges, now));
    kept_edges.get();
    return {};
}

// Whatever the snapshot no longer holds goes, with its edges and reminders.
// A first save started from no item at all: every item it stored is one of
// the snapshot's (which it does not gather in `media`).
Status delete_gone_nodes(CatalogConnection& connection, const IdSet& playlists, const IdViews& media, bool first_save,
                         StoredCatalog& stored) {
    std::unordered_set<std::string> gone_playlists;
    std::unordered_set<std::string> gone_media;
    for (const auto& [id, cells] : stored.playlists) {
        if (id == root_id || playlists.contains(std::string(id))) continue;
        TRY(delete_playlist_media_for_playlist(connection, id));
        TRY(delete_playlist_hierarchy_edges(connection, id));
        TRY(delete_playlist(connection, id));
        gone_playlists.emplace(id);
    }
    const StoredRows no_rows;
    for (const auto& [id, cells] : first_save ? no_rows : stored.media) {
        if (media.contains(id)) continue;
        const Cell type = cells[stored::media_type];
        if (is_stored_series(cells)) {
            TRY(delete_playlist_media_for_media(connection, id));
            if (stored.with_reminders.contains(std::string(id))) TRY(delete_anime_notifications(connection, id));
            TRY(delete_anime(connection, id));
        } else if (type.is_text() && type.text == "movie") {
            TRY(delete_playlist_media_for_media(connection, id));
            TRY(delete_movie(connection, id));
        } else {
            continue;
        }
        gone_media.emplace(id);
    }
    auto in = [](const std::unordered_set<std::string>& ids, const Cell& cell) {
        if (ids.empty()) return false;
        return cell.is_text() && ids.contains(std::string(cell.text));
    };
    stored.hierarchy.erase_if([&](std::string_view, const StoredRow& edge) {
        return in(gone_playlists, edge[stored::edge_parent]) || in(gone_playlists, edge[stored::edge_child]);
    });
    stored.media_edges.erase_if([&](std::string_view, const StoredRow& edge) {
        return in(gone_playlists, edge[stored::edge_parent]) || in(gone_media, edge[stored::edge_child]);
    });
    for (const std::string& id : gone_playlists) stored.playlists.erase(id);
    for (const std::string& id : gone_media) {
        stored.media.erase(id);
        stored.anime.erase(id);
        stored.movies.erase(id);
        stored.with_reminders.erase(id);
    }
    return {};
}

// The navigation path, written when it changed.
Status save_path_changes(CatalogConnection& connection, const CatalogSnapshotDto& snapshot, const IdSet& playlists,
                         std::string_view now, StoredCatalog& stored) {
    std::string path = to_json_text(filter_known_ids(snapshot.current_path, playlists));
    if (stored.current_path && cell_equals(stored.current_path->view(), path)) return {};
    TRY(save_current_path(connection, path, now));
    const Cell cell = cell_of(path);
    stored.current_path = OwnedCell{cell.kind, cell.integer, path};
    return {};
}

}  // namespace

const std::string& item_title(const CatalogNodeDto& node, const CardFormStateDto& card) {
    return text::trim_unicode_space(card.name).empty() ? node.title : card.name;
}

std::string playlist_title(const CatalogNodeDto& node) {
    if (node.id == root_id && text::trim_unicode_space(node.title).empty()) return root_id;
    return node.title;
}

KeptParents kept_parents(const CatalogSnapshotDto& snapshot, const IdSet& playlists) {
    KeptParents parents_of;
    for (const auto& [parent, children] : snapshot.children_by_playlist_id) {
        if (!playlists.contains(parent)) continue;
        for (const std::string& child : children)
            if (playlists.contains(child)) parents_of[child].push_back(parent);
    }
    return parents_of;
}

Status check_node_kinds(const CatalogSnapshotDto& snapshot) {
    for (const auto& [id, node] : snapshot.nodes_by_id) {
        if (!is_known_kind(node.kind))
            return fail("snapshot node '" + id + "' has an unknown kind '" + node.kind +
                        "' (expected playlist, anime, ova, spinoff or movie)");
    }
    return {};
}

Status persist_snapshot_changes(CatalogConnection& connection, const CatalogSnapshotDto& snapshot,
                                std::string_view now) {
    TRY(check_node_kinds(snapshot));
    StoredCatalog stored = TRY(read_stored_catalog(connection));
    return persist_snapshot_changes(connection, snapshot, now, stored);
}

Status persist_snapshot_changes(CatalogConnection& connection, const CatalogSnapshotDto& snapshot, std::string_view now,
                                StoredCatalog& stored) {
    TRY(check_node_kinds(snapshot));
    const std::string today = today_local_day();
    TRY(keep_home_the_only_root(connection, snapshot, now, stored));

    std::optional<BulkLoad> bulk;
    if (is_first_bulk_save(stored, snapshot)) bulk = TRY(BulkLoad::begin(connection, schema::item_plain_indexes));
    std::future<FirstSaveEdges> edges_ready;
    if (bulk) edges_ready = run_aside([&] { return first_save_edges(snapshot); });

    const CardFormStateDto default_card = default_card_form_state();
    // A first save gathers its items aside while its playlists go in.
    std::future<std::vector<NewItem>> items_ready;
    if (bulk) items_ready = run_aside([&] { return gather_new_items(snapshot, default_card); });
    IdSet playlists;
    // The items of the snapshot; a first save has no use for them.
    IdViews media;
    if (!bulk) media.reserve(snapshot.nodes_by_id.size());
    std::vector<NewItem> new_items;
    // The series whose detail rows this save writes anew.
    std::vector<std::string_view> new_series;
    // When no playlist but the root is stored, the others all go in after
    // the root, in chunks.
    const bool new_playlists_only = bulk && stored.playlists.size() == 1 && stored.playlists.contains(root_id);
    std::vector<NewPlaylist> new_playlists;
    // The details go along with the nodes: both are in id order.
    auto details = snapshot.details_by_id.begin();
    for (const auto& [id, node] : snapshot.nodes_by_id) {
        if (node.kind == "playlist") {
            playlists.insert(id);
            if (new_playlists_only && id != root_id)
                new_playlists.push_back({&id, playlist_title(node), &node.image_src});
            else
                TRY(save_playlist_changes(connection, stored, id, node, now));
        } else if (!bulk && (is_series_kind(node.kind) || node.kind == "movie")) {
            media.insert(id);
            while (details != snapshot.details_by_id.end() && details->first < id) ++details;
            const CardFormStateDto& card =
                details != snapshot.details_by_id.end() && details->first == id ? details->second : default_card;
            const std::string& title = item_title(node, card);
            if (node.kind == "movie")
                TRY(save_movie_changes(connection, stored, id, title, node.image_src, card, now));
            else
                TRY(save_series_changes(connection, stored, id, node.kind, title, node.image_src, card, now, today,
                                        new_series));
        }
    }
    playlists.insert(root_id);
    std::vector<AnimeDetailValues> derived;
    // Declared after what the tasks read, so that leaving early waits for
    // them before those go.
    std::future<void> kept_items;
    if (bulk) {
        TRY(insert_new_playlists(connection, stored, new_playlists, now));
        new_items = items_ready.get();
        // The series' details are worked out aside while the media rows go in.
        std::future<std::vector<AnimeDetailValues>> deriving =
            run_aside([&] { return derive_new_series(new_items, today); });
        TRY(insert_new_media_rows(connection, new_items, now));
        derived = deriving.get();
        kept_items = run_aside([&] { keep_new_items(stored, new_items, derived); });
        TRY(insert_new_detail_rows(connection, new_items, derived, now));
        for (const NewItem& item : new_items)
            if (item.node->kind != movie_kind) new_series.push_back(*item.id);
    }

    TRY(delete_stale_parent_edges(connection, snapshot, playlists, stored));
    TRY(write_listed_edges(connection, snapshot, playlists, media, bulk ? &edges_ready : nullptr, now, stored));
    if (bulk) TRY(bulk->finish());
    if (kept_items.valid()) kept_items.get();

    TRY(delete_gone_nodes(connection, playlists, media, bulk.has_value(), stored));
    // A series that went (turned into a movie, or deleted) and is back under
    // its id keeps the day its counter counted.
    TRY(take_back_counted_airing_days(connection, new_series));
    return save_path_changes(connection, snapshot, playlists, now, stored);
}

Result<CatalogSnapshotDto> save_catalog_snapshot(CatalogConnection& connection, const ImageStore& store,
                                                 CatalogSnapshotDto snapshot, const ProgressEdits* edits,
                                                 std::string_view save_id) {
    // Before anything is stored: a node that would not be written must not
    // be answered as saved.
    TRY(check_node_kinds(snapshot));
    TRY(db_require_writable(connection, "cannot save catalog"));
    // A first save of a large catalog refers only to rows it writes itself,
    // so the engine need not look each of them up (bulk_load.hpp). Declared
    // before the transaction, so that the checks come back once it ended.
    std::optional<ForeignKeysOff> own_references = snapshot.nodes_by_id.size() >= bulk_save_nodes
                                                       ? TRY(ForeignKeysOff::begin(connection))
                                                       : std::optional<ForeignKeysOff>();
    // Its pages are written once, not into the log and then into the file,
    // when there are enough of them to repay leaving the log.
    std::optional<RollbackJournal> journal =
        own_references && snapshot.nodes_by_id.size() >= rollback_journal_save_nodes
            ? RollbackJournal::begin(connection)
            : std::nullopt;
    // The write lock from the start: nobody commits between the check of
    // the kept rows and the save's own commit.
    std::optional<Transaction> transaction;
    transaction.emplace(TRY_WITH(db_begin_immediate_transaction(connection), "cannot start write transaction: "));
    if (own_references && !TRY(no_items_stored(connection))) {
        // Something wrote items before the lock was taken: an ordinary save,
        // with the engine's checks.
        transaction.reset();
        journal.reset();
        own_references.reset();
        transaction.emplace(TRY_WITH(db_begin_immediate_transaction(connection), "cannot start write transaction: "));
    }
    if (!save_id.empty() && TRY(is_applied_save(connection, save_id))) {
        // Sent again after its answer was lost: its steps ran once already.
        transaction.reset();
        journal.reset();
        own_references.reset();
        return load_catalog_snapshot(connection, store);
    }
    const std::string now = now_timestamp();
    snapshot.image_index_by_fingerprint.clear();

    for (auto& [id, node] : snapshot.nodes_by_id)
        if (!image_source_kept_as_given(node.image_src))
            node.image_src = TRY(resolve_or_store_image_source(store, connection, node.image_src, now)).value_or("");

    const std::optional<CatalogFileState> file = catalog_file_state(connection);
    std::optional<StoredCatalog> kept = file ? take_saved_catalog(*file, db_commit_count()) : std::nullopt;
    StoredCatalog stored = kept ? std::move(*kept) : TRY(read_stored_catalog(connection));
    // The rows kept from the last save agree with the file, which holds no
    // items: anything else would be a save without the engine's checks that
    // does not know where its references are.
    if (own_references && !is_first_bulk_save(stored, snapshot))
        return fail("cannot save catalog: the stored items differ from the catalog file");
    if (edits) take_stored_progress(snapshot, stored, *edits);
    TRY(persist_snapshot_changes(connection, snapshot, now, stored));
    // Rows written out of step are not mirrored in `stored`: they are read
    // again for the answer.
    if (stored.in_step)
        answer_stored_progress(snapshot, stored);
    else
        answer_stored_progress(snapshot, TRY(read_stored_catalog(connection)));

    std::vector<CollectedImage> collected =
        TRY(collect_unreferenced_images(store, connection, collect_referenced_fingerprints(snapshot)));
    std::map<std::string, std::string> index = TRY(image_index_snapshot(store, connection));
    // The files of the collected pictures are still there until the commit;
    // the answer already leaves them out.
    for (const CollectedImage& image : collected) index.erase(image.fingerprint);

    if (!save_id.empty()) TRY(record_applied_save(connection, save_id, now));
    const std::uint64_t commits = db_commit_count() + 1;
    TRY_WITH(db_transaction_commit(std::move(*transaction)), "cannot commit write transaction: ");
    // Back to the log before the file's state is taken for the kept rows.
    journal.reset();
    keep_for_next_save(connection, commits, std::move(stored));
    remove_collected_images(store, collected);

    snapshot.image_index_by_fingerprint = std::move(index);
    return snapshot;
}

}  // namespace brivanta::catalog_db
