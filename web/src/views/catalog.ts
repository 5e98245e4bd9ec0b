import { html, nothing, render, type TemplateResult } from "lit-html";
import { ref } from "lit-html/directives/ref.js";
import { bindImageFallbacks } from "../images";
import { filterAndSortCards, prepareSearchSlice } from "../catalog/search";
import { buildBreadcrumbs, currentPlaylistId, displayPlaylistTitle, type CatalogUiState } from "../catalog/state";
import type { CatalogAdvancedFilters, CatalogToolbarState } from "../catalog/toolbarState";
import type { CatalogNode } from "../catalog/types";
import { getActiveLanguage, translate } from "../i18n/translate";
import { afterPaint } from "../render";
import { runInSlices } from "../slices";
import type { CatalogLoadState } from "../store";
import { cardView, cardViewTemplate, sameCardView, type CardView } from "./card";
import { toolbarTemplate, type ToolbarActions } from "./toolbar";

export interface CatalogViewActions extends ToolbarActions {
  openPlaylist: (id: string) => void;
  showEarlierCrumbs: () => void;
  openCard: (id: string, kind: string) => void;
  retryLoad: () => void;
}

export function breadcrumbTemplate(state: CatalogUiState, actions: CatalogViewActions): TemplateResult {
  const items = buildBreadcrumbs(state, state.currentPath, currentPlaylistId(state));
  return html`<nav class="breadcrumb" aria-label=${translate("aria.breadcrumb")}>
    ${items.map((item, index) => {
      const separator =
        index < items.length - 1 ? html`<span class="breadcrumb__sep" aria-hidden="true">/</span>` : nothing;
      if (item.kind === "back") {
        return html`<button
            type="button"
            class="crumb crumb--back"
            data-crumb-back
            aria-label=${translate("aria.breadcrumbBack")}
            @click=${actions.showEarlierCrumbs}
          >
            ...</button
          >${separator}`;
      }
      if (item.current) {
        return html`<button type="button" class="crumb crumb--current" disabled aria-current="page">
            ${item.label}</button
          >${separator}`;
      }
      return html`<button
          type="button"
          class="crumb"
          data-crumb-id=${item.id}
          @click=${() => actions.openPlaylist(item.id)}
        >
          ${item.label}</button
        >${separator}`;
    })}
  </nav>`;
}

function loadNoticeTemplate(load: CatalogLoadState, actions: CatalogViewActions): TemplateResult | typeof nothing {
  if (load.status !== "failed") return nothing;
  return html`<div class="catalogNotice" role="status" data-catalog-load-notice>
    <div class="catalogNotice__text">
      <strong class="catalogNotice__title">${translate("catalog.loadFailed.title")}</strong>
      <span class="catalogNotice__body">${translate("catalog.loadFailed.text")}</span>
    </div>
    <button
      type="button"
      class="glass-btn"
      data-catalog-load-retry
      ?disabled=${load.retrying}
      @click=${actions.retryLoad}
    >
      ${translate("catalog.loadFailed.retry")}
    </button>
  </div>`;
}

// The back end's plain reasons for a disk that takes no writes, by their text keys.
const REFUSAL_REASON_KEYS: Readonly<Record<string, string>> = {
  "the disk is full": "catalog.saveRefused.reason.full",
  "the disk quota is used up": "catalog.saveRefused.reason.quota",
  "the folder is read-only": "catalog.saveRefused.reason.readOnlyFolder",
  "the folder may not be written (permission denied)": "catalog.saveRefused.reason.denied",
  "the file is read-only": "catalog.saveRefused.reason.readOnlyFile",
  "the catalog was written by a newer version of brivanta": "catalog.saveRefused.reason.newerVersion",
};

