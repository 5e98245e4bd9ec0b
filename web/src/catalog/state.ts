import { translate } from "../i18n/translate";
import { clearImageUrlCaches, defaultImageForKind, DEFAULT_PLAYLIST_IMAGE, isFingerprint } from "../images";
import { runInSlices, runWhole } from "../slices";
import { isCompleteCard, loadedCard, withCardDefaults } from "./cardRules";
import type { CardForm, CatalogNode, CatalogSnapshot } from "./types";

export const ROOT_ID = "home";

// The page's working copy of the whole catalog; every view reads it.
export interface CatalogUiState {
  nodesById: Record<string, CatalogNode>;
  childrenByPlaylistId: Record<string, string[]>;
  parentById: Record<string, string | null>;
  currentPath: string[];
  breadcrumbStartIndex: number | null;
  detailsById: Record<string, CardForm>;
  imagePathByFingerprint: Record<string, string>;
  imageUploadPendingById: Record<string, true>;
}

function rootNode(): CatalogNode {
  return { id: ROOT_ID, kind: "playlist", title: ROOT_ID, imageSrc: DEFAULT_PLAYLIST_IMAGE };
}

export function createInitialCatalogState(): CatalogUiState {
  return {
    nodesById: { [ROOT_ID]: rootNode() },
    childrenByPlaylistId: { [ROOT_ID]: [] },
    parentById: { [ROOT_ID]: null },
    currentPath: [ROOT_ID],
    breadcrumbStartIndex: null,
    detailsById: {},
    imagePathByFingerprint: {},
    imageUploadPendingById: {},
  };
}

// ---- Changes and what views work out from them ------------------------------

// How many times a working copy's nodes, places or cards have changed. Every change
// goes through the functions of this file, and each one counts itself, so a view can
// keep what it works out from the whole catalog (which series air on a weekday,
// the profile's figures) until the next change instead of going over every item
// at each render.
const revisions = new WeakMap<CatalogUiState, number>();

export function catalogRevision(state: CatalogUiState): number {
  return revisions.get(state) ?? 0;
}

function noteChange(state: CatalogUiState): void {
  revisions.set(state, catalogRevision(state) + 1);
}

// `derive` worked out again only when the working copy changed since its last call
// (or a different copy, or a different `variant`, such as the interface language, is
// asked for). The maps themselves are part of the key, so a copy whose maps were
// replaced outright counts as changed too.
export function derivedFromCatalog<T, V = undefined>(
  derive: (state: CatalogUiState, variant: V) => T,
): (state: CatalogUiState, variant?: V) => T {
  let last: { key: readonly unknown[]; value: T } | null = null;
  return (state, variant) => {
    const key = [
      state,
      catalogRevision(state),
      state.nodesById,
      state.detailsById,
      state.childrenByPlaylistId,
      state.parentById,
      variant,
    ];
    if (last && last.key.every((part, i) => part === key[i])) return last.value;
    const value = derive(state, variant as V);
    last = { key, value };
    return value;
  };
}

// ---- Navigation -------------------------------------------------------------

export function currentPlaylistId(state: CatalogUiState): string {
  return state.currentPath[state.currentPath.length - 1] ?? ROOT_ID;
}

function isPlaylist(state: CatalogUiState, id: string): boolean {
  return state.nodesById[id]?.kind === "playlist";
}

// Opens a playlist: an id already on the path cuts the path after it, any other is appended.
// Answers whether anything happened.
export function openPlaylistIn(state: CatalogUiState, id: string): boolean {
  if (!isPlaylist(state, id)) return false;
  const at = state.currentPath.indexOf(id);
  state.currentPath = at >= 0 ? state.currentPath.slice(0, at + 1) : [...state.currentPath, id];
  state.breadcrumbStartIndex = null;
  return true;
}

export function normalizeCurrentPath(state: CatalogUiState): void {
  const before = state.currentPath.join("/");
  const path = [...state.currentPath];
  while (path.length > 0 && !isPlaylist(state, path[path.length - 1]!)) path.pop();
  state.currentPath = path.length === 0 ? [ROOT_ID] : path;
  if (state.currentPath.join("/") !== before) state.breadcrumbStartIndex = null;
}

export function displayPlaylistTitle(node: CatalogNode | undefined): string {
  if (!node || (node.id === ROOT_ID && node.title.trim().toLowerCase() === ROOT_ID)) return translate("catalog.home");
  return node.title;
}

export type Breadcrumb = { kind: "crumb"; id: string; label: string; current: boolean } | { kind: "back" };

function crumbLabel(state: CatalogUiState, id: string): string {
  const title = displayPlaylistTitle(state.nodesById[id]).trim();
  return title.length > 14 ? `${title.slice(0, 14).trimEnd()}\u2026` : title;
}

