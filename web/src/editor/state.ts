import { calendarForm } from "../calendar/state";
import type { CardForm } from "../catalog/types";
import type { Rect } from "../cropper/geometry";
import type { MenuScope } from "../tree/menuGeometry";

// The state of the tree-editing and card-editing screens. Each record has one owner
// module; the others only read it or call that module's operations.

export interface ContextMenuState {
  isOpen: boolean;
  x: number;
  y: number;
  scope: MenuScope;
  itemId: string | null;
  iso: string | null;
  openSubmenu: "new" | null;
}

export interface ConfirmDeleteState {
  isOpen: boolean;
  itemId: string | null;
}

export type CardModalMode =
  | { mode: "create"; kind: string; form: CardForm }
  | { mode: "edit"; itemId: string; form: CardForm }
  | { mode: "duplicate"; itemId: string; form: CardForm }
  | { mode: "counter"; itemId: string; counter: number };

export interface CropperState {
  open: boolean;
  applying: boolean;
  // The stage's copy of a large picture is still being made.
  preparing: boolean;
  imageDataUrl: string;
  naturalWidth: number;
  naturalHeight: number;
  selection: Rect | null;
}

export interface CardModalState {
  state: CardModalMode | null;
  initialForm: CardForm | null;
  touchedFields: Set<string>;
  counterInputDraft: string | null;
  isImageUploading: boolean;
  titleInvalid: boolean;
  // Remove was pressed on a card with a stored picture: the save takes it away.
  pictureRemoved: boolean;
  // Why the chosen file could not be used, shown under the picture.
  pictureError: string | null;
  cropper: CropperState;
}

export interface ConfirmDiscardState {
  isOpen: boolean;
  target: "modal" | "calendar_form" | null;
}

export function closedCropper(): CropperState {
  return {
    open: false,
    applying: false,
    preparing: false,
    imageDataUrl: "",
    naturalWidth: 0,
    naturalHeight: 0,
    selection: null,
  };
}

export const contextMenu: ContextMenuState = {
  isOpen: false,
  x: 0,
  y: 0,
  scope: "none",
  itemId: null,
  iso: null,
  openSubmenu: null,
};

export const confirmDelete: ConfirmDeleteState = { isOpen: false, itemId: null };

export const cardModal: CardModalState = {
  state: null,
  initialForm: null,
  touchedFields: new Set(),
  counterInputDraft: null,
  isImageUploading: false,
  titleInvalid: false,
  pictureRemoved: false,
  pictureError: null,
  cropper: closedCropper(),
};

export const confirmDiscard: ConfirmDiscardState = { isOpen: false, target: null };

// The card editor's record changes only through these: a mode always comes with
// its starting form, and the picture's fields change together. The editor resets
// the extras itself, once its reset listeners have released what they point to.
export function startCardModal(next: CardModalMode): void {
  cardModal.state = next;
  cardModal.initialForm = next.mode === "counter" ? null : { ...next.form };
}

// Stored values the user has not touched, into the form and its starting copy.
export function takeIntoCardForm(fields: Partial<CardForm>): void {
  const open = cardModal.state;
  if (!open || open.mode === "counter") return;
  open.form = { ...open.form, ...fields };
  if (cardModal.initialForm) cardModal.initialForm = { ...cardModal.initialForm, ...fields };
}

export function clearCardModal(): void {
  cardModal.state = null;
  cardModal.initialForm = null;
}

export function resetCardModalExtras(): void {
  Object.assign(cardModal, {
    touchedFields: new Set(),
    cropper: closedCropper(),
    counterInputDraft: null,
    isImageUploading: false,
    titleInvalid: false,
    pictureRemoved: false,
    pictureError: null,
  });
}

export function setCardTitleInvalid(invalid: boolean): void {
  cardModal.titleInvalid = invalid;
}

export function setCounterDraft(draft: string | null): void {
  cardModal.counterInputDraft = draft;
}

export function setCardPicture(
  changes: Partial<Pick<CardModalState, "cropper" | "pictureError" | "isImageUploading" | "pictureRemoved">>,
): void {
  Object.assign(cardModal, changes);
}

// The dialogs' shared flags change only through these, so that a question never
// stays open with a stale target and the menu never keeps an old submenu.
export function showContextMenu(place: Pick<ContextMenuState, "x" | "y" | "scope" | "itemId" | "iso">): void {
  Object.assign(contextMenu, { ...place, isOpen: true, openSubmenu: null });
}

export function hideContextMenu(): void {
  contextMenu.isOpen = false;
}

export function setContextSubmenu(submenu: ContextMenuState["openSubmenu"]): void {
  contextMenu.openSubmenu = submenu;
}

export function askDelete(itemId: string): void {
  Object.assign(confirmDelete, { isOpen: true, itemId });
}

export function dropDeleteQuestion(): void {
  Object.assign(confirmDelete, { isOpen: false, itemId: null });
}

export function askDiscard(target: NonNullable<ConfirmDiscardState["target"]>): void {
  Object.assign(confirmDiscard, { isOpen: true, target });
}

export function dropDiscardQuestion(): void {
  Object.assign(confirmDiscard, { isOpen: false, target: null });
}

// The page may not scroll behind an open dialog.
export function updateModalFlag(): void {
  if (typeof document === "undefined") return;
  const open = cardModal.state !== null || calendarForm.state !== null || confirmDelete.isOpen || confirmDiscard.isOpen;
  document.documentElement.classList.toggle("has-modal", open);
}