// Shown over every section while the catalog's saves are refused (a full disk, a
// read-only folder): the changes are still only in this window.
export function saveRefusedNoticeTemplate(load: CatalogLoadState): TemplateResult | typeof nothing {
  if (load.readOnlyFor !== null) return readOnlyNoticeTemplate(load, load.readOnlyFor);
  const reason = load.saveRefusedFor;
  if (reason === null) return nothing;
  const text =
    reason === ""
      ? translate("catalog.saveRefused.textNoReason")
      : translate("catalog.saveRefused.text", { reason: refusalReasonText(reason) });
  return html`<div class="catalogNotice catalogNotice--saveRefused" role="alert" data-save-refused-notice>
    <div class="catalogNotice__text">
      <strong class="catalogNotice__title">${translate("catalog.saveRefused.title")}</strong>
      <span class="catalogNotice__body">${text}</span>
    </div>
  </div>`;
}

// The back end's reason in the page's language, when it is one of the known ones.
export function refusalReasonText(reason: string): string {
  const key = REFUSAL_REASON_KEYS[reason];
  return key ? translate(key) : reason;
}

// Shown in the same place while the catalog was opened read-only: it tells why before
// any edit is tried, and once one was refused, that nothing was changed (announced
// again with each refusal).
function readOnlyNoticeTemplate(load: CatalogLoadState, reason: string): TemplateResult {
  const refused = load.editsRefused > 0;
  return html`<div
    class="catalogNotice catalogNotice--saveRefused catalogNotice--readOnly"
    role=${refused ? "alert" : "status"}
    data-read-only-notice
    data-edits-refused=${load.editsRefused}
  >
    <div class="catalogNotice__text">
      <strong class="catalogNotice__title">${translate("catalog.readOnly.title")}</strong>
      <span class="catalogNotice__body"
        >${translate("catalog.readOnly.text", { reason: reason === "" ? translate("catalog.readOnly.noReason") : refusalReasonText(reason) })}</span
      >
      ${
        refused
          ? html`<span class="catalogNotice__refused" data-edit-refused>${translate("catalog.readOnly.refused")}</span>`
          : nothing
      }
    </div>
  </div>`;
}

export function catalogHeaderTemplate(
  state: CatalogUiState,
  toolbar: CatalogToolbarState,
  actions: CatalogViewActions,
): TemplateResult {
  const current = state.nodesById[currentPlaylistId(state)];
  return html`<header class="main__header main__header--catalog">
    <div class="main__headerText">
      <h1 class="title">${displayPlaylistTitle(current)}</h1>
      ${breadcrumbTemplate(state, actions)}
    </div>
    ${toolbarTemplate(toolbar, actions)}
  </header>`;
}

// The card grid draws only the cards near the view. Its layer is as tall as all rows
// of the playlist together, and each card drawn stands at its own place in it,
// placed from its index; scrolling, a resize or a new list (a keystroke, a filter, a
// save) adds the cards that come near the view and removes those that leave it. A
// card keeps its element for as long as it stays drawn (and a while after, in a small
// pool), so a keystroke moves elements rather than drawing them again, and the card
// that holds the keyboard focus keeps its element wherever the view goes. The grid's
// elements stay in the order of the list, so Tab and the entering animation follow it.
export const CARD_MIN_WIDTH = 240;
export const CARD_GAP = 14;
export const GRID_PADDING = 14;
// Rows drawn above and below the view, so that a scroll step shows cards at once.
const OVERSCAN_ROWS = 2;
// Card elements kept for cards no longer drawn, so that scrolling back is cheap.
export const POOL_LIMIT = 600;
// Cards whose search texts are prepared at a time, between looks at the clock, after
// a playlist is shown.
const SEARCH_PREPARE_STEP = 200;

export interface GridGeometry {
  columns: number;
  cardWidth: number;
  cardHeight: number;
  rowPitch: number;
  height: number;
}

// The layout the style sheet's grid would give: as many columns of at least
// CARD_MIN_WIDTH as fit, sharing the width, with 16:9 cards.
export function gridGeometry(layerWidth: number, count: number): GridGeometry {
  const inner = Math.max(0, layerWidth - 2 * GRID_PADDING);
  const columns = Math.max(1, Math.floor((inner + CARD_GAP) / (CARD_MIN_WIDTH + CARD_GAP)));
  const cardWidth = Math.max(1, (inner - (columns - 1) * CARD_GAP) / columns);
  const cardHeight = (cardWidth * 9) / 16;
  const rowPitch = cardHeight + CARD_GAP;
  const rows = Math.ceil(count / columns);
  const height = rows === 0 ? 0 : 2 * GRID_PADDING + rows * rowPitch - CARD_GAP;
  return { columns, cardWidth, cardHeight, rowPitch, height };
}