function defaultBreadcrumbStart(length: number): number {
  return Math.max(1, length - 2);
}

export function breadcrumbStart(path: readonly string[], startIndex: number | null): number {
  const fallback = defaultBreadcrumbStart(path.length);
  return Math.max(1, Math.min(startIndex ?? fallback, fallback));
}

export function buildBreadcrumbs(state: CatalogUiState, path: readonly string[], currentId: string): Breadcrumb[] {
  const crumb = (id: string): Breadcrumb => ({
    kind: "crumb",
    id,
    label: crumbLabel(state, id),
    current: id === currentId,
  });
  const n = path.length;
  if (n === 0) return [];
  if (n <= 3) return path.map(crumb);
  const start = breadcrumbStart(path, state.breadcrumbStartIndex);
  if (start <= 1) return path.slice(0, 3).map(crumb);
  const items: Breadcrumb[] = [crumb(path[0]!), { kind: "back" }, crumb(path[start]!)];
  if (start + 1 < n) items.push(crumb(path[start + 1]!));
  return items;
}

// Moves the breadcrumb window two steps towards the root; answers whether it moved.
export function showEarlierCrumbs(state: CatalogUiState): boolean {
  const n = state.currentPath.length;
  if (n <= 3) return false;
  const current = state.breadcrumbStartIndex ?? defaultBreadcrumbStart(n);
  const next = Math.max(1, current - 2);
  if (next === current) return false;
  state.breadcrumbStartIndex = next;
  return true;
}

// ---- Tree edits -------------------------------------------------------------

export function removeNodeTree(state: CatalogUiState, id: string): void {
  const node = state.nodesById[id];
  if (!node) return;
  noteChange(state);
  if (node.kind === "playlist") {
    for (const child of [...(state.childrenByPlaylistId[id] ?? [])]) removeNodeTree(state, child);
    delete state.childrenByPlaylistId[id];
  }
  const parent = state.parentById[id];
  if (parent) {
    const siblings = state.childrenByPlaylistId[parent];
    if (siblings) state.childrenByPlaylistId[parent] = siblings.filter((child) => child !== id);
  }
  delete state.detailsById[id];
  delete state.imageUploadPendingById[id];
  delete state.parentById[id];
  delete state.nodesById[id];
}

// ---- Snapshots --------------------------------------------------------------

export interface NormalizedSnapshot {
  nodesById: Record<string, CatalogNode>;
  childrenByPlaylistId: Record<string, string[]>;
  parentById: Record<string, string | null>;
  currentPath: string[];
  detailsById: Record<string, CardForm>;
  imageIndexByFingerprint: Record<string, string>;
}

function recordOf(value: unknown): Record<string, unknown> {
  return value !== null && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
}

function text(value: unknown): string {
  return typeof value === "string" ? value : value === undefined || value === null ? "" : String(value);
}

export function normalizeImageIndex(value: unknown): Record<string, string> {
  const index: Record<string, string> = {};
  for (const [key, path] of Object.entries(recordOf(value))) {
    const cleanKey = key.trim().toLowerCase();
    const cleanPath = text(path).trim();
    if (isFingerprint(cleanKey) && cleanPath !== "") index[cleanKey] = cleanPath;
  }
  return index;
}

// Entries normalised between two chances to yield to the page.
const NORMALIZE_STEP = 500;

// Texts at most this long are kept once however many records hold them (see textPool).
const POOLED_TEXT_LENGTH = 40;

// Gives the first copy of each short text it is given, and anything else as it
// stands: a catalog's cards repeat the same states, genres and numbers thousands of
// times, and a parsed text is a copy of its own each time. Dropped with the load.
function textPool(): <T>(value: T) => T {
  const kept = new Map<string, string>();
  return <T>(value: T): T => {
    if (typeof value !== "string" || value.length === 0 || value.length > POOLED_TEXT_LENGTH) return value;
    const first = kept.get(value);
    if (first !== undefined) return first as T;
    kept.set(value, value);
    return value;
  };
}

// Normalises a snapshot received from the back end. The received value is taken
// over: its maps, lists and cards become the result where they are already sound and
// are completed in place, so that a catalog of thousands of cards is neither copied
// nor kept twice. Callers pass a value of their own (a parsed reply) and drop it.
export function normalizeSnapshot(received: unknown): NormalizedSnapshot {
  return runWhole(normalizeSteps(received));
}

// The same, a slice at a time, so that a catalog of thousands of cards does not hold
// the page for one long task.
export function normalizeSnapshotInSlices(received: unknown): Promise<NormalizedSnapshot> {
  return runInSlices(normalizeSteps(received));
}

