#include "catalog_db/services/snapshot.hpp"

#include <algorithm>
#include <deque>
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
    CardFormStateDto card;
    card.name = std::move(media.title);
    card.tags = text_or_empty(media.tags);
    card.removed = media.removed != 0;
    card.img_url = text_or_empty(media.img_url);
    card.platform = media.platform ? std::move(*media.platform) : "0";
    card.source = text_or_empty(media.source);
    return card;
}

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
    if (!stored) return {};
    auto value = json::parse(*stored);
    if (!value || !value->is_array()) return {};
    std::vector<std::string> path;
    for (const json::Value& item : value->as_array()) {
        if (!item.is_string()) return {};
        path.push_back(item.as_string());
    }
    return path;
}

// Every row a snapshot is built from, read in one transaction.
struct StoredRows {
    std::vector<PlaylistRow> playlists;
    std::vector<AnimeRow> series;
    std::vector<MovieRow> movies;
    std::vector<PlaylistHierarchyEdgeRow> hierarchy;
    std::vector<PlaylistMediaEdgeRow> media_edges;
    std::optional<std::string> current_path;
};

Result<StoredRows> read_stored_rows(CatalogConnection& connection) {
    StoredRows rows;
    rows.playlists = TRY(select_playlists(connection));
    rows.series = TRY(select_anime_rows(connection));
    rows.movies = TRY(select_movie_rows(connection));
    rows.hierarchy = TRY(select_playlist_hierarchy_edges(connection));
    rows.media_edges = TRY(select_playlist_media_edges(connection));
    rows.current_path = TRY(load_current_path(connection));
    return rows;
}

