import { ROOT_ID, type CatalogUiState } from "../catalog/state";
import type { CatalogNode } from "../catalog/types";
import { titleCollator } from "../catalog/search";
import type { Language } from "../i18n/translate";

// Featured items: at most ten ids of series or movies, in slot order.

export const PROFILE_PIN_LIMIT = 10;

function isItem(catalog: CatalogUiState, id: string): boolean {
  const node = catalog.nodesById[id];
  return node !== undefined && node.kind !== "playlist";
}

// The items of one playlist as the featured dialog lists them: `path` holds the
// titles of the playlists from below the root down to this one (empty for the root
// itself), and `playlistId` is null for the items no playlist holds.
export interface PinGroup {
  playlistId: string | null;
  path: string[];
  items: CatalogNode[];
}

// The items the featured dialog offers, as the catalog shows them: playlist by
// playlist from the root (each playlist's own items, then its playlists, both by
// title), and last any item no playlist holds, by title. A playlist without items of
// its own gives no group.
export function pinGroupsInCatalogOrder(catalog: CatalogUiState, language: Language): PinGroup[] {
  const groups: PinGroup[] = [];
  const seen = new Set<string>();
  const collator = titleCollator(language);
  const byTitle = (a: CatalogNode, b: CatalogNode) => collator.compare(a.title, b.title);
  const visit = (playlistId: string, path: string[]) => {
    if (seen.has(playlistId)) return;
    seen.add(playlistId);
    const children = (catalog.childrenByPlaylistId[playlistId] ?? [])
      .map((id) => catalog.nodesById[id])
      .filter((node): node is CatalogNode => node !== undefined);
    const items: CatalogNode[] = [];
    for (const node of children.filter((child) => child.kind !== "playlist").sort(byTitle)) {
      if (seen.has(node.id)) continue;
      seen.add(node.id);
      items.push(node);
    }
    if (items.length > 0) groups.push({ playlistId, path, items });
    for (const node of children.filter((child) => child.kind === "playlist").sort(byTitle))
      visit(node.id, [...path, node.title]);
  };
  visit(ROOT_ID, []);
  const loose = Object.values(catalog.nodesById).filter((node) => node.kind !== "playlist" && !seen.has(node.id));
  if (loose.length > 0) groups.push({ playlistId: null, path: [], items: loose.sort(byTitle) });
  return groups;
}

// The pins that take a slot: stored ids that name an item of the working copy.
export function shownPins(pinnedIds: readonly string[], catalog: CatalogUiState): string[] {
  return pinnedIds.filter((id) => isItem(catalog, id)).slice(0, PROFILE_PIN_LIMIT);
}

// Drops the ids of items that are gone, so that the dialog's count and its limit
// of ten count the same pins the grid shows. Answers whether anything was dropped.
export function prunePins(pinnedIds: string[], catalog: CatalogUiState): boolean {
  const kept = pinnedIds.filter((id) => isItem(catalog, id));
  if (kept.length === pinnedIds.length) return false;
  pinnedIds.splice(0, pinnedIds.length, ...kept);
  return true;
}

// Pins or unpins one item in place; answers whether the list changed.
export function togglePin(pinnedIds: string[], id: string): boolean {
  const at = pinnedIds.indexOf(id);
  if (at >= 0) {
    pinnedIds.splice(at, 1);
    return true;
  }
  if (pinnedIds.length >= PROFILE_PIN_LIMIT) return false;
  pinnedIds.push(id);
  return true;
}

export function swapPins(pinnedIds: string[], a: string, b: string): boolean {
  const i = pinnedIds.indexOf(a);
  const j = pinnedIds.indexOf(b);
  if (i < 0 || j < 0 || i === j) return false;
  [pinnedIds[i], pinnedIds[j]] = [pinnedIds[j]!, pinnedIds[i]!];
  return true;
}

// ---- Dragging a pin onto another slot (mouse only) ------------------------------------

export const DRAG_START_DISTANCE = 3;

interface DragState {
  sourceId: string;
  source: HTMLElement;
  pressX: number;
  pressY: number;
  ghost: HTMLElement | null;
  target: HTMLElement | null;
}

let drag: DragState | null = null;

function slotAt(x: number, y: number, ghost: HTMLElement | null): HTMLElement | null {
  if (ghost) ghost.style.display = "none";
  const hit = document.elementFromPoint(x, y);
  if (ghost) ghost.style.display = "";
  return (hit?.closest(".profile-pin-slot[data-pin-id]") as HTMLElement | null) ?? null;
}

function placeGhost(ghost: HTMLElement, x: number, y: number): void {
  ghost.style.left = `${x + 12}px`;
  ghost.style.top = `${y + 12}px`;
}

function beginDrag(state: DragState, x: number, y: number): void {
  state.source.classList.add("is-dragging");
  document.body.style.cursor = "grabbing";
  const ghost = document.createElement("div");
  ghost.className = "profile-pin-drag-ghost";
  const picture = state.source.querySelector("img");
  if (picture) ghost.append(picture.cloneNode(false));
  placeGhost(ghost, x, y);
  document.body.append(ghost);
  state.ghost = ghost;
}

function clearDrag(): void {
  const state = drag;
  drag = null;
  document.removeEventListener("mousemove", onMove, true);
  document.removeEventListener("mouseup", onUp, true);
  if (!state) return;
  state.ghost?.remove();
  state.source.classList.remove("is-dragging");
  state.target?.classList.remove("is-drag-over");
  document.body.style.cursor = "";
}

function onMove(event: MouseEvent): void {
  const state = drag;
  if (!state) return;
  if (!state.ghost) {
    // Measured from the press point, so that a slow drag starts as well as a quick one.
    const far =
      Math.abs(event.clientX - state.pressX) >= DRAG_START_DISTANCE ||
      Math.abs(event.clientY - state.pressY) >= DRAG_START_DISTANCE;
    if (!far) return;
    beginDrag(state, event.clientX, event.clientY);
  }
  placeGhost(state.ghost!, event.clientX, event.clientY);
  const slot = slotAt(event.clientX, event.clientY, state.ghost);
  const target = slot && slot !== state.source ? slot : null;
  if (target !== state.target) {
    state.target?.classList.remove("is-drag-over");
    target?.classList.add("is-drag-over");
    state.target = target;
  }
}

let onDrop: (sourceId: string, targetId: string) => void = () => {};

function onUp(event: MouseEvent): void {
  const state = drag;
  if (!state) return;
  const targetId = state.ghost && state.target ? (state.target.dataset.pinId ?? "") : "";
  event.preventDefault();
  clearDrag();
  if (targetId !== "" && targetId !== state.sourceId) onDrop(state.sourceId, targetId);
}

// Starts watching a press on a filled slot; nothing moves until the pointer has
// travelled three pixels.
export function pressPinSlot(event: MouseEvent, drop: (sourceId: string, targetId: string) => void): void {
  if (event.button !== 0) return;
  const source = event.currentTarget as HTMLElement | null;
  const sourceId = source?.dataset.pinId;
  if (!source || !sourceId) return;
  event.preventDefault();
  clearDrag();
  onDrop = drop;
  drag = { sourceId, source, pressX: event.clientX, pressY: event.clientY, ghost: null, target: null };
  document.addEventListener("mousemove", onMove, true);
  document.addEventListener("mouseup", onUp, true);
}