// The indexes [start, end) of the cards in or near a view that shows the layer from
// `top` (layer coordinates) for `viewHeight` pixels.
export function visibleRange(geometry: GridGeometry, count: number, top: number, viewHeight: number): [number, number] {
  const firstRow = Math.max(0, Math.floor((top - GRID_PADDING) / geometry.rowPitch) - OVERSCAN_ROWS);
  const lastRow = Math.ceil((top + viewHeight - GRID_PADDING) / geometry.rowPitch) + OVERSCAN_ROWS;
  return [Math.min(count, firstRow * geometry.columns), Math.min(count, Math.max(0, lastRow) * geometry.columns)];
}

interface CardEntry {
  element: HTMLElement;
  // lit-html draws each card into its own fragment, then the element is moved into
  // the grid; later draws update the same element wherever it stands.
  holder: DocumentFragment;
  view: CardView;
}

interface GridDraw {
  state: CatalogUiState;
  childIds: readonly string[];
  nodes: CatalogNode[];
}

const cardPool = new Map<string, CardEntry>();
let poolPlaylistId: string | null = null;
let cardActions: CatalogViewActions | null = null;
let pendingGrid: GridDraw | null = null;
let shownGrid: GridDraw | null = null;
let gridElement: HTMLElement | null = null;
let drawnOnce = false;
let preparingSearch = false;
let clearGrid = false;
let scrollFrame = false;
const watchedShells = new WeakSet<HTMLElement>();

function setGridElement(element: Element | undefined): void {
  gridElement = element instanceof HTMLElement ? element : null;
}

function cardEntry(state: CatalogUiState, node: CatalogNode): CardEntry {
  const view = cardView(node, {
    imageIndex: state.imagePathByFingerprint,
    uploading: state.imageUploadPendingById[node.id] === true,
    card: state.detailsById[node.id],
  });
  let entry = cardPool.get(node.id);
  if (entry && sameCardView(entry.view, view)) return entry;
  const id = node.id;
  if (!entry) {
    entry = takeOverEntry();
    if (entry) cardPool.set(id, entry);
  }
  const holder = entry?.holder ?? document.createDocumentFragment();
  render(
    cardViewTemplate(view, () => cardActions?.openCard(id, cardPool.get(id)?.view.kind ?? view.kind)),
    holder,
  );
  if (entry) {
    entry.view = view;
    return entry;
  }
  const element = holder.querySelector<HTMLElement>(".card")!;
  bindImageFallbacks(element);
  entry = { element, holder, view };
  cardPool.set(node.id, entry);
  return entry;
}

// Once the pool is full, a card that comes near the view takes over the element of
// the pooled card that has been in the pool longest and is not drawn, rather than a
// new element: scrolling through thousands of cards then makes no elements after the
// first few hundred, and leaves none behind for the collector.
function takeOverEntry(): CardEntry | undefined {
  if (cardPool.size < POOL_LIMIT) return undefined;
  for (const [id, entry] of cardPool) {
    if (entry.element.isConnected) continue;
    cardPool.delete(id);
    return entry;
  }
  return undefined;
}

function setPx(style: CSSStyleDeclaration, property: "left" | "top" | "width" | "height", value: number): void {
  const text = `${Math.round(value * 100) / 100}px`;
  if (style[property] !== text) style[property] = text;
}

// The scroll container of the grid and where the grid's layer starts inside it.
function viewOf(grid: HTMLElement): { shell: HTMLElement | null; top: number; height: number } {
  const shell = grid.parentElement;
  if (!shell) return { shell: null, top: 0, height: 0 };
  return { shell, top: shell.scrollTop - grid.offsetTop, height: shell.clientHeight };
}