// The snapshot of the rows, in maps: any rows whatever.
CatalogSnapshotDto snapshot_of_rows(StoredRows&& rows) {
    CatalogSnapshotDto snapshot;
    auto& nodes = snapshot.nodes_by_id;
    auto& parents = snapshot.parent_by_id;

    for (PlaylistRow& row : rows.playlists) {
        std::string id = row.id;
        snapshot.children_by_playlist_id.try_emplace(id);
        parents.try_emplace(id, std::nullopt);
        nodes.insert_or_assign(id, CatalogNodeDto{id, "playlist", std::move(row.title), std::move(row.image_src)});
    }
    for (AnimeRow& row : rows.series) {
        MediaRow& media = row.media;
        nodes.insert_or_assign(
            media.id, CatalogNodeDto{media.id, std::move(row.media_type), media.title, std::move(media.image_src)});
        parents.insert_or_assign(media.id, std::nullopt);
        snapshot.details_by_id.insert_or_assign(std::move(media.id), series_card(row));
    }
    for (MovieRow& row : rows.movies) {
        MediaRow& media = row.media;
        nodes.insert_or_assign(media.id, CatalogNodeDto{media.id, "movie", media.title, std::move(media.image_src)});
        parents.insert_or_assign(media.id, std::nullopt);
        snapshot.details_by_id.insert_or_assign(std::move(media.id), movie_card(row));
    }

    std::unordered_map<std::string, ChildList> children;
    children.reserve(snapshot.children_by_playlist_id.size());
    for (const auto& [id, node] : nodes)
        if (node.kind == "playlist") children.try_emplace(id);

    // The rows come grouped by child with the smallest sort order (then the
    // smallest parent id) first: that first edge decides the parent.
    const std::vector<PlaylistHierarchyEdgeRow>& hierarchy = rows.hierarchy;
    std::unordered_map<std::string_view, const PlaylistHierarchyEdgeRow*> first_edge;
    first_edge.reserve(hierarchy.size());
    for (const PlaylistHierarchyEdgeRow& edge : hierarchy) first_edge.try_emplace(edge.child_playlist_id, &edge);
    for (const auto& [child, edge] : first_edge) {
        parents.insert_or_assign(edge->child_playlist_id, edge->parent_playlist_id);
        children[edge->parent_playlist_id].emplace_back(edge->sort_order, edge->child_playlist_id);
    }

    for (PlaylistMediaEdgeRow& edge : rows.media_edges) {
        if (!nodes.contains(edge.media_item_id)) continue;
        parents.insert_or_assign(edge.media_item_id, edge.playlist_id);
        children[edge.playlist_id].emplace_back(edge.sort_order, std::move(edge.media_item_id));
    }

    // Playlists with no parent edge hang under the root, in id order (the
    // node map is already in id order).
    std::int64_t orphan = 0;
    for (const auto& [id, node] : nodes) {
        if (node.kind != "playlist") continue;
        if (id == root_id) {
            parents.insert_or_assign(id, std::nullopt);
            continue;
        }
        auto parent = parents.find(id);
        if (parent != parents.end() && parent->second) continue;
        parents.insert_or_assign(id, root_id);
        children[root_id].emplace_back(orphan_sort_base + orphan++, id);
    }

    for (auto& [playlist, list] : children) {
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
    snapshot.current_path = filter_known_ids(parse_stored_path(rows.current_path), playlist_ids);

    if (!nodes.contains(root_id)) {
        nodes.emplace(root_id, CatalogNodeDto{root_id, "playlist", root_id, ""});
        snapshot.children_by_playlist_id.try_emplace(root_id);
        parents.insert_or_assign(root_id, std::nullopt);
        snapshot.current_path = {root_id};
    }
    return snapshot;
}

// A node's picture: a reference whose file has gone loads as no picture, so
// the page shows its default; every other source stays as stored.
Status blank_gone_picture(std::string& image_src, const ImageStore& store, CatalogConnection& connection) {
    std::string_view trimmed = text::trim_unicode_space(image_src);
    if (trimmed.size() < image_reference_prefix.size() || !trimmed.starts_with(image_reference_prefix)) return {};
    if (!TRY(stored_image_available(store, connection, trimmed))) image_src.clear();
    return {};
}

// Ids strictly ascending in byte order, as the maps keep them.
template <typename Row, typename Id>
bool ascending(const std::vector<Row>& rows, Id id) {
    for (std::size_t i = 1; i < rows.size(); ++i)
        if (!(id(rows[i - 1]) < id(rows[i]))) return false;
    return true;
}

// The rows of a well-formed catalog assembled as lists, for the answer of a
// load: what snapshot_of_rows makes of them, without a map. `take` refuses,
// leaving the rows as they are, when they take a road only the maps take
// (the root missing, an id shared by a playlist and an item, an edge naming a
// playlist or item that is not there as one, rows out of id order); the
// caller then builds the maps.
class ListedSnapshot {
public:
    bool take(StoredRows& rows);
    std::deque<CatalogNodeDto>& nodes() { return m_nodes; }
    // Views of the nodes and cards held here.
    CatalogSnapshotLists lists(std::map<std::string, std::string> image_index);

private:
    static constexpr std::uint32_t none = UINT32_MAX;
    enum class Source : std::uint8_t { playlist, series, movie };

    bool order_nodes(const StoredRows& rows);
    bool place_edges(const StoredRows& rows);
    void place_orphans();
    void move_nodes(StoredRows& rows);

    // Each node in id order: where its row is, and its id where it lies
    // (the row's until move_nodes, the node's after). The nodes and cards
    // are held in blocks rather than one list: the room of a list that large
    // would be fresh pages on every load, each a fault on its first write.
    std::vector<std::pair<Source, std::uint32_t>> m_rows;
    std::vector<std::string_view> m_ids;
    std::unordered_map<std::string_view, std::uint32_t> m_index;
    std::uint32_t m_root = none;
    std::vector<std::uint32_t> m_parent;
    std::vector<std::vector<std::pair<std::int64_t, std::uint32_t>>> m_children;
    std::deque<CatalogNodeDto> m_nodes;
    // A series' or movie's card, by node; none for a playlist.
    std::vector<std::uint32_t> m_card_of;
    std::deque<CardFormStateDto> m_cards;
    std::vector<std::string> m_current_path;

    bool is_playlist(std::uint32_t node) const { return m_rows[node].first == Source::playlist; }
};

bool ListedSnapshot::order_nodes(const StoredRows& rows) {
    auto id_of = [](const auto& row) -> const std::string& {
        if constexpr (requires { row.media; })
            return row.media.id;
        else
            return row.id;
    };
    if (!ascending(rows.playlists, id_of) || !ascending(rows.series, id_of) || !ascending(rows.movies, id_of))
        return false;
    const std::size_t count = rows.playlists.size() + rows.series.size() + rows.movies.size();
    m_rows.reserve(count);
    m_ids.reserve(count);
    m_index.reserve(count);
    std::size_t next[3] = {0, 0, 0};
    const std::size_t sizes[3] = {rows.playlists.size(), rows.series.size(), rows.movies.size()};
    auto head = [&](std::size_t source) -> const std::string* {
        if (next[source] == sizes[source]) return nullptr;
        if (source == 0) return &rows.playlists[next[0]].id;
        if (source == 1) return &rows.series[next[1]].media.id;
        return &rows.movies[next[2]].media.id;
    };
    while (m_rows.size() < count) {
        // The smallest id of the three heads; a tie is an id shared.
        std::size_t least = 3;
        for (std::size_t source = 0; source < 3; ++source) {
            const std::string* id = head(source);
            if (!id) continue;
            if (least < 3 && *id == *head(least)) return false;
            if (least == 3 || *id < *head(least)) least = source;
        }
        m_ids.emplace_back(*head(least));
        m_rows.emplace_back(static_cast<Source>(least), static_cast<std::uint32_t>(next[least]++));
        m_index.emplace(m_ids.back(), static_cast<std::uint32_t>(m_rows.size() - 1));
    }
    auto root = m_index.find(root_id);
    if (root == m_index.end() || !is_playlist(root->second)) return false;
    m_root = root->second;
    return true;
}

bool ListedSnapshot::place_edges(const StoredRows& rows) {
    m_parent.assign(m_rows.size(), none);
    m_children.resize(m_rows.size());
    auto playlist = [this](const std::string& id) {
        auto found = m_index.find(id);
        return found != m_index.end() && is_playlist(found->second) ? found->second : none;
    };
    // The first edge of each child decides its parent (the rows come with
    // the smallest sort order, then the smallest parent id, first).
    std::vector<bool> placed(m_rows.size(), false);
    for (const PlaylistHierarchyEdgeRow& edge : rows.hierarchy) {
        const std::uint32_t child = playlist(edge.child_playlist_id);
        if (child == none) return false;
        if (placed[child]) continue;
        const std::uint32_t parent = playlist(edge.parent_playlist_id);
        if (parent == none) return false;
        placed[child] = true;
        m_parent[child] = parent;
        m_children[parent].emplace_back(edge.sort_order, child);
    }
    for (const PlaylistMediaEdgeRow& edge : rows.media_edges) {
        auto item = m_index.find(edge.media_item_id);
        if (item == m_index.end()) continue;
        const std::uint32_t parent = playlist(edge.playlist_id);
        if (is_playlist(item->second) || parent == none) return false;
        m_parent[item->second] = parent;
        m_children[parent].emplace_back(edge.sort_order, item->second);
    }
    return true;
}

// Playlists with no parent edge hang under the root, in id order; every
// list of children in sort order, then id order.
void ListedSnapshot::place_orphans() {
    std::int64_t orphan = 0;
    for (std::uint32_t i = 0; i < m_rows.size(); ++i) {
        if (!is_playlist(i)) continue;
        if (i == m_root) {
            m_parent[i] = none;
            continue;
        }
        if (m_parent[i] != none) continue;
        m_parent[i] = m_root;
        m_children[m_root].emplace_back(orphan_sort_base + orphan++, i);
    }
    for (auto& list : m_children)
        if (list.size() > 1)
            std::sort(list.begin(), list.end(), [this](const auto& a, const auto& b) {
                return a.first != b.first ? a.first < b.first : m_ids[a.second] < m_ids[b.second];
            });
}

// The rows' texts move into the nodes and cards.
void ListedSnapshot::move_nodes(StoredRows& rows) {
    m_card_of.reserve(m_rows.size());
    for (const auto& [source, at] : m_rows) {
        if (source == Source::playlist) {
            PlaylistRow& row = rows.playlists[at];
            m_nodes.push_back(
                CatalogNodeDto{std::move(row.id), "playlist", std::move(row.title), std::move(row.image_src)});
            m_card_of.push_back(none);
            continue;
        }
        m_card_of.push_back(static_cast<std::uint32_t>(m_cards.size()));
        if (source == Source::series) {
            AnimeRow& row = rows.series[at];
            MediaRow& media = row.media;
            m_nodes.push_back(CatalogNodeDto{std::move(media.id), std::move(row.media_type), media.title,
                                             std::move(media.image_src)});
            m_cards.push_back(series_card(row));
        } else {
            MovieRow& row = rows.movies[at];
            MediaRow& media = row.media;
            m_nodes.push_back(CatalogNodeDto{std::move(media.id), "movie", media.title, std::move(media.image_src)});
            m_cards.push_back(movie_card(row));
        }
    }
    for (std::size_t i = 0; i < m_nodes.size(); ++i) m_ids[i] = m_nodes[i].id;
    m_index.clear();
}

bool ListedSnapshot::take(StoredRows& rows) {
    if (!order_nodes(rows) || !place_edges(rows)) return false;
    place_orphans();
    std::set<std::string> playlist_ids;
    for (std::uint32_t i = 0; i < m_rows.size(); ++i)
        if (is_playlist(i)) playlist_ids.emplace_hint(playlist_ids.end(), m_ids[i]);
    m_current_path = filter_known_ids(parse_stored_path(rows.current_path), playlist_ids);
    move_nodes(rows);
    return true;
}

CatalogSnapshotLists ListedSnapshot::lists(std::map<std::string, std::string> image_index) {
    CatalogSnapshotLists out;
    out.nodes_by_id.reserve(m_nodes.size());
    out.parent_by_id.reserve(m_nodes.size());
    out.details_by_id.reserve(m_cards.size());
    for (std::uint32_t i = 0; i < m_nodes.size(); ++i) {
        const std::string_view id = m_ids[i];
        out.nodes_by_id.emplace_back(id, &m_nodes[i]);
        out.parent_by_id.emplace_back(id, m_parent[i] == none ? std::nullopt
                                                              : std::optional<std::string_view>(m_ids[m_parent[i]]));
        if (m_card_of[i] != none) out.details_by_id.emplace_back(id, &m_cards[m_card_of[i]]);
        if (!is_playlist(i)) continue;
        std::vector<std::string_view> children;
        children.reserve(m_children[i].size());
        for (const auto& [order, child] : m_children[i]) children.push_back(m_ids[child]);
        out.children_by_playlist_id.emplace_back(id, std::move(children));
    }
    out.current_path = std::move(m_current_path);
    out.image_index_by_fingerprint = std::move(image_index);
    return out;
}

}  // namespace