function* normalizeSteps(received: unknown): Generator<void, NormalizedSnapshot> {
  const snapshot = recordOf(received);
  const keep = textPool();
  const nodesById = recordOf(snapshot.nodesById) as Record<string, CatalogNode>;
  // A parsed text is a copy of its own, even where thousands hold the same: each id
  // is kept once, as the key of its node (the ids in the playlists' lists and the
  // parents' ids become that one text), and kinds once per kind.
  const nodeKeys = Object.keys(nodesById);
  for (let index = 0; index < nodeKeys.length; index += 1) {
    if (index % NORMALIZE_STEP === NORMALIZE_STEP - 1) yield;
    const key = nodeKeys[index]!;
    const node = recordOf(nodesById[key]);
    const kind = keep(text(node.kind));
    const imageSrc = text(node.imageSrc);
    nodesById[key] = {
      id: node.id === key || node.id === undefined || node.id === null ? key : text(node.id),
      kind,
      title: text(node.title),
      imageSrc: imageSrc === "" ? defaultImageForKind(kind) : imageSrc,
    };
  }
  if (!nodesById[ROOT_ID]) nodesById[ROOT_ID] = rootNode();
  const keptId = (id: string): string => {
    const node = nodesById[id];
    return node !== undefined && node.id === id ? node.id : id;
  };

  const childrenByPlaylistId = recordOf(snapshot.childrenByPlaylistId) as Record<string, string[]>;
  for (const key of Object.keys(childrenByPlaylistId)) {
    const list: unknown = childrenByPlaylistId[key];
    if (!Array.isArray(list)) childrenByPlaylistId[key] = [];
    else if (!list.every((id) => typeof id === "string")) childrenByPlaylistId[key] = list.map(text);
    else for (let index = 0; index < list.length; index += 1) list[index] = keptId(list[index] as string);
  }
  if (!childrenByPlaylistId[ROOT_ID]) childrenByPlaylistId[ROOT_ID] = [];

  yield;
  const parentById = recordOf(snapshot.parentById) as Record<string, string | null>;
  for (const key of Object.keys(parentById)) {
    const parent: unknown = parentById[key];
    if (typeof parent === "string") parentById[key] = keptId(parent);
    else parentById[key] = parent === undefined || parent === null ? null : text(parent);
  }
  parentById[ROOT_ID] = null;

  const currentPath = (Array.isArray(snapshot.currentPath) ? snapshot.currentPath.map(text) : []).filter(
    (id) => nodesById[id] !== undefined,
  );

  yield;
  const detailsById = recordOf(snapshot.detailsById) as Record<string, CardForm>;
  const cardKeys = Object.keys(detailsById);
  for (let index = 0; index < cardKeys.length; index += 1) {
    if (index % NORMALIZE_STEP === NORMALIZE_STEP - 1) yield;
    const key = cardKeys[index]!;
    const card: unknown = detailsById[key];
    detailsById[key] =
      card !== null && typeof card === "object" && !Array.isArray(card)
        ? loadedCard(card as Record<string, unknown>, nodesById[key]?.title, keep)
        : withCardDefaults({});
  }

  return {
    nodesById,
    childrenByPlaylistId,
    parentById,
    currentPath,
    detailsById,
    imageIndexByFingerprint: normalizeImageIndex(snapshot.imageIndexByFingerprint),
  };
}

// Adopts a loaded catalog; the page always starts at "home", whatever path was stored.
export function applyLoadedSnapshot(state: CatalogUiState, snapshot: NormalizedSnapshot): void {
  state.nodesById = snapshot.nodesById;
  state.childrenByPlaylistId = snapshot.childrenByPlaylistId;
  state.parentById = snapshot.parentById;
  state.detailsById = snapshot.detailsById;
  state.currentPath = [ROOT_ID];
  state.breadcrumbStartIndex = null;
  state.imagePathByFingerprint = snapshot.imageIndexByFingerprint;
  state.imageUploadPendingById = {};
  noteChange(state);
  clearImageUrlCaches();
  normalizeCurrentPath(state);
}

// The working copy as the back end takes it, made of the working copy's own maps,
// lists and cards rather than copies of them (a copy of every card costs more than
// the save of one edit). The desktop host writes a call's arguments as JSON the moment the
// call is made, so a save sent with it at once carries the catalog as it stands then,
// and later edits go into the next save: send it at once and do not keep it.
export function buildPersistSnapshot(state: CatalogUiState): CatalogSnapshot {
  // Cards are complete wherever the page makes them; one that is not is completed
  // here as a new card, so that the back end, which requires every field, takes it.
  const detailsById = state.detailsById;
  for (const id in detailsById) {
    const card = detailsById[id]!;
    if (isCompleteCard(card)) continue;
    detailsById[id] = withCardDefaults(card);
    noteChange(state);
  }
  return {
    nodesById: state.nodesById,
    childrenByPlaylistId: state.childrenByPlaylistId,
    parentById: state.parentById,
    currentPath: state.currentPath,
    detailsById,
    imageIndexByFingerprint: {},
  };
}

