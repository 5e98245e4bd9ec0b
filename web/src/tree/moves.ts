import { normalizeCurrentPath, ROOT_ID, type CatalogUiState } from "../catalog/state";
import type { CardForm, CatalogNode } from "../catalog/types";

type TreeView = Pick<CatalogUiState, "nodesById" | "parentById">;

// Whether a node may go into a playlist: never the root, never into itself, its
// current parent or anything that is not a playlist, and a playlist never into
// its own subtree (that would cut the subtree off from the root).
export function canMoveNode(tree: TreeView, nodeId: string, targetId: string): boolean {
  if (!nodeId || !targetId || nodeId === ROOT_ID || nodeId === targetId) return false;
  const node = tree.nodesById[nodeId];
  const target = tree.nodesById[targetId];
  if (!node || !target || target.kind !== "playlist") return false;
  if (tree.parentById[nodeId] === targetId) return false;
  if (node.kind === "playlist") {
    const seen = new Set<string>();
    for (let at: string | null | undefined = targetId; at; at = tree.parentById[at]) {
      if (at === nodeId) return false;
      if (seen.has(at)) break;
      seen.add(at);
    }
  }
  return true;
}

// Moves a node to the end of a playlist in the working copy; answers whether it moved.
export function moveNodeIn(state: CatalogUiState, nodeId: string, targetId: string): boolean {
  if (!canMoveNode(state, nodeId, targetId)) return false;
  const parent = state.parentById[nodeId];
  if (parent && state.childrenByPlaylistId[parent]) {
    state.childrenByPlaylistId[parent] = state.childrenByPlaylistId[parent]!.filter((id) => id !== nodeId);
  }
  const siblings = (state.childrenByPlaylistId[targetId] ?? []).filter((id) => id !== nodeId);
  state.childrenByPlaylistId[targetId] = [...siblings, nodeId];
  state.parentById[nodeId] = targetId;
  normalizeCurrentPath(state);
  return true;
}

// A fresh node id: the browser's random UUID, or a time-and-random form without one.
export function newNodeId(
  prefix: string,
  cryptoSource: { randomUUID?: () => string } | undefined = globalThis.crypto,
): string {
  if (typeof cryptoSource?.randomUUID === "function") return cryptoSource.randomUUID();
  return `${prefix}-${Date.now()}-${Math.random().toString(16).slice(2)}`;
}

// Appends a node at the end of a playlist with its card; a new playlist gets its own list.
export function appendNode(state: CatalogUiState, node: CatalogNode, parentId: string, card: CardForm): void {
  state.nodesById[node.id] = node;
  state.childrenByPlaylistId[parentId] = [...(state.childrenByPlaylistId[parentId] ?? []), node.id];
  state.parentById[node.id] = parentId;
  if (node.kind === "playlist") state.childrenByPlaylistId[node.id] = [];
  state.detailsById[node.id] = card;
}
