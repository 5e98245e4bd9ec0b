import { isSeriesKind, type CardForm } from "../catalog/types";
import { parseGenreTokens } from "../catalog/genres";
import { currentPlaylistId } from "../catalog/state";
import { schedulePersist } from "../catalog/persist";
import {
  applyPrimaryState,
  cardFormOfNode,
  clampSeriesCounters,
  isFormDirty,
  isPrimaryState,
  isSecondaryState,
  mergeStoredProgress,
  newCardForm,
  normalizeFormForKind,
  storableImageDataUrl,
  storedWatchedEpisode,
  toggleAiringDay,
  toggleSecondaryState,
  type DayCode,
} from "../cards/rules";
import { getActiveLanguage, translate } from "../i18n/translate";
import { defaultImageForKind } from "../images";
import { renderCard, renderCardsLayer, renderModalLayer, requestRender } from "../render";
import { appState } from "../store";
import { collapseWhitespace } from "../text";
import { appendNode, newNodeId } from "../tree/moves";
import { closeContextMenu } from "../tree/contextMenu";
import { closeDeleteConfirm } from "../tree/edits";
import { cardModal, closedCropper, confirmDiscard, dialogHooks, updateModalFlag, type CardModalMode } from "./state";
import type { TitleEditorState } from "./titleEditor";

// The card editor's state changes: the four openings, closing with the discard
// question, field writes and the save. Forms are copies; the working copy changes
// only on save, and every save sends the whole catalog.

export type FormMode = Exclude<CardModalMode, { mode: "counter" }>;

export const modalTitle: TitleEditorState = { editing: false, focusOnDraw: false };

const catalog = () => appState.catalog;

export function formMode(): FormMode | null {
  const open = cardModal.state;
  return open && open.mode !== "counter" ? open : null;
}

export function kindOf(open: CardModalMode): string {
  return open.mode === "create" ? open.kind : (catalog().nodesById[open.itemId]?.kind ?? "");
}

// Stored genre texts are shown in canonical form from the start, in the form and in
// its starting copy alike, so opening and closing a card asks nothing.
function canonicalGenres(form: CardForm): CardForm {
  return { ...form, genders: parseGenreTokens(form.genders, getActiveLanguage()).join(", ") };
}

// Parts of the editor that hold something beyond its state record (the chosen
// picture file) let it go when the editor resets.
const resetListeners: Array<() => void> = [];

export function onEditorReset(listener: () => void): void {
  resetListeners.push(listener);
}

function resetEditor(): void {
  for (const listener of resetListeners) listener();
  cardModal.touchedFields = new Set();
  cardModal.cropper = closedCropper();
  cardModal.counterInputDraft = null;
  cardModal.isImageUploading = false;
  cardModal.titleInvalid = false;
  cardModal.pictureRemoved = false;
  cardModal.pictureError = null;
  modalTitle.editing = false;
  modalTitle.focusOnDraw = false;
}

function openWith(next: CardModalMode): void {
  resetEditor();
  if (next.mode !== "counter") next.form = canonicalGenres(next.form);
  cardModal.state = next;
  cardModal.initialForm = next.mode === "counter" ? null : { ...next.form };
  confirmDiscard.isOpen = false;
  confirmDiscard.target = null;
  dialogHooks.closeCalendarForm();
  closeContextMenu();
  closeDeleteConfirm();
  updateModalFlag();
  if (next.mode === "create") {
    modalTitle.editing = true;
    modalTitle.focusOnDraw = true;
  }
  renderModalLayer();
}

export function openCardCreate(kind: string): void {
  if (!["playlist", "anime", "ova", "spinoff", "movie"].includes(kind)) return;
  openWith({ mode: "create", kind, form: newCardForm(kind) });
}

export function openCardEdit(id: string): void {
  const node = catalog().nodesById[id];
  if (!node) return;
  openWith({ mode: "edit", itemId: id, form: normalizeFormForKind(node.kind, cardFormOfNode(catalog(), id)) });
}

export function openCardDuplicate(id: string): void {
  const node = catalog().nodesById[id];
  if (!node || node.kind === "playlist") return;
  const form = normalizeFormForKind(node.kind, cardFormOfNode(catalog(), id));
  const base = form.name.trim() || node.title;
  openWith({ mode: "duplicate", itemId: id, form: { ...form, name: `${base} ${translate("modal.duplicateSuffix")}` } });
}

export function openCardCounter(id: string): void {
  const node = catalog().nodesById[id];
  if (!node || !isSeriesKind(node.kind)) return;
  openWith({ mode: "counter", itemId: id, counter: storedWatchedEpisode(catalog().detailsById[id]) });
}

export function isCardModalDirty(): boolean {
  const open = formMode();
  if (open === null || cardModal.initialForm === null) return false;
  return cardModal.pictureRemoved || isFormDirty(open.form, cardModal.initialForm);
}

export function closeCardModal(): void {
  cardModal.state = null;
  cardModal.initialForm = null;
  resetEditor();
  if (confirmDiscard.target === "modal") {
    confirmDiscard.isOpen = false;
    confirmDiscard.target = null;
  }
  updateModalFlag();
  renderModalLayer();
}

export function requestCloseCardModal(): void {
  if (isCardModalDirty()) {
    confirmDiscard.isOpen = true;
    confirmDiscard.target = "modal";
    updateModalFlag();
    renderModalLayer();
    return;
  }
  closeCardModal();
}