// Puts the cards near the view in their places and removes the others.
function placeCards(grid: HTMLElement, draw: GridDraw): void {
  const count = draw.nodes.length;
  const geometry = gridGeometry(grid.clientWidth, count);
  setPx(grid.style, "height", geometry.height);
  const view = viewOf(grid);
  // Before the page has a size (a window not shown yet) the first rows stand in.
  const viewHeight = view.height > 0 ? view.height : 4 * geometry.rowPitch;
  const [start, end] = visibleRange(geometry, count, view.top, viewHeight);

  // The grid's Tab stop is drawn wherever the view goes, so Tab always finds it and
  // a card with the focus keeps its element.
  const indexes: number[] = [];
  const stop = tabStopIndex(draw);
  if (stop >= 0 && stop < start) indexes.push(stop);
  for (let index = start; index < end; index += 1) indexes.push(index);
  if (stop >= end) indexes.push(stop);
  grid.tabIndex = count > 0 ? -1 : 0;

  const wanted = new Set<HTMLElement>();
  const elements: HTMLElement[] = [];
  for (const index of indexes) {
    const element = cardEntry(draw.state, draw.nodes[index]!).element;
    const row = Math.floor(index / geometry.columns);
    const column = index % geometry.columns;
    const style = element.style;
    setPx(style, "left", GRID_PADDING + column * (geometry.cardWidth + CARD_GAP));
    setPx(style, "top", GRID_PADDING + row * geometry.rowPitch);
    setPx(style, "width", geometry.cardWidth);
    setPx(style, "height", geometry.cardHeight);
    element.tabIndex = index === stop ? 0 : -1;
    wanted.add(element);
    elements.push(element);
  }
  for (const child of [...grid.children]) if (!wanted.has(child as HTMLElement)) child.remove();
  let current = grid.firstElementChild;
  for (const element of elements) {
    if (current === element) current = current.nextElementSibling;
    else grid.insertBefore(element, current);
  }
  trimPool(wanted);
}

function trimPool(drawn: Set<HTMLElement>): void {
  if (cardPool.size <= POOL_LIMIT) return;
  for (const [id, entry] of cardPool) {
    if (cardPool.size <= POOL_LIMIT) break;
    if (!drawn.has(entry.element)) cardPool.delete(id);
  }
}

function onGridViewChange(): void {
  if (scrollFrame) return;
  scrollFrame = true;
  requestAnimationFrame(() => {
    scrollFrame = false;
    if (shownGrid && gridElement?.isConnected) placeCards(gridElement, shownGrid);
  });
}

function watchView(grid: HTMLElement): void {
  const shell = grid.parentElement;
  if (!shell || watchedShells.has(shell)) return;
  watchedShells.add(shell);
  shell.addEventListener("scroll", onGridViewChange, { passive: true });
  if (typeof ResizeObserver !== "undefined") new ResizeObserver(onGridViewChange).observe(shell);
}

// Builds the search texts of a newly shown playlist, then their index, in slices of a
// few milliseconds that start once the cards have been painted, so that the first
// keystroke finds them ready without one long task after the cards appear, and the
// first paint of the grid has the page to itself.
// One chain of slices runs at a time, on whichever list was shown last.
function prepareSearchInSlices(): void {
  if (preparingSearch) return;
  preparingSearch = true;
  afterPaint()
    .then(() => runInSlices(searchPreparationSteps()))
    .catch((error) => console.error("preparing the search failed", error))
    .finally(() => {
      preparingSearch = false;
    });
}

function* searchPreparationSteps(): Generator<void, void> {
  while (prepareSearchSlice(SEARCH_PREPARE_STEP)) yield;
}

function drawGrid(grid: HTMLElement, draw: GridDraw): void {
  const playlistChanged = clearGrid;
  // The cards of another playlist leave at once, and its scroll position with them.
  if (clearGrid) {
    grid.replaceChildren();
    if (grid.parentElement) grid.parentElement.scrollTop = 0;
  }
  clearGrid = false;
  shownGrid = draw;
  watchView(grid);
  placeCards(grid, draw);
  if (grid.dataset.cardsPending !== "0") grid.dataset.cardsPending = "0";
  if (playlistChanged || !drawnOnce) prepareSearchInSlices();
  drawnOnce = true;
}

