import { refuseCatalogEdit } from "../catalog/readOnly";
import { html, nothing, type TemplateResult } from "lit-html";
import { persistCatalogSnapshot, schedulePersist } from "../catalog/persist";
import { moveNodeIn, normalizeCurrentPath, removeNodeTree, ROOT_ID } from "../catalog/state";
import { translate } from "../i18n/translate";
import { renderDialogLayers, requestRender } from "../render";
import { appState } from "../store";
import {
  askDelete,
  cardModal,
  confirmDelete,
  dropDeleteQuestion,
  dropDiscardQuestion,
  updateModalFlag,
} from "../editor/state";
import { closeContextMenu } from "./contextMenu";

// Deleting after confirmation and moving nodes between playlists.

let onNodeDeleted: (id: string) => void = () => {};

// The card editor closes itself when the node it edits goes.
export function setNodeDeletedListener(listener: (id: string) => void): void {
  onNodeDeleted = listener;
}

export function openDeleteConfirm(id: string): void {
  if (refuseCatalogEdit()) return;
  askDelete(id);
  dropDiscardQuestion();
  closeContextMenu();
  updateModalFlag();
  renderDialogLayers();
}

export function closeDeleteConfirm(): void {
  if (!confirmDelete.isOpen) return;
  dropDeleteQuestion();
  updateModalFlag();
  renderDialogLayers();
}

export function deleteNodeConfirmed(id: string | null): void {
  if (!id || id === ROOT_ID || refuseCatalogEdit()) return;
  const state = appState.catalog;
  removeNodeTree(state, id);
  normalizeCurrentPath(state);
  dropDeleteQuestion();
  closeContextMenu();
  onNodeDeleted(id);
  dropDiscardQuestion();
  updateModalFlag();
  requestRender();
  void schedulePersist();
}

export function moveNode(nodeId: string, targetId: string): boolean {
  if (refuseCatalogEdit()) return false;
  if (!moveNodeIn(appState.catalog, nodeId, targetId)) return false;
  closeContextMenu();
  closeDeleteConfirm();
  requestRender();
  void persistCatalogSnapshot();
  return true;
}

export function deleteConfirmTemplate(): TemplateResult | typeof nothing {
  if (!confirmDelete.isOpen) return nothing;
  const node = confirmDelete.itemId ? appState.catalog.nodesById[confirmDelete.itemId] : undefined;
  const title = node?.title ?? translate("confirmDelete.fallbackItem");
  return html`<div
    class="confirm-backdrop dialog-veil"
    data-confirm-backdrop
    @mousedown=${(event: MouseEvent) => {
      if (event.target === event.currentTarget) closeDeleteConfirm();
    }}
  >
    <div class="confirm" role="dialog" aria-modal="true" aria-label=${translate("confirmDelete.dialogAria")}>
      <h3 class="confirm__title">${translate("confirmDelete.title", { title })}</h3>
      <p class="confirm__text">${translate("confirmDelete.text")}</p>
      <div class="confirm__actions">
        <button type="button" class="glass-btn" data-confirm-cancel @click=${closeDeleteConfirm}>
          ${translate("button.cancel")}
        </button>
        <button
          type="button"
          class="glass-btn is-danger"
          data-confirm-delete
          @click=${() => deleteNodeConfirmed(confirmDelete.itemId)}
        >
          ${translate("button.delete")}
        </button>
      </div>
    </div>
  </div>`;
}

export function isEditingNode(id: string): boolean {
  const open = cardModal.state;
  return open !== null && open.mode === "edit" && open.itemId === id;
}
