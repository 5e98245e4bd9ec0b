// The card editor: one dialog that creates, edits and duplicates catalog nodes and
// moves a series' watched-episode counter. Its parts live beside this file: the
// state changes (cardModal), the screens (templates), the picture and its cropper
// (picture), the counter (counter), and what the calendar form shares with it: the
// dialog steps (formSession), the fields (formControls) and the title editor
// (titleEditor).

export {
  closeCardModal,
  closeEditorForDeletedNode,
  isCardModalDirty,
  openCardCounter,
  openCardCreate,
  openCardDuplicate,
  openCardEdit,
  requestCloseCardModal,
  saveCardModal,
} from "./cardModal";
export { closeDiscardConfirm } from "./formSession";
export { closeCropperFromEscape, isCropperApplying, isCropperOpen } from "./picture";
export { afterCardModalDraw, cardModalTemplate, discardConfirmTemplate } from "./templates";