// Draws the grid the last page render asked for, once lit-html has put the grid's
// element on the page.
export function flushCardGrid(): void {
  const draw = pendingGrid;
  pendingGrid = null;
  if (!draw || !gridElement) return;
  drawGrid(gridElement, draw);
}

// ---- The grid by keyboard ------------------------------------------------------------

// The grid is one Tab stop: the card that last held the focus (the first card until
// one did) takes Tab, the others are reached with the arrow keys (Left and Right one
// card, Up and Down one row of the grid's columns), Home and End (the first and the
// last card) and Page Up and Page Down (a view's worth of rows). The card reached is
// scrolled into view and takes the focus.
let tabStopId: string | null = null;

function tabStopIndex(draw: GridDraw): number {
  const index = tabStopId === null ? -1 : draw.nodes.findIndex((node) => node.id === tabStopId);
  return index >= 0 ? index : draw.nodes.length > 0 ? 0 : -1;
}

export const GRID_KEYS = ["ArrowLeft", "ArrowRight", "ArrowUp", "ArrowDown", "Home", "End", "PageUp", "PageDown"];

// The index a key moves to from `index` among `count` cards laid out in `columns`
// columns, `pageRows` rows to a view. Up and Down keep the column, stopping at the
// first and the last row (the last row's last card when it is shorter).
export function nextCardIndex(key: string, index: number, count: number, columns: number, pageRows: number): number {
  const lastRow = Math.floor((count - 1) / columns);
  const row = Math.floor(index / columns);
  const atRow = (target: number) => Math.min(target * columns + (index % columns), count - 1);
  switch (key) {
    case "ArrowLeft":
      return Math.max(0, index - 1);
    case "ArrowRight":
      return Math.min(count - 1, index + 1);
    case "ArrowUp":
      return row > 0 ? atRow(row - 1) : index;
    case "ArrowDown":
      return row < lastRow ? atRow(row + 1) : index;
    case "PageUp":
      return atRow(Math.max(0, row - pageRows));
    case "PageDown":
      return atRow(Math.min(lastRow, row + pageRows));
    case "Home":
      return 0;
    case "End":
      return count - 1;
    default:
      return index;
  }
}

