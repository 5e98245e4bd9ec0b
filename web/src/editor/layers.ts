import type { TemplateResult } from "lit-html";
import { nothing } from "lit-html";
import { installEscapeKey, registerEscapeLayer } from "../escapeOrder";
import { installKeyboardMove } from "../tree/keyboardMove";
import {
  closeContextMenu,
  contextMenuTemplate,
  onContextMenuKey,
  openContextMenu,
  setContextMenuActions,
} from "../tree/contextMenu";
import { resetCardDrag, installCardDrag } from "../tree/drag";
import { closeDeleteConfirm, deleteConfirmTemplate, openDeleteConfirm, setNodeDeletedListener } from "../tree/edits";
import {
  cardModalTemplate,
  closeCropperFromEscape,
  closeDiscardConfirm,
  closeEditorForDeletedNode,
  discardConfirmTemplate,
  isCropperOpen,
  openCardCreate,
  openCardDuplicate,
  openCardEdit,
  requestCloseCardModal,
} from "./cardEditor";
import { cardModal, confirmDelete, confirmDiscard, contextMenu } from "./state";
import {
  calendarFormTemplate,
  closeCalendarFormForDeletedNode,
  isCalendarFormOpen,
  openCalendarFormCreate,
  openCalendarFormEdit,
  requestCloseCalendarForm,
} from "../calendar/form";
import { calendarMenuScope, closeMonthPopup, isMonthPopupOpen } from "../calendar/view";
import { pageListeners } from "../pageListeners";

// Where tree editing and the card editor meet the page shell: the layers the shell
// draws, what runs at each full render, and the window handlers.

export const editorLayers: Record<
  "modal" | "calendarForm" | "discard" | "delete" | "contextMenu",
  () => TemplateResult | typeof nothing
> = {
  modal: cardModalTemplate,
  calendarForm: calendarFormTemplate,
  discard: discardConfirmTemplate,
  delete: deleteConfirmTemplate,
  contextMenu: contextMenuTemplate,
};

export function onFullRender(): void {
  resetCardDrag();
}

let installed = false;

export function installTreeEditing(): void {
  if (installed) return;
  installed = true;
  setContextMenuActions({
    openCardCreate,
    openCardEdit,
    openCardDuplicate,
    openDeleteConfirm,
    openCalendarFormCreate,
    openCalendarFormEdit,
    calendarScopeAt: calendarMenuScope,
  });
  setNodeDeletedListener((id) => {
    closeEditorForDeletedNode(id);
    closeCalendarFormForDeletedNode(id);
  });
  window.addEventListener("contextmenu", openContextMenu, pageListeners);
  window.addEventListener("keydown", onContextMenuKey, pageListeners);
  registerEscapeLayer("contextMenu", { isOpen: () => contextMenu.isOpen, close: closeContextMenu });
  registerEscapeLayer("deleteConfirm", { isOpen: () => confirmDelete.isOpen, close: closeDeleteConfirm });
  registerEscapeLayer("discardConfirm", { isOpen: () => confirmDiscard.isOpen, close: closeDiscardConfirm });
  registerEscapeLayer("cardCropper", { isOpen: isCropperOpen, close: closeCropperFromEscape });
  registerEscapeLayer("calendarDayPopup", { isOpen: isMonthPopupOpen, close: closeMonthPopup });
  registerEscapeLayer("calendarForm", { isOpen: isCalendarFormOpen, close: requestCloseCalendarForm });
  registerEscapeLayer("cardEditor", { isOpen: () => cardModal.state !== null, close: requestCloseCardModal });
  installEscapeKey();
  installCardDrag();
  installKeyboardMove();
}
