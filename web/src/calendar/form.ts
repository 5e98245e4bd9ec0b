import { refuseCatalogEdit } from "../catalog/readOnly";
import { html, nothing, type TemplateResult } from "lit-html";
import { attachPendingImage, schedulePersist } from "../catalog/persist";
import { appendNode, currentPlaylistId, putCard, updateNode } from "../catalog/state";
import { isSeriesKind, type CardForm } from "../catalog/types";
import {
  CARD_FORM_DEFAULTS,
  cardFormOfNode,
  clampSeriesCounters,
  isFormDirty,
  mergeStoredProgress,
  storableImageDataUrl,
} from "../catalog/cardRules";
import {
  backdrop,
  closeButton,
  deleteButton,
  keepFocusBesideRemove,
  pictureTemplate,
  shownPicture,
  type DialogChrome,
} from "../editor/chrome";
import { seriesFields } from "../editor/formControls";
import { checkWholePicture } from "../editor/pictureHeader";
import { MAX_PICTURE_FILE_BYTES, pictureRefusalText } from "../editor/pictureRefusal";
import {
  beginEditing,
  canonicalGenres,
  commitFormCounters,
  dialogTitleEditor,
  finishEditing,
  formFieldsOwner,
  registerEditorDialog,
  requestClose,
  titleReady,
  type EditorDialog,
} from "../editor/formSession";
import { focusTitleEditorAfterDraw, type TitleEditorState } from "../editor/titleEditor";
import { translate } from "../i18n/translate";
import { defaultImageForKind } from "../images";
import { renderDialogLayers } from "../render";
import { appState } from "../store";
import { newNodeId } from "../tree/moves";
import { isValidDayText, weekdayCodeOfText } from "./days";
import {
  calendarForm,
  clearCalendarForm,
  setCalendarPicture,
  setCalendarTitleInvalid,
  startCalendarForm,
  takeIntoCalendarForm,
  type CalendarFormMode,
  type PendingPicture,
} from "./state";

// The calendar form: a series-only card editor in its own layer. It creates a series
// that airs on the chosen day in the current playlist, or edits an existing one.
// A picked picture is not cropped here: it waits as a pending picture and is stored
// once the series is saved.

const catalog = () => appState.catalog;

let pictureToken = 0;
const formTitle: TitleEditorState = { editing: false, focusOnDraw: false };

function releasePending(): void {
  const pending = calendarForm.pending;
  if (pending && !pending.upload) URL.revokeObjectURL(pending.preview);
  setCalendarPicture({ pending: null });
}

export function isCalendarFormOpen(): boolean {
  return calendarForm.state !== null;
}

export function closeCalendarForm(): void {
  if (calendarForm.state === null) return;
  releasePending();
  clearCalendarForm();
  finishEditing(calendarDialog);
}

const calendarDialog: EditorDialog = {
  name: "calendar_form",
  title: formTitle,
  rerender: renderDialogLayers,
  isOpen: isCalendarFormOpen,
  formHolder: () => calendarForm.state,
  touchedFields: () => calendarForm.touchedFields,
  editedId: () => (calendarForm.state?.mode === "edit" ? calendarForm.state.itemId : null),
  takeStored: takeIntoCalendarForm,
  isDirty: () => {
    const open = calendarForm.state;
    return open !== null && calendarForm.initialForm !== null && isFormDirty(open.form, calendarForm.initialForm);
  },
  setTitleInvalid: (invalid) => {
    setCalendarTitleInvalid(invalid);
  },
  save: () => saveCalendarForm(),
  close: closeCalendarForm,
};
registerEditorDialog(calendarDialog);

function openWith(next: CalendarFormMode): void {
  next.form = canonicalGenres(next.form);
  releasePending();
  startCalendarForm(next);
  formTitle.editing = next.mode === "create";
  formTitle.focusOnDraw = formTitle.editing;
  beginEditing(calendarDialog);
}

export function openCalendarFormCreate(iso: string): void {
  if (refuseCatalogEdit()) return;
  const day = isValidDayText(iso) ? weekdayCodeOfText(iso) : null;
  openWith({ mode: "create", form: clampSeriesCounters({ ...CARD_FORM_DEFAULTS, airingDays: day ?? "" }) });
}