export function snapshotCounts(snapshot: CatalogSnapshot): {
  nodeCount: number;
  playlistCount: number;
  mediaCount: number;
} {
  const nodes = Object.values(snapshot.nodesById);
  const playlistCount = nodes.filter((node) => node.kind === "playlist").length;
  return { nodeCount: nodes.length, playlistCount, mediaCount: nodes.length - playlistCount };
}

// Takes from a save's reply only what the back end made of the pictures: stored
// references for nodes that still hold the data URL they were sent with, and the
// image index. Everything else stays as the page has it now.
const DATA_IMAGE_SOURCE = /^\s*data:image\//i;

// Whether two image indexes hold the same entries; `received` as the back end sent it.
function sameImageIndex(current: Record<string, string>, received: Record<string, unknown>): boolean {
  let count = 0;
  for (const key in received) {
    if (current[key] !== received[key]) return false;
    count += 1;
  }
  for (const _key in current) count -= 1;
  return count === 0;
}

export function mergePersistResult(state: CatalogUiState, reply: unknown): boolean {
  // Only nodes that still hold a data URL and cards that still hold a picked picture
  // can change, so the reply is read for those alone rather than normalized whole (a
  // large catalog's reply has tens of thousands of nodes).
  const received = recordOf(reply);
  const storedNodes = recordOf(received.nodesById);
  const storedDetails = recordOf(received.detailsById);
  let changed = false;
  for (const id in state.nodesById) {
    const local = state.nodesById[id]!;
    if (!DATA_IMAGE_SOURCE.test(local.imageSrc)) continue;
    let imageSrc: string;
    if (Object.hasOwn(storedNodes, id)) {
      const node = recordOf(storedNodes[id]);
      const source = text(node.imageSrc);
      imageSrc = source === "" ? defaultImageForKind(text(node.kind)) : source;
    } else if (id === ROOT_ID) {
      imageSrc = rootNode().imageSrc;
    } else continue;
    if (local.imageSrc === imageSrc) continue;
    local.imageSrc = imageSrc;
    changed = true;
  }
  for (const id in state.detailsById) {
    const local = state.detailsById[id]!;
    if (local.imageDataUrl !== null && local.imageDataUrl !== undefined && Object.hasOwn(storedDetails, id))
      local.imageDataUrl = null;
  }
  // The index comes back as it was stored; it is normalized only when it differs.
  const receivedIndex = recordOf(received.imageIndexByFingerprint);
  if (!sameImageIndex(state.imagePathByFingerprint, receivedIndex)) {
    const incoming = normalizeImageIndex(receivedIndex);
    if (!sameImageIndex(state.imagePathByFingerprint, incoming)) {
      state.imagePathByFingerprint = incoming;
      changed = true;
    }
  }
  if (changed) {
    noteChange(state);
    clearImageUrlCaches();
  }
  return changed;
}

// ---- Tree and card changes --------------------------------------------------
// The only ways page code changes nodes, their places and their cards.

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
  noteChange(state);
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

// Appends a node at the end of a playlist with its card; a new playlist gets its own list.
export function appendNode(state: CatalogUiState, node: CatalogNode, parentId: string, card: CardForm): void {
  state.nodesById[node.id] = node;
  state.childrenByPlaylistId[parentId] = [...(state.childrenByPlaylistId[parentId] ?? []), node.id];
  state.parentById[node.id] = parentId;
  if (node.kind === "playlist") state.childrenByPlaylistId[node.id] = [];
  state.detailsById[node.id] = card;
  noteChange(state);
}

// Replaces a node's card with a new record (views that compare cards by identity
// draw it again).
export function putCard(state: CatalogUiState, id: string, card: CardForm): void {
  state.detailsById[id] = card;
  noteChange(state);
}

// Gives a node a new title or picture source.
export function updateNode(
  state: CatalogUiState,
  id: string,
  changes: Partial<Pick<CatalogNode, "title" | "imageSrc">>,
): void {
  const node = state.nodesById[id];
  if (!node) return;
  Object.assign(node, changes);
  noteChange(state);
}

// Notes where a stored picture's file lies, by its fingerprint.
export function recordImagePath(state: CatalogUiState, fingerprint: string, path: string): void {
  state.imagePathByFingerprint[fingerprint] = path;
}

// Marks a node's picture as on its way to the store, or no longer.
export function setImageUploadPending(state: CatalogUiState, id: string, pending: boolean): void {
  if (pending) state.imageUploadPendingById[id] = true;
  else delete state.imageUploadPendingById[id];
}
