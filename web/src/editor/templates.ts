import { html, nothing, type TemplateResult } from "lit-html";
import { isSeriesKind } from "../catalog/types";
import { translate } from "../i18n/translate";
import { appState } from "../store";
import { cardEditorDialog, commitCounters, kindOf, modalTitle, saveCardModal } from "./cardModal";
import { backdrop, closeButton, deleteButton } from "./chrome";
import { counterModalTemplate } from "./counter";
import { movieFields, seriesFields } from "./formControls";
import { acceptDiscard, closeDiscardConfirm, dialogTitleEditor, formFieldsOwner } from "./formSession";
import { bindCardCropper, cardCropperTemplate, pictureBlockTemplate } from "./picture";
import { cardModal, confirmDiscard, type CardModalMode } from "./state";
import { focusTitleEditorAfterDraw } from "./titleEditor";

// The card editor's screens: the form of "create" and "edit", the compact form of
// "duplicate", the counter, and the discard question.

const KIND_TITLE_KEYS: Record<string, string> = {
  playlist: "modal.title.newPlaylist",
  ova: "modal.title.newOva",
  spinoff: "modal.title.newSpinOff",
  movie: "modal.title.newMovie",
};

const modalFields = formFieldsOwner(cardEditorDialog, commitCounters);

function modalTitleEditor(value: string, placeholder: string, singleLine: boolean, series: boolean): TemplateResult {
  return dialogTitleEditor(cardEditorDialog, {
    value,
    placeholder,
    singleLine,
    series,
    invalid: cardModal.titleInvalid,
  });
}

function saveBar(labelKey: string): TemplateResult {
  return html`<div class="modal__saveBar" aria-label=${translate("aria.actions")}>
    <button type="button" class="save-btn" data-modal-save @click=${saveCardModal}>${translate(labelKey)}</button>
  </div>`;
}

function formModalTemplate(open: Extract<CardModalMode, { mode: "create" | "edit" }>): TemplateResult {
  const catalog = appState.catalog;
  const kind = kindOf(open);
  const form = open.form;
  const node = open.mode === "edit" ? catalog.nodesById[open.itemId] : undefined;
  const title =
    open.mode === "edit"
      ? (node?.title ?? translate("modal.title.details"))
      : translate(KIND_TITLE_KEYS[kind] ?? "modal.title.newAnime");
  const series = isSeriesKind(kind);
  const fields = series ? seriesFields(modalFields, form) : kind === "movie" ? movieFields(modalFields, form) : null;
  const dialogClass = `modal modal--form${kind === "playlist" ? " modal--playlist" : ""}${kind === "movie" ? " modal--movie" : ""}`;
  return backdrop(
    html`<div class=${dialogClass} role="dialog" aria-modal="true" aria-label=${translate("modal.formAria")}>
      <div class="modal__header">
        <div class="modal__titles">${modalTitleEditor(form.name, title, kind === "playlist", series)}</div>
        <div class="modal__headerActions">
          ${open.mode === "edit" ? deleteButton(open.itemId) : nothing} ${closeButton()}
        </div>
      </div>
      <div class="modal__body${kind === "playlist" ? " is-locked" : ""}">
        <form
          class="modal__form${kind === "playlist" ? " is-single" : ""}"
          autocomplete="off"
          @submit=${(event: Event) => event.preventDefault()}
        >
          <div class="modal__panel modal__panel--left">
            ${pictureBlockTemplate(kind, open.mode === "edit" ? open.itemId : null)} ${fields?.left ?? nothing}
          </div>
          ${fields ? html`<div class="modal__panel modal__panel--right">${fields.right}</div>` : nothing}
        </form>
      </div>
      ${saveBar("button.save")} ${cardCropperTemplate()}
    </div>`,
  );
}

function duplicateModalTemplate(open: Extract<CardModalMode, { mode: "duplicate" }>): TemplateResult {
  const node = appState.catalog.nodesById[open.itemId];
  return backdrop(
    html`<div
      class="modal modal--form modal--playlist"
      role="dialog"
      aria-modal="true"
      aria-label=${translate("modal.formAria")}
    >
      <div class="modal__header">
        <div class="modal__titles">
          <h2 class="modal__title">${translate("modal.title.duplicate")}</h2>
          <p class="modal__subtitle">${translate("modal.subtitle.duplicate")}</p>
          ${modalTitleEditor(open.form.name, node?.title ?? "", false, false)}
        </div>
        <div class="modal__headerActions">${closeButton()}</div>
      </div>
      ${saveBar("button.duplicate")}
    </div>`,
  );
}

export function cardModalTemplate(): TemplateResult | typeof nothing {
  const open = cardModal.state;
  if (!open) return nothing;
  switch (open.mode) {
    case "counter":
      return counterModalTemplate(open);
    case "duplicate":
      return duplicateModalTemplate(open);
    default:
      return formModalTemplate(open);
  }
}

export function discardConfirmTemplate(): TemplateResult | typeof nothing {
  if (!confirmDiscard.isOpen) return nothing;
  return html`<div
    class="confirm-backdrop dialog-veil"
    data-confirm-discard-backdrop
    @mousedown=${(event: MouseEvent) => {
      if (event.target === event.currentTarget) closeDiscardConfirm();
    }}
  >
    <div class="confirm" role="dialog" aria-modal="true" aria-label=${translate("confirmDiscard.dialogAria")}>
      <h3 class="confirm__title">${translate("confirmDiscard.title")}</h3>
      <p class="confirm__text">${translate("confirmDiscard.text")}</p>
      <div class="confirm__actions">
        <button type="button" class="glass-btn" data-confirm-discard-cancel @click=${closeDiscardConfirm}>
          ${translate("button.cancel")}
        </button>
        <button type="button" class="glass-btn is-danger" data-confirm-discard-accept @click=${acceptDiscard}>
          ${translate("button.discard")}
        </button>
      </div>
    </div>
  </div>`;
}

// After each draw: the cropper is bound anew and a title editor that was just made
// editable gets the focus with the caret at its end.
export function afterCardModalDraw(root: ParentNode): void {
  bindCardCropper(root);
  focusTitleEditorAfterDraw(root, "modal", modalTitle);
}
