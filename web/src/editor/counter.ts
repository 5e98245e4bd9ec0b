import { html, type TemplateResult } from "lit-html";
import { nothing } from "lit-html";
import { live } from "lit-html/directives/live.js";
import {
  boundWatchedEpisodeOf,
  clampSeriesCounters,
  readCounterLenient,
  readCounterStrict,
  resolveLifecycle,
  storedWatchedEpisode,
  withCardDefaults,
} from "../catalog/cardRules";
import { persistCatalogSnapshot } from "../catalog/persist";
import type { CardForm } from "../catalog/types";
import { openExternalUrl } from "../cards/externalUrl";
import { translate } from "../i18n/translate";
import { renderCard, renderModalLayer } from "../render";
import { appState } from "../store";
import { openCardEdit } from "./cardModal";
import { backdrop, closeButton, pictureTemplate, shownPicture } from "./chrome";
import { blockSignKeys } from "./formControls";
import { cardModal, setCounterDraft, type CardModalMode } from "./state";

// The card editor's counter mode: the watched episode of a series moved by steps, by
// a typed value, by Reset and by Mark as finished. Each change is saved at once.

const catalog = () => appState.catalog;

function counterMode(): Extract<CardModalMode, { mode: "counter" }> | null {
  const open = cardModal.state;
  return open?.mode === "counter" ? open : null;
}

function storeCounterCard(id: string, card: CardForm, counter: number): void {
  const open = counterMode();
  catalog().detailsById[id] = clampSeriesCounters(card);
  if (open) open.counter = counter;
  setCounterDraft(null);
  renderCard(id);
  renderModalLayer();
  void persistCatalogSnapshot();
}

function applyCounter(wanted: number): void {
  const open = counterMode();
  if (!open) return;
  const card = withCardDefaults(catalog().detailsById[open.itemId]);
  open.counter = storedWatchedEpisode(card);
  const next = boundWatchedEpisodeOf(card, wanted);
  if (next === open.counter) {
    setCounterDraft(null);
    renderModalLayer();
    return;
  }
  storeCounterCard(open.itemId, { ...card, lastView: String(next) }, next);
}

function stepCounter(step: number): void {
  const open = counterMode();
  if (!open) return;
  const card = catalog().detailsById[open.itemId];
  applyCounter(storedWatchedEpisode(card) + step);
}

function onCounterInput(event: Event): void {
  const open = counterMode();
  if (!open) return;
  const input = event.target as HTMLInputElement;
  let digits = input.value.replace(/\D+/g, "");
  if (digits !== "")
    digits = String(boundWatchedEpisodeOf(catalog().detailsById[open.itemId], Number.parseInt(digits, 10)));
  if (digits !== input.value) input.value = digits;
  setCounterDraft(digits);
}

function onCounterCommit(event: Event): void {
  const open = counterMode();
  if (!open) return;
  const text = (event.target as HTMLInputElement).value.trim();
  setCounterDraft(null);
  if (!/^\d+$/.test(text)) {
    renderModalLayer();
    return;
  }
  applyCounter(Number.parseInt(text, 10));
}

function onCounterKeyDown(event: KeyboardEvent): void {
  blockSignKeys(event);
  const input = event.target as HTMLInputElement;
  if (event.key === "Enter") {
    event.preventDefault();
    input.blur();
  } else if (event.key === "Escape") {
    setCounterDraft(null);
    input.value = String(counterMode()?.counter ?? 0);
  }
}

function resetCounter(): void {
  const open = counterMode();
  if (!open) return;
  // Starting a series over: a finished series is being watched again (also when it
  // already was, where a toggle would have cleared the flag), any other one is paused.
  let card = { ...withCardDefaults(catalog().detailsById[open.itemId]), lastView: "0" };
  if (resolveLifecycle(card) === "finished") card = { ...card, finished: false, watching: true, pending: false };
  else card = { ...card, lifecycleState: "paused", finished: false, watching: false, pending: false };
  storeCounterCard(open.itemId, card, 0);
}

function markFinished(): void {
  const open = counterMode();
  if (!open) return;
  const card = withCardDefaults(catalog().detailsById[open.itemId]);
  const max = readCounterLenient(card.maxCaps) ?? 0;
  if (max <= 0 || storedWatchedEpisode(card) !== max) return;
  storeCounterCard(
    open.itemId,
    {
      ...card,
      lastView: String(max),
      currentCap: String(max),
      lifecycleState: "finished",
      finished: true,
      watching: false,
      pending: false,
    },
    max,
  );
}

export function counterModalTemplate(open: Extract<CardModalMode, { mode: "counter" }>): TemplateResult {
  const node = catalog().nodesById[open.itemId];
  const card = withCardDefaults(catalog().detailsById[open.itemId]);
  const kind = node?.kind ?? "anime";
  const max = readCounterStrict(card.maxCaps);
  const released = readCounterStrict(card.currentCap);
  const bounds = [max, released].filter((value): value is number => value !== null);
  const atTop = bounds.length > 0 && open.counter >= Math.min(...bounds);
  const canFinish = max !== null && max > 0 && open.counter === max && !card.finished;
  const source = card.source.trim();
  return backdrop(
    html`<div class="modal modal--counter" role="dialog" aria-modal="true" aria-label=${translate("modal.counterAria")}>
      <div class="modal__header">
        <div class="modal__titles">
          <h2 class="modal__title modal__title--anime" title=${node?.title ?? ""}>${node?.title ?? ""}</h2>
        </div>
        <div class="modal__headerActions">
          <button
            type="button"
            class="modal__counterHeaderBtn"
            data-modal-open-source=${open.itemId}
            ?disabled=${source === ""}
            @click=${() => void openExternalUrl(source)}
          >
            ${translate("button.view")}
          </button>
          <button
            type="button"
            class="modal__counterHeaderBtn"
            data-modal-open-edit
            @click=${() => openCardEdit(open.itemId)}
          >
            ${translate("button.edit")}
          </button>
          ${closeButton()}
        </div>
      </div>
      <div class="modal__counterBody">
        <div class="modal__counterImageFrame">
          ${pictureTemplate("modal__image", kind, shownPicture(kind, null, open.itemId))}
        </div>
        <div class="modal__counterControl">
          <button
            type="button"
            class="modal__counterBtn"
            data-counter-dec
            aria-label=${translate("modal.counterDecreaseAria")}
            ?disabled=${open.counter <= 0}
            @click=${() => stepCounter(-1)}
          >
            -
          </button>
          <input
            class="modal__counterValue"
            data-counter-input
            type="text"
            inputmode="numeric"
            autocomplete="off"
            enterkeyhint="done"
            aria-label=${translate("field.currentCap")}
            .value=${live(cardModal.counterInputDraft ?? String(open.counter))}
            @input=${onCounterInput}
            @keydown=${onCounterKeyDown}
            @change=${onCounterCommit}
          />
          <button
            type="button"
            class="modal__counterBtn"
            data-counter-inc
            data-autofocus
            aria-label=${translate("modal.counterIncreaseAria")}
            ?disabled=${atTop}
            @click=${() => stepCounter(1)}
          >
            +
          </button>
        </div>
        <div class="modal__counterActions" aria-label=${translate("aria.actions")}>
          <button type="button" class="glass-btn" data-counter-reset @click=${resetCounter}>
            ${translate("button.reset")}
          </button>
          ${
            canFinish
              ? html`<button type="button" class="glass-btn is-primary" data-counter-finish @click=${markFinished}>
                  ${translate("button.markFinished")}
                </button>`
              : nothing
          }
        </div>
      </div>
    </div>`,
  );
}