export function openCalendarFormEdit(id: string): void {
  if (refuseCatalogEdit()) return;
  const node = catalog().nodesById[id];
  if (!node || !isSeriesKind(node.kind)) return;
  openWith({ mode: "edit", itemId: id, form: clampSeriesCounters(cardFormOfNode(catalog(), id)) });
}

export function requestCloseCalendarForm(): void {
  requestClose(calendarDialog);
}

export function closeCalendarFormForDeletedNode(id: string): void {
  const open = calendarForm.state;
  if (open?.mode === "edit" && open.itemId === id) closeCalendarForm();
}

// ---- Picture ---------------------------------------------------------------------

// A chosen file is the pending picture at once, so that a save made straight after
// takes it; a file that turns out to hold no whole picture (a text file named .png,
// a JPEG cut short) is then dropped with the editor's message, and is never stored.
function onImageChosen(event: Event): void {
  const input = event.target as HTMLInputElement;
  const file = input.files?.[0];
  const open = calendarForm.state;
  if (!file || !open) return;
  // A file larger than the back end takes is refused before it is read, and the
  // form keeps the picture it had.
  if (file.size > MAX_PICTURE_FILE_BYTES) {
    input.value = "";
    setCalendarPicture({ pictureRefusal: "tooLarge" });
    renderDialogLayers();
    return;
  }
  releasePending();
  pictureToken += 1;
  const pending: PendingPicture = {
    token: pictureToken,
    file,
    preview: URL.createObjectURL(file),
    settled: false,
    storedSource: null,
    upload: null,
  };
  setCalendarPicture({ pending, isImageUploading: true, pictureRefusal: null });
  open.form = { ...open.form, imageDataUrl: pending.preview };
  renderDialogLayers();
  void checkWholePicture(file).then((checked) => {
    const still = calendarForm.state;
    if (typeof checked !== "string" || !still || calendarForm.pending !== pending) return;
    releasePending();
    input.value = "";
    still.form = { ...still.form, imageDataUrl: null };
    setCalendarPicture({ isImageUploading: false, pictureRefusal: checked });
    renderDialogLayers();
  });
}

function removeImage(event: Event): void {
  const open = calendarForm.state;
  if (!open) return;
  const button = event.currentTarget as HTMLButtonElement;
  releasePending();
  setCalendarPicture({ isImageUploading: false, pictureRefusal: null });
  const input = button
    .closest(".modal__imageBlock")
    ?.querySelector<HTMLInputElement>("[data-calendar-form-image-input]");
  if (input) input.value = "";
  open.form = { ...open.form, imageDataUrl: null };
  renderDialogLayers();
  keepFocusBesideRemove(button, "[data-calendar-form-image-upload]");
}

// ---- Save --------------------------------------------------------------------------

export function saveCalendarForm(): void {
  const open = calendarForm.state;
  if (!open || !titleReady(calendarDialog, open.form.name)) return;
  const state = catalog();
  const base =
    open.mode === "create"
      ? clampSeriesCounters(open.form)
      : mergeStoredProgress(open.form, state.detailsById[open.itemId], calendarForm.touchedFields);
  const pending = calendarForm.pending;
  const stored: CardForm = { ...base, imageDataUrl: pending ? null : storableImageDataUrl(base.imageDataUrl) };
  const picture = (stored.imageDataUrl ?? "").trim();
  let savedId: string;
  if (open.mode === "create") {
    savedId = newNodeId("item");
    appendNode(
      state,
      { id: savedId, kind: "anime", title: stored.name.trim(), imageSrc: picture || defaultImageForKind("anime") },
      currentPlaylistId(state),
      stored,
    );
  } else {
    savedId = open.itemId;
    const node = state.nodesById[savedId];
    putCard(state, savedId, stored);
    if (node && isSeriesKind(node.kind))
      updateNode(state, savedId, { title: stored.name.trim(), ...(picture ? { imageSrc: picture } : {}) });
  }
  // The pending picture now belongs to the saved node; closing must not release it.
  setCalendarPicture({ pending: null });
  closeCalendarForm();
  void schedulePersist();
  if (pending) attachPendingImage(savedId, pending);
}