function onGridKey(event: KeyboardEvent): void {
  if (event.defaultPrevented || event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return;
  if (!GRID_KEYS.includes(event.key)) return;
  const grid = gridElement;
  const draw = shownGrid;
  if (!grid || !draw || draw.nodes.length === 0 || !(event.target instanceof HTMLElement)) return;
  const card = event.target.closest<HTMLElement>(".card[data-item-id]");
  if (card ? card.parentElement !== grid : event.target !== grid) return;
  event.preventDefault();
  const count = draw.nodes.length;
  const from = card ? draw.nodes.findIndex((node) => node.id === card.dataset.itemId) : -1;
  let next = tabStopIndex(draw);
  if (from >= 0) {
    const geometry = gridGeometry(grid.clientWidth, count);
    const pageRows = Math.max(1, Math.floor((grid.parentElement?.clientHeight ?? 0) / geometry.rowPitch));
    next = nextCardIndex(event.key, from, count, geometry.columns, pageRows);
  }
  tabStopId = draw.nodes[next]!.id;
  scrollCardIntoView(tabStopId)?.focus({ preventScroll: true });
}

// A card that takes the focus (by Tab, a press or a key) becomes the grid's Tab stop.
function onGridFocus(event: FocusEvent): void {
  const grid = gridElement;
  const card = event.target instanceof HTMLElement ? event.target.closest<HTMLElement>(".card[data-item-id]") : null;
  if (!grid || !card || card.parentElement !== grid || card.dataset.itemId === tabStopId) return;
  tabStopId = card.dataset.itemId ?? null;
  for (const child of grid.children) if (child instanceof HTMLElement) child.tabIndex = child === card ? 0 : -1;
}

// Brings the card at an index of the shown list into the view (keyboard moves).
export function scrollCardIntoView(id: string): HTMLElement | null {
  const grid = gridElement;
  const draw = shownGrid;
  if (!grid || !draw) return null;
  const index = draw.nodes.findIndex((node) => node.id === id);
  const shell = grid.parentElement;
  if (index < 0 || !shell) return null;
  const geometry = gridGeometry(grid.clientWidth, draw.nodes.length);
  const top = grid.offsetTop + GRID_PADDING + Math.floor(index / geometry.columns) * geometry.rowPitch;
  if (top < shell.scrollTop) shell.scrollTop = top - GRID_PADDING;
  else if (top + geometry.cardHeight > shell.scrollTop + shell.clientHeight)
    shell.scrollTop = top + geometry.cardHeight + GRID_PADDING - shell.clientHeight;
  placeCards(grid, draw);
  return cardPool.get(id)?.element ?? null;
}

// The card of the shown grid with this id, drawn and brought into view; null when
// the grid is not on the page or does not show the card.
export function gridCardById(id: string): HTMLElement | null {
  if (!gridElement?.isConnected) return null;
  const card = scrollCardIntoView(id);
  return card?.isConnected ? card : null;
}

export function cardsTemplate(
  state: CatalogUiState,
  toolbar: CatalogToolbarState,
  appliedFilters: CatalogAdvancedFilters,
  actions: CatalogViewActions,
): TemplateResult {
  const playlistId = currentPlaylistId(state);
  const children = state.childrenByPlaylistId[playlistId] ?? [];
  const nodes = filterAndSortCards(
    state,
    children,
    { ...toolbar, advancedFilters: appliedFilters },
    getActiveLanguage(),
  );
  if (poolPlaylistId !== playlistId) {
    cardPool.clear();
    poolPlaylistId = playlistId;
    clearGrid = true;
    tabStopId = null;
  } else if (cardPool.size > children.length) {
    const kept = new Set(children);
    for (const id of cardPool.keys()) if (!kept.has(id)) cardPool.delete(id);
  }
  cardActions = actions;
  pendingGrid = { state, childIds: children, nodes };
  return html`<section
    class="cards"
    data-cards-layer
    aria-label=${translate("aria.cards")}
    @keydown=${onGridKey}
    @focusin=${onGridFocus}
    ${ref(setGridElement)}
  ></section>`;
}

// Orders the cards of the playlist the next render shows, ahead of it: a playlist
// opened by a click is ordered in the click's task, and the frame that draws it
// finds the order made instead of holding both.
export function orderCardsAhead(state: CatalogUiState, toolbar: CatalogToolbarState): void {
  const children = state.childrenByPlaylistId[currentPlaylistId(state)] ?? [];
  filterAndSortCards(state, children, toolbar, getActiveLanguage());
}

export function catalogSectionTemplate(
  state: CatalogUiState,
  toolbar: CatalogToolbarState,
  appliedFilters: CatalogAdvancedFilters,
  load: CatalogLoadState,
  actions: CatalogViewActions,
): TemplateResult {
  // An empty playlist says how to add something; a playlist whose cards the search or
  // the filters all leave out says that nothing in it matches (they look in the open
  // playlist only), and says it again at every keystroke for a screen reader.
  const grid = cardsTemplate(state, toolbar, appliedFilters, actions);
  const childCount = (state.childrenByPlaylistId[currentPlaylistId(state)] ?? []).length;
  const empty = load.status !== "failed" && childCount === 0;
  const noMatches = childCount > 0 && pendingGrid !== null && pendingGrid.nodes.length === 0;
  return html`${catalogHeaderTemplate(state, toolbar, actions)}
    <div class="cards-shell">
      ${loadNoticeTemplate(load, actions)} ${grid}
      ${empty ? html`<p class="cards-empty" data-catalog-empty>${translate("catalog.empty")}</p>` : nothing}
      <p class="cards-empty" role="status" data-catalog-no-matches>
        ${noMatches ? translate("catalog.noMatches") : nothing}
      </p>
    </div>`;
}