Result<CatalogSnapshotDto> build_catalog_snapshot(CatalogConnection& connection) {
    return snapshot_of_rows(TRY(read_stored_rows(connection)));
}

Result<bool> catalog_loads_as_lists(CatalogConnection& connection) {
    StoredRows rows = TRY(read_stored_rows(connection));
    return ListedSnapshot().take(rows);
}

Result<std::string> load_catalog_snapshot(CatalogConnection& connection, const ImageStore& store) {
    Transaction transaction = TRY_WITH(db_begin_transaction(connection), "cannot start read transaction: ");
    const std::string now = now_timestamp();
    // A catalog that takes no writes is shown as it is stored.
    if (!connection.read_only_reason()) TRY(ensure_system_root_playlist(connection, now));
    StoredRows rows = TRY(read_stored_rows(connection));

    ListedSnapshot listed;
    std::optional<CatalogSnapshotDto> mapped;
    if (!listed.take(rows)) mapped = snapshot_of_rows(std::move(rows));
    if (mapped)
        for (auto& [id, node] : mapped->nodes_by_id) TRY(blank_gone_picture(node.image_src, store, connection));
    else
        for (CatalogNodeDto& node : listed.nodes()) TRY(blank_gone_picture(node.image_src, store, connection));
    std::map<std::string, std::string> image_index = TRY(image_index_snapshot(store, connection));
    TRY_WITH(db_transaction_commit(std::move(transaction)), "cannot commit read transaction: ");
    if (!mapped) return serialize_catalog_snapshot(listed.lists(std::move(image_index)));
    mapped->image_index_by_fingerprint = std::move(image_index);
    return serialize_catalog_snapshot(*mapped);
}

}  // namespace brivanta::catalog_db