// ---- Templates ---------------------------------------------------------------------

const calendarFields = formFieldsOwner(calendarDialog, () => commitFormCounters(calendarDialog), {
  field: "data-calendar-form-field",
  primaryState: "data-calendar-form-primary-state",
  secondaryState: "data-calendar-form-secondary-state",
  airday: "data-calendar-form-airday",
});

const calendarChrome: DialogChrome = { requestClose: requestCloseCalendarForm, prefix: "data-calendar-form" };

function pictureBlock(form: CardForm, nodeId: string | null): TemplateResult {
  const picture = shownPicture("anime", form, nodeId);
  return html`<div class="modal__imageBlock">
    <div class="modal__imageFrame">${pictureTemplate("modal__image", "anime", picture)}</div>
    <input
      class="file-input"
      type="file"
      accept="image/*"
      data-calendar-form-image-input
      tabindex="-1"
      @change=${onImageChosen}
    />
    <div class="modal__imageActions">
      <button
        type="button"
        class="glass-btn"
        data-calendar-form-image-upload
        @click=${(event: MouseEvent) =>
          (event.currentTarget as HTMLElement)
            .closest(".modal__imageBlock")
            ?.querySelector<HTMLInputElement>("[data-calendar-form-image-input]")
            ?.click()}
      >
        ${translate("button.upload")}
      </button>
      <button
        type="button"
        class="glass-btn is-danger"
        data-calendar-form-image-remove
        ?disabled=${!form.imageDataUrl}
        @click=${removeImage}
      >
        ${translate("button.remove")}
      </button>
    </div>
    ${
      calendarForm.pictureRefusal
        ? html`<p class="modal__imageError" role="alert" data-calendar-form-image-error>
            ${pictureRefusalText(calendarForm.pictureRefusal)}
          </p>`
        : nothing
    }
  </div>`;
}

export function calendarFormTemplate(): TemplateResult | typeof nothing {
  const open = calendarForm.state;
  if (!open) return nothing;
  const node = open.mode === "edit" ? catalog().nodesById[open.itemId] : undefined;
  if (open.mode === "edit" && (!node || !isSeriesKind(node.kind))) return nothing;
  const form = open.form;
  const title =
    open.mode === "edit" ? node?.title || translate("modal.title.details") : translate("modal.title.newAnime");
  const fields = seriesFields(calendarFields, form);
  return backdrop(
    html`<div
      class="modal modal--form"
      data-calendar-form="calendar_form"
      role="dialog"
      aria-modal="true"
      aria-label=${translate("modal.formAria")}
    >
      <div class="modal__header">
        <div class="modal__titles">
          ${dialogTitleEditor(calendarDialog, {
            value: form.name,
            placeholder: title,
            singleLine: false,
            series: true,
            invalid: calendarForm.titleInvalid,
          })}
        </div>
        <div class="modal__headerActions">
          ${open.mode === "edit" ? deleteButton(open.itemId, calendarChrome) : nothing} ${closeButton(calendarChrome)}
        </div>
      </div>
      <div class="modal__body">
        <form class="modal__form" autocomplete="off" @submit=${(event: Event) => event.preventDefault()}>
          <div class="modal__panel modal__panel--left">
            ${pictureBlock(form, open.mode === "edit" ? open.itemId : null)} ${fields.left}
          </div>
          <div class="modal__panel modal__panel--right">${fields.right}</div>
        </form>
      </div>
      <div class="modal__saveBar" aria-label=${translate("aria.actions")}>
        <button type="button" class="save-btn" data-calendar-form-save @click=${saveCalendarForm}>
          ${translate("button.save")}
        </button>
      </div>
    </div>`,
    calendarChrome,
  );
}

// After each draw: a title editor that was just made editable takes the focus.
export function afterCalendarFormDraw(root: ParentNode): void {
  if (calendarForm.state) focusTitleEditorAfterDraw(root, "calendar_form", formTitle);
}
