import { html, type TemplateResult } from "lit-html";
import { nothing } from "lit-html";
import { live } from "lit-html/directives/live.js";
import {
  applyCounterStep,
  boundWatchedEpisodeOf,
  clampSeriesCounters,
  readCounterLenient,
  readCounterStrict,
  storedWatchedEpisode,
  withCardDefaults,
  type CounterStep,
} from "../catalog/cardRules";
import { stepSeriesCounter } from "../catalog/progress";
import { putCard } from "../catalog/state";
import { persistCatalogSnapshot } from "../catalog/persist";
import type { CardForm } from "../catalog/types";
import { isRefusedSource, openExternalUrl } from "../cards/externalUrl";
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

function showCounter(id: string, counter: number): void {
  const open = counterMode();
  if (open) open.counter = counter;
  setCounterDraft(null);
  renderCard(id);
  renderModalLayer();
  void persistCatalogSnapshot();
}

// A typed value (or Mark as finished) sets the card's values.
function storeCounterCard(id: string, card: CardForm, counter: number): void {
  putCard(catalog(), id, clampSeriesCounters(card));
  showCounter(id, counter);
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

// + and - (and Reset) are sent as steps: the back end runs them on the row as it
// is stored when the save arrives (catalog/progress.ts).
function takeStep(step: CounterStep): void {
  const open = counterMode();
  if (!open) return;
  const card = withCardDefaults(catalog().detailsById[open.itemId]);
  open.counter = storedWatchedEpisode(card);
  if (step !== "restart" && storedWatchedEpisode(applyCounterStep(card, step)) === open.counter) {
    setCounterDraft(null);
    renderModalLayer();
    return;
  }
  const next = stepSeriesCounter(catalog(), open.itemId, step);
  if (next) showCounter(open.itemId, storedWatchedEpisode(next));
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
    // Enter applies the value as leaving the field would, and the focus stays in
    // the field rather than dropping to the page's body.
    event.preventDefault();
    onCounterCommit(event);
  } else if (event.key === "Escape") {
    setCounterDraft(null);
    input.value = String(counterMode()?.counter ?? 0);
  }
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
  const refused = isRefusedSource(source);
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
            ?disabled=${source === "" || refused}
            aria-describedby=${refused ? "counter-source-refused" : nothing}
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
      ${
        refused
          ? html`<p class="sourceRefused" id="counter-source-refused" data-source-refused>
              ${translate("source.notAddress")}
            </p>`
          : nothing
      }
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
            @click=${() => takeStep("watched-1")}
          >
            -
          </button>
          <input
            class="modal__counterValue"
            data-counter-input
            data-focus-fallback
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
            @click=${() => takeStep("watched+1")}
          >
            +
          </button>
        </div>
        <div class="modal__counterActions" aria-label=${translate("aria.actions")}>
          <button type="button" class="glass-btn" data-counter-reset @click=${() => takeStep("restart")}>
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
