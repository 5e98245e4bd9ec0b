import { html, nothing, type TemplateResult } from "lit-html";
import { readCounterStrict, readDetailNumber, resolveDisplayState, resolveLifecycle } from "../catalog/cardRules";
import { isSeriesKind, type CardForm, type CatalogNode } from "../catalog/types";
import { translate } from "../i18n/translate";
import { defaultImageForKind, resolveImageSource } from "../images";
import { truncateText } from "../text";

const STATE_LABEL_KEYS: Record<string, string> = {
  watching: "catalog.status.watching",
  pending: "catalog.status.pending",
  completed: "catalog.status.completed",
  live: "catalog.status.live",
  finished: "catalog.status.finished",
  paused: "catalog.status.paused",
};

export interface CardChip {
  modifier: string;
  label: string;
}

export function cardStateChip(card: CardForm | undefined): CardChip {
  const lifecycle = resolveLifecycle(card);
  const display = resolveDisplayState(card);
  const modifier = lifecycle === "finished" ? display : lifecycle;
  return { modifier: `card__state--${modifier}`, label: translate(STATE_LABEL_KEYS[display]!) };
}

// The episode badge: the last viewed episode, capped by the episode count when there is one.
export function cardBadgeText(card: CardForm | undefined): string {
  const max = readCounterStrict(card?.maxCaps);
  let shown = readDetailNumber(card?.lastView);
  if (max !== null) shown = Math.min(shown, max);
  return max === null || max <= 0 ? String(shown) : `${shown}/${max}`;
}

export interface CardContext {
  imageIndex: Readonly<Record<string, string>>;
  uploading: boolean;
  card: CardForm | undefined;
  onClick: (event: MouseEvent) => void;
}

// Everything a card shows, as plain values: the grid compares these to know whether
// a card it keeps on the page must be drawn again.
export interface CardView {
  id: string;
  kind: string;
  title: string;
  shortTitle: string;
  uploading: boolean;
  src: string;
  isDefault: boolean;
  fallback: string;
  filePath: string;
  chip: CardChip | null;
  badge: string | null;
}

export function cardView(node: CatalogNode, context: Omit<CardContext, "onClick">): CardView {
  const fallback = defaultImageForKind(node.kind);
  const image = resolveImageSource(node.imageSrc, fallback, context.imageIndex);
  const series = isSeriesKind(node.kind);
  return {
    id: node.id,
    kind: node.kind,
    title: node.title,
    shortTitle: truncateText(node.title, 22),
    uploading: context.uploading,
    src: image.src,
    isDefault: image.src === fallback,
    fallback,
    filePath: image.filePath,
    chip: series ? cardStateChip(context.card) : null,
    badge: series ? cardBadgeText(context.card) : null,
  };
}

export function sameCardView(a: CardView, b: CardView): boolean {
  return (
    a.id === b.id &&
    a.kind === b.kind &&
    a.title === b.title &&
    a.shortTitle === b.shortTitle &&
    a.uploading === b.uploading &&
    a.src === b.src &&
    a.isDefault === b.isDefault &&
    a.fallback === b.fallback &&
    a.filePath === b.filePath &&
    a.chip?.modifier === b.chip?.modifier &&
    a.chip?.label === b.chip?.label &&
    a.badge === b.badge
  );
}

export function cardTemplate(node: CatalogNode, context: CardContext): TemplateResult {
  return cardViewTemplate(cardView(node, context), context.onClick);
}

export function cardViewTemplate(view: CardView, onClick: (event: MouseEvent) => void): TemplateResult {
  const { chip, badge } = view;
  return html`<button
    class="card${view.uploading ? " is-image-loading" : ""}"
    type="button"
    data-item-id=${view.id}
    data-kind=${view.kind}
    data-drop-playlist-id=${view.kind === "playlist" ? view.id : nothing}
    aria-keyshortcuts="M"
    @click=${onClick}
  >
    <img
      class="card__image"
      draggable="false"
      src=${view.src}
      alt=""
      data-kind=${view.kind}
      data-default-image=${view.isDefault ? "1" : "0"}
      data-fallback-src=${view.fallback}
      data-image-path=${view.filePath !== "" ? view.filePath : nothing}
      loading="lazy"
      decoding="async"
      fetchpriority="low"
    />
    ${
      view.uploading
        ? html`<span class="card__imageLoading" aria-live="polite"
            ><span class="card__imageLoadingSpinner" aria-hidden="true"></span
          ></span>`
        : nothing
    }
    <span class="card__title" title=${view.title}>${view.shortTitle}</span>
    ${chip ? html`<span class="card__state ${chip.modifier}" title=${chip.label}>${chip.label}</span>` : nothing}
    ${badge !== null ? html`<span class="card__badge card__badge--with-state" title=${badge}>${badge}</span>` : nothing}
  </button>`;
}