export function closeDiscardConfirm(): void {
  confirmDiscard.isOpen = false;
  confirmDiscard.target = null;
  updateModalFlag();
  renderModalLayer();
}

export function acceptDiscard(): void {
  const target = confirmDiscard.target;
  closeDiscardConfirm();
  if (target === "modal") closeCardModal();
  else if (target === "calendar_form") dialogHooks.closeCalendarForm();
}

export function closeEditorForDeletedNode(id: string): void {
  const open = cardModal.state;
  if (open && open.mode === "edit" && open.itemId === id) closeCardModal();
}

// ---- Field writes -------------------------------------------------------------

export function setForm(form: CardForm): void {
  const open = formMode();
  if (open) open.form = form;
}

export function writeField(field: keyof CardForm, value: string): void {
  const open = formMode();
  if (!open) return;
  open.form = { ...open.form, [field]: value };
  cardModal.touchedFields.add(field);
}

// The counters are bounded by each other when a counter field is left (or Enter is
// pressed), never on every keystroke: a total typed digit by digit passes through
// small values that must not cut the other counters down.
export function commitCounters(): void {
  const open = formMode();
  if (!open || !isSeriesKind(kindOf(open))) return;
  open.form = clampSeriesCounters(open.form);
  renderModalLayer();
}

// A state pill changes the lifecycle and the flags together; all four count as touched.
function applyStatePill(change: (form: CardForm) => CardForm): void {
  const open = formMode();
  if (!open) return;
  open.form = clampSeriesCounters(change(open.form));
  for (const field of ["lifecycleState", "finished", "watching", "pending"]) cardModal.touchedFields.add(field);
  renderModalLayer();
}

export function setPrimary(state: string): void {
  if (isPrimaryState(state)) applyStatePill((form) => applyPrimaryState(form, state));
}

export function toggleSecondary(state: string): void {
  if (isSecondaryState(state)) applyStatePill((form) => toggleSecondaryState(form, state));
}

export function toggleDay(day: DayCode): void {
  const open = formMode();
  if (!open) return;
  open.form = { ...open.form, airingDays: toggleAiringDay(open.form.airingDays, day) };
  renderModalLayer();
}

// ---- Save ---------------------------------------------------------------------

function storedForm(open: FormMode, kind: string): CardForm {
  let form: CardForm;
  if (open.mode === "edit" && isSeriesKind(kind)) {
    form = mergeStoredProgress(open.form, catalog().detailsById[open.itemId], cardModal.touchedFields);
  } else {
    form = normalizeFormForKind(kind, open.form);
  }
  return { ...form, imageDataUrl: storableImageDataUrl(form.imageDataUrl) };
}

// A picture given to a node by a save: the card shows its spinner until the save
// that stores the picture has settled.
function markPictureUpload(id: string, picture: string, saved: Promise<unknown>): void {
  if (!picture.toLowerCase().startsWith("data:image/")) return;
  const pending = catalog().imageUploadPendingById;
  pending[id] = true;
  void saved.finally(() => {
    if (!pending[id]) return;
    delete pending[id];
    renderCard(id);
  });
}

function nodeTitle(kind: string, name: string): string {
  return kind === "playlist" ? collapseWhitespace(name) : name.trim();
}

export function saveCardModal(): void {
  const open = formMode();
  if (!open) return;
  if (open.form.name.trim() === "") {
    cardModal.titleInvalid = true;
    modalTitle.focusOnDraw = true;
    modalTitle.editing = true;
    renderModalLayer();
    return;
  }
  cardModal.titleInvalid = false;
  const state = catalog();
  if (open.mode === "create") {
    const form = storedForm(open, open.kind);
    const id = newNodeId("item");
    const picture = (form.imageDataUrl ?? "").trim();
    appendNode(
      state,
      {
        id,
        kind: open.kind,
        title: nodeTitle(open.kind, form.name),
        imageSrc: picture || defaultImageForKind(open.kind),
      },
      currentPlaylistId(state),
      form,
    );
    closeCardModal();
    markPictureUpload(id, picture, schedulePersist());
    renderCardsLayer();
    return;
  }
  const node = state.nodesById[open.itemId];
  if (open.mode === "duplicate") {
    if (!node || node.kind === "playlist") return;
    const form = storedForm(open, node.kind);
    const id = newNodeId("item");
    const picture = (form.imageDataUrl ?? "").trim();
    const parent = state.parentById[open.itemId] ?? currentPlaylistId(state);
    appendNode(
      state,
      { id, kind: node.kind, title: form.name.trim(), imageSrc: picture || node.imageSrc },
      parent,
      form,
    );
    closeCardModal();
    renderCardsLayer();
    void schedulePersist();
    return;
  }
  if (!node) {
    closeCardModal();
    return;
  }
  let form = normalizeFormForKind(node.kind, storedForm(open, node.kind));
  const picture = (form.imageDataUrl ?? "").trim();
  // Remove on a card with a stored picture takes the picture away at this save; a
  // picture chosen afterwards wins over the removal.
  const removeStored = cardModal.pictureRemoved && picture === "";
  if (removeStored) form = { ...form, imgUrl: "" };
  state.detailsById[node.id] = form;
  node.title = nodeTitle(node.kind, form.name);
  if (picture) node.imageSrc = picture;
  else if (removeStored) node.imageSrc = "";
  closeCardModal();
  markPictureUpload(node.id, picture, schedulePersist());
  if (node.kind === "playlist") requestRender();
  else renderCard(node.id);
}
