import type { TemplateResult } from "lit-html";
import { nothing } from "lit-html";
import { appHooks } from "../app";
import { closeContextMenu, contextMenuTemplate, openContextMenu, setContextMenuActions, styleContextMenu } from "../tree/contextMenu";
import { resetCardDrag, installCardDrag } from "../tree/drag";
import { closeDeleteConfirm, deleteConfirmTemplate, openDeleteConfirm, setNodeDeletedListener } from "../tree/edits";
import {
  afterCardModalDraw,
  cardModalTemplate,
  closeCropperFromEscape,
  closeDiscardConfirm,
  closeEditorForDeletedNode,
  discardConfirmTemplate,
  isCropperOpen,
  openCardCounter,
  openCardCreate,
  openCardDuplicate,
  openCardEdit,
  requestCloseCardModal,
} from "./cardEditor";
import { cardModal, confirmDelete, confirmDiscard, contextMenu } from "./state";

// Where tree editing and the card editor meet the page shell: the layers the shell
// draws, what runs after each draw and each full render, and the window handlers.

export const editorLayers: Record<"modal" | "discard" | "delete" | "contextMenu", () => TemplateResult | typeof nothing> = {
  modal: cardModalTemplate,
  discard: discardConfirmTemplate,
  delete: deleteConfirmTemplate,
  contextMenu: contextMenuTemplate,
};

export function afterEditorDraw(root: ParentNode): void {
  afterCardModalDraw(root);
  styleContextMenu(root);
}

export function onFullRender(): void {
  resetCardDrag();
}

// Escape closes the top-most thing: the menu, the cropper, the discard question,
// the delete question, then the editor itself. Fields that handle Escape themselves
// (title and genre editors) stop it before it arrives here.
function onEscape(event: KeyboardEvent): void {
  if (event.key !== "Escape" || event.defaultPrevented) return;
  if (contextMenu.isOpen) closeContextMenu();
  else if (isCropperOpen()) closeCropperFromEscape();
  else if (confirmDiscard.isOpen) closeDiscardConfirm();
  else if (confirmDelete.isOpen) closeDeleteConfirm();
  else if (cardModal.state !== null) requestCloseCardModal();
  else return;
  event.preventDefault();
}

let installed = false;

export function installTreeEditing(): void {
  if (installed) return;
  installed = true;
  setContextMenuActions({ openCardCreate, openCardEdit, openCardDuplicate, openDeleteConfirm });
  setNodeDeletedListener(closeEditorForDeletedNode);
  appHooks.openCardCounter = openCardCounter;
  appHooks.openCardEdit = openCardEdit;
  window.addEventListener("contextmenu", openContextMenu);
  window.addEventListener("keydown", onEscape);
  installCardDrag();
}
