import { refuseCatalogEdit } from "../catalog/readOnly";
import { isSeriesKind, type CardForm } from "../catalog/types";
import { appendNode, currentPlaylistId, putCard, updateNode } from "../catalog/state";
import { schedulePersist } from "../catalog/persist";
import {
  cardFormOfNode,
  isFormDirty,
  mergeStoredProgress,
  newCardForm,
  normalizeFormForKind,
  storableImageDataUrl,
  storedWatchedEpisode,
} from "../catalog/cardRules";
import { returnFocusToCard } from "../focusLayers";
import { translate } from "../i18n/translate";
import { defaultImageForKind } from "../images";
import { renderCard, renderCardsLayer, renderModalLayer, requestRender } from "../render";
import { appState } from "../store";
import { collapseWhitespace } from "../text";
import { newNodeId } from "../tree/moves";
import {
  beginEditing,
  canonicalGenres,
  commitFormCounters,
  finishEditing,
  registerEditorDialog,
  requestClose,
  titleReady,
  type EditorDialog,
} from "./formSession";
import {
  cardModal,
  clearCardModal,
  resetCardModalExtras,
  setCardTitleInvalid,
  startCardModal,
  takeIntoCardForm,
  type CardModalMode,
} from "./state";
import type { TitleEditorState } from "./titleEditor";

// The card editor's state changes: the four openings, closing with the discard
// question, the field writes it adds to the shared ones, and the save. Forms are
// copies; the working copy changes only on save, and every save sends the whole
// catalog.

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

// Parts of the editor that hold something beyond its state record (the chosen
// picture file) let it go when the editor resets.
const resetListeners: Array<() => void> = [];

export function onEditorReset(listener: () => void): void {
  resetListeners.push(listener);
}

function resetEditor(): void {
  for (const listener of resetListeners) listener();
  resetCardModalExtras();
  modalTitle.editing = false;
  modalTitle.focusOnDraw = false;
}

export function isCardModalDirty(): boolean {
  const open = formMode();
  if (open === null || cardModal.initialForm === null) return false;
  return cardModal.pictureRemoved || isFormDirty(open.form, cardModal.initialForm);
}

export function closeCardModal(): void {
  clearCardModal();
  resetEditor();
  finishEditing(cardEditorDialog);
}

export const cardEditorDialog: EditorDialog = {
  name: "modal",
  title: modalTitle,
  rerender: renderModalLayer,
  isOpen: () => cardModal.state !== null,
  formHolder: formMode,
  touchedFields: () => cardModal.touchedFields,
  editedId: () => (cardModal.state?.mode === "edit" ? cardModal.state.itemId : null),
  takeStored: takeIntoCardForm,
  isDirty: isCardModalDirty,
  setTitleInvalid: (invalid) => {
    setCardTitleInvalid(invalid);
  },
  save: () => saveCardModal(),
  close: closeCardModal,
};
registerEditorDialog(cardEditorDialog);

function openWith(next: CardModalMode): void {
  // The focus goes back to the card the editor is about, wherever the press that
  // opened it left the focus (a click does not always take it along).
  if (next.mode !== "create") returnFocusToCard(next.itemId);
  resetEditor();
  if (next.mode !== "counter") next.form = canonicalGenres(next.form);
  startCardModal(next);
  if (next.mode === "create") {
    modalTitle.editing = true;
    modalTitle.focusOnDraw = true;
  }
  beginEditing(cardEditorDialog);
}

export function openCardCreate(kind: string): void {
  if (refuseCatalogEdit()) return;
  if (!["playlist", "anime", "ova", "spinoff", "movie"].includes(kind)) return;
  openWith({ mode: "create", kind, form: newCardForm(kind) });
}

export function openCardEdit(id: string): void {
  if (refuseCatalogEdit()) return;
  const node = catalog().nodesById[id];
  if (!node) return;
  openWith({ mode: "edit", itemId: id, form: normalizeFormForKind(node.kind, cardFormOfNode(catalog(), id)) });
}

export function openCardDuplicate(id: string): void {
  if (refuseCatalogEdit()) return;
  const node = catalog().nodesById[id];
  if (!node || node.kind === "playlist") return;
  const form = normalizeFormForKind(node.kind, cardFormOfNode(catalog(), id));
  const base = form.name.trim() || node.title;
  openWith({ mode: "duplicate", itemId: id, form: { ...form, name: `${base} ${translate("modal.duplicateSuffix")}` } });
}

export function openCardCounter(id: string): void {
  if (refuseCatalogEdit()) return;
  const node = catalog().nodesById[id];
  if (!node || !isSeriesKind(node.kind)) return;
  openWith({ mode: "counter", itemId: id, counter: storedWatchedEpisode(catalog().detailsById[id]) });
}

export function requestCloseCardModal(): void {
  requestClose(cardEditorDialog);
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

// Only a series has counters to bound.
export function commitCounters(): void {
  const open = formMode();
  if (open && isSeriesKind(kindOf(open))) commitFormCounters(cardEditorDialog);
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
  if (!open || !titleReady(cardEditorDialog, open.form.name)) return;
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
  putCard(state, node.id, form);
  updateNode(state, node.id, {
    title: nodeTitle(node.kind, form.name),
    ...(picture ? { imageSrc: picture } : removeStored ? { imageSrc: "" } : {}),
  });
  closeCardModal();
  markPictureUpload(node.id, picture, schedulePersist());
  if (node.kind === "playlist") requestRender();
  else renderCard(node.id);
}
