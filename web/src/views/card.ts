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

export function cardTemplate(node: CatalogNode, context: CardContext): TemplateResult {
  const fallback = defaultImageForKind(node.kind);
  const image = resolveImageSource(node.imageSrc, fallback, context.imageIndex);
  const isDefault = image.src === fallback;
  const series = isSeriesKind(node.kind);
  const chip = series ? cardStateChip(context.card) : null;
  const badge = series ? cardBadgeText(context.card) : null;
  return html`<button
    class="card${context.uploading ? " is-image-loading" : ""}"
    type="button"
    data-item-id=${node.id}
    data-kind=${node.kind}
    data-drop-playlist-id=${node.kind === "playlist" ? node.id : nothing}
    @click=${context.onClick}
  >
    <img
      class="card__image"
      draggable="false"
      src=${image.src}
      alt=""
      data-kind=${node.kind}
      data-default-image=${isDefault ? "1" : "0"}
      data-fallback-src=${fallback}
      data-image-path=${image.filePath !== "" ? image.filePath : nothing}
      loading="lazy"
      decoding="async"
      fetchpriority="low"
    />
    ${context.uploading
      ? html`<span class="card__imageLoading" aria-live="polite"><span class="card__imageLoadingSpinner" aria-hidden="true"></span></span>`
      : nothing}
    <span class="card__title" title=${node.title}>${truncateText(node.title, 22)}</span>
    ${chip ? html`<span class="card__state ${chip.modifier}" title=${chip.label}>${chip.label}</span>` : nothing}
    ${badge !== null ? html`<span class="card__badge card__badge--with-state" title=${badge}>${badge}</span>` : nothing}
  </button>`;
}
