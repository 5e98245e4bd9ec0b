import { html, nothing, render, type TemplateResult } from "lit-html";
import { ref } from "lit-html/directives/ref.js";
import { bindImageFallbacks } from "../images";
import { nextFrame } from "../render";
import { filterAndSortCards, prepareSearchTargets } from "../catalog/search";
import { buildBreadcrumbs, currentPlaylistId, displayPlaylistTitle, type CatalogUiState } from "../catalog/state";
import type { CatalogAdvancedFilters, CatalogToolbarState } from "../catalog/toolbarState";
import type { CatalogNode } from "../catalog/types";
import { getActiveLanguage, translate } from "../i18n/translate";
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
      const separator = index < items.length - 1 ? html`<span class="breadcrumb__sep" aria-hidden="true">/</span>` : nothing;
      if (item.kind === "back") {
        return html`<button
            type="button"
            class="crumb crumb--back"
            data-crumb-back
            aria-label="Show previous breadcrumb items"
            @click=${actions.showEarlierCrumbs}
          >
            ...</button
          >${separator}`;
      }
      if (item.current) {
        return html`<button type="button" class="crumb crumb--current" disabled aria-current="page">${item.label}</button>${separator}`;
      }
      return html`<button type="button" class="crumb" data-crumb-id=${item.id} @click=${() => actions.openPlaylist(item.id)}>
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
    <button type="button" class="glass-btn" data-catalog-load-retry ?disabled=${load.retrying} @click=${actions.retryLoad}>
      ${translate("catalog.loadFailed.retry")}
    </button>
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

// Every card of the current playlist keeps one element for as long as the playlist
// is shown: a keystroke in the search field moves, removes and re-inserts these
// elements, and draws a card again only when what it shows has changed. The grid is
// cut into chunks of its own small grids, because the layout of one grid of
// thousands of cards is redone whole at every change: the first chunk (the cards in
// view) is put in order at once, the others after the next frame, so a keystroke in
// a playlist of thousands only waits for the cards the user sees.
export const CARD_CHUNK_SIZE = 60;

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
let gridElement: HTMLElement | null = null;
let drawGeneration = 0;
let clearGrid = false;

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
  const holder = entry?.holder ?? document.createDocumentFragment();
  const id = node.id;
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

function setPendingMark(grid: HTMLElement, pending: boolean): void {
  const mark = pending ? "1" : "0";
  if (grid.dataset.cardsPending !== mark) grid.dataset.cardsPending = mark;
}

// Puts the cards of one chunk in order, moving them from wherever they stand, and
// removes what else the chunk holds.
function placeChunk(chunk: Element, draw: GridDraw, start: number): void {
  const end = Math.min(start + CARD_CHUNK_SIZE, draw.nodes.length);
  let current = chunk.firstElementChild;
  for (let index = start; index < end; index += 1) {
    const element = cardEntry(draw.state, draw.nodes[index]!).element;
    if (current === element) current = current.nextElementSibling;
    else chunk.insertBefore(element, current);
  }
  while (chunk.children.length > end - start) chunk.lastElementChild!.remove();
}

// Fills the chunk at an index of the grid; a chunk the grid does not have yet is
// filled before it joins the page, so that its cards are inserted in one piece.
function drawChunk(grid: HTMLElement, index: number, draw: GridDraw): void {
  const existing = grid.children[index];
  if (existing) {
    placeChunk(existing, draw, index * CARD_CHUNK_SIZE);
    return;
  }
  const chunk = document.createElement("div");
  chunk.className = "cards__chunk";
  placeChunk(chunk, draw, index * CARD_CHUNK_SIZE);
  grid.append(chunk);
}

function dropChunksFrom(grid: HTMLElement, count: number): void {
  while (grid.children.length > count) grid.lastElementChild!.remove();
}

function drawGrid(grid: HTMLElement, draw: GridDraw): void {
  const generation = ++drawGeneration;
  // The cards of another playlist leave at once rather than behind the new ones.
  if (clearGrid) grid.replaceChildren();
  clearGrid = false;
  const chunkCount = Math.ceil(draw.nodes.length / CARD_CHUNK_SIZE);
  drawChunk(grid, 0, draw);
  if (chunkCount <= 1) {
    dropChunksFrom(grid, chunkCount);
    setPendingMark(grid, false);
    return;
  }
  // The other chunks wait until the frame with the first one has been painted; a
  // newer draw (the next keystroke) takes over from this one.
  setPendingMark(grid, true);
  nextFrame(() =>
    setTimeout(() => {
      if (generation !== drawGeneration || !grid.isConnected) return;
      for (let index = 1; index < chunkCount; index += 1) drawChunk(grid, index, draw);
      dropChunksFrom(grid, chunkCount);
      setPendingMark(grid, false);
      setTimeout(() => {
        if (generation === drawGeneration) prepareSearchTargets(draw.state, draw.childIds, getActiveLanguage());
      }, 0);
    }, 0),
  );
}

// Draws the grid the last page render asked for, once lit-html has put the grid's
// element on the page.
export function flushCardChunks(): void {
  const draw = pendingGrid;
  pendingGrid = null;
  if (!draw || !gridElement) return;
  drawGrid(gridElement, draw);
}

export function cardsTemplate(
  state: CatalogUiState,
  toolbar: CatalogToolbarState,
  appliedFilters: CatalogAdvancedFilters,
  actions: CatalogViewActions,
): TemplateResult {
  const playlistId = currentPlaylistId(state);
  const children = state.childrenByPlaylistId[playlistId] ?? [];
  const nodes = filterAndSortCards(state, children, { ...toolbar, advancedFilters: appliedFilters }, getActiveLanguage());
  if (poolPlaylistId !== playlistId) {
    cardPool.clear();
    poolPlaylistId = playlistId;
    clearGrid = true;
  } else if (cardPool.size > children.length) {
    const kept = new Set(children);
    for (const id of cardPool.keys()) if (!kept.has(id)) cardPool.delete(id);
  }
  cardActions = actions;
  pendingGrid = { state, childIds: children, nodes };
  return html`<section
    class="cards"
    data-cards-layer
    tabindex="0"
    aria-label=${translate("aria.cards")}
    ${ref(setGridElement)}
  ></section>`;
}

export function catalogSectionTemplate(
  state: CatalogUiState,
  toolbar: CatalogToolbarState,
  appliedFilters: CatalogAdvancedFilters,
  load: CatalogLoadState,
  actions: CatalogViewActions,
): TemplateResult {
  // An empty playlist says how to add something; a search that matches nothing
  // shows an empty grid without a word.
  const empty = load.status !== "failed" && (state.childrenByPlaylistId[currentPlaylistId(state)] ?? []).length === 0;
  return html`${catalogHeaderTemplate(state, toolbar, actions)}
    <div class="cards-shell">
      ${loadNoticeTemplate(load, actions)} ${cardsTemplate(state, toolbar, appliedFilters, actions)}
      ${empty ? html`<p class="cards-empty" data-catalog-empty>${translate("catalog.empty")}</p>` : nothing}
    </div>`;
}
