import { html, nothing, render, type TemplateResult } from "lit-html";
import { ref } from "lit-html/directives/ref.js";
import { bindImageFallbacks } from "../images";
import { nextFrame } from "../render";
import { filterAndSortCards } from "../catalog/search";
import { buildBreadcrumbs, currentPlaylistId, displayPlaylistTitle, type CatalogUiState } from "../catalog/state";
import type { CatalogAdvancedFilters, CatalogToolbarState } from "../catalog/toolbarState";
import { getActiveLanguage, translate } from "../i18n/translate";
import type { CatalogLoadState } from "../store";
import { cardTemplate } from "./card";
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

// Cards are drawn in place by position: when a search reorders the grid, updating
// the cards already on the page is far cheaper than moving thousands of them. The
// grid is cut into chunks: the first is drawn with the page and the others right
// after the next frame, so a keystroke in a playlist of thousands only waits for
// the cards in view while the rest follow behind them.
export const CARD_CHUNK_SIZE = 60;

interface QueuedChunk {
  element: HTMLElement;
  template: TemplateResult;
}

let queuedChunks: QueuedChunk[] = [];
let chunkGeneration = 0;

function queueChunk(index: number, element: Element | undefined, template: TemplateResult): void {
  if (element instanceof HTMLElement) queuedChunks[index] = { element, template };
}

function drawChunk(chunk: QueuedChunk): void {
  render(chunk.template, chunk.element);
  bindImageFallbacks(chunk.element);
}

function setPendingMark(section: Element | null, remaining: number): void {
  if (section instanceof HTMLElement) section.dataset.cardsPending = String(remaining);
}

// Draws the first chunk now and the others after the next frame; a newer page draw
// takes over from an older one that is still under way.
export function flushCardChunks(): void {
  const chunks = queuedChunks.filter(Boolean);
  queuedChunks = [];
  const generation = ++chunkGeneration;
  if (chunks.length === 0) return;
  const section = chunks[0]!.element.closest(".cards");
  drawChunk(chunks[0]!);
  setPendingMark(section, chunks.length - 1);
  if (chunks.length === 1) return;
  // The rest waits until the frame with the first cards has been painted; a newer
  // draw (the next keystroke) makes it unnecessary.
  nextFrame(() =>
    setTimeout(() => {
      if (generation !== chunkGeneration) return;
      for (const chunk of chunks.slice(1)) drawChunk(chunk);
      setPendingMark(section, 0);
    }, 0),
  );
}

export function cardsTemplate(
  state: CatalogUiState,
  toolbar: CatalogToolbarState,
  appliedFilters: CatalogAdvancedFilters,
  actions: CatalogViewActions,
): TemplateResult {
  const children = state.childrenByPlaylistId[currentPlaylistId(state)] ?? [];
  const nodes = filterAndSortCards(state, children, { ...toolbar, advancedFilters: appliedFilters }, getActiveLanguage());
  const chunks: TemplateResult[] = [];
  for (let start = 0; start < nodes.length; start += CARD_CHUNK_SIZE) {
    chunks.push(
      html`${nodes.slice(start, start + CARD_CHUNK_SIZE).map((node) =>
        cardTemplate(node, {
          imageIndex: state.imagePathByFingerprint,
          uploading: state.imageUploadPendingById[node.id] === true,
          card: state.detailsById[node.id],
          onClick: () => actions.openCard(node.id, node.kind),
        }),
      )}`,
    );
  }
  return html`<section class="cards" data-cards-layer aria-label=${translate("aria.cards")}>
    ${chunks.map(
      (template, index) =>
        html`<div class="cards__chunk" ${ref((element) => queueChunk(index, element, template))}></div>`,
    )}
  </section>`;
}

export function catalogSectionTemplate(
  state: CatalogUiState,
  toolbar: CatalogToolbarState,
  appliedFilters: CatalogAdvancedFilters,
  load: CatalogLoadState,
  actions: CatalogViewActions,
): TemplateResult {
  return html`${catalogHeaderTemplate(state, toolbar, actions)}
    <div class="cards-shell">${loadNoticeTemplate(load, actions)} ${cardsTemplate(state, toolbar, appliedFilters, actions)}</div>`;
}
