import { appState } from "../store";
import { canMoveNode } from "../catalog/state";
import { moveNode } from "./edits";
import { pageListeners } from "../pageListeners";

// Drag-to-move of catalog cards onto playlist cards and breadcrumb crumbs. A press
// becomes a drag only after the pointer has travelled a few pixels, so an ordinary
// click still opens the card.

const START_DISTANCE = 6;
const CLICK_SUPPRESS_MS = 260;
const GHOST_OFFSET = 14;

interface CardDragState {
  nodeId: string;
  sourceCard: HTMLElement;
  startX: number;
  startY: number;
  started: boolean;
}

let drag: CardDragState | null = null;
let ghost: HTMLElement | null = null;
let dropTarget: HTMLElement | null = null;
let suppressClicksUntil = 0;
let fullRenderListener: (() => void) | null = null;

export function onCardDragReset(listener: () => void): void {
  fullRenderListener = listener;
}

// What a card can be dropped on: a playlist card or a crumb of the breadcrumb.
export const DROP_TARGETS = ".card[data-drop-playlist-id], .crumb[data-crumb-id]";

export function dropTargetIdOf(element: HTMLElement): string {
  return (element.dataset.dropPlaylistId ?? element.dataset.crumbId ?? "").trim();
}

function dropTargetAt(x: number, y: number): { element: HTMLElement; id: string } | null {
  const under = document.elementFromPoint(x, y);
  const element = under?.closest<HTMLElement>(DROP_TARGETS) ?? null;
  if (!element) return null;
  const id = dropTargetIdOf(element);
  return id ? { element, id } : null;
}

// A drop, by the pointer's release or by the keyboard: the move's own rules decide
// whether it happens; a refused drop changes nothing.
export function dropCard(nodeId: string, targetId: string): boolean {
  return moveNode(nodeId, targetId);
}

export function markDropTarget(element: HTMLElement | null): void {
  if (dropTarget === element) return;
  dropTarget?.classList.remove("is-drop-target");
  dropTarget = element;
  dropTarget?.classList.add("is-drop-target");
}

function stopListening(): void {
  window.removeEventListener("pointermove", onMove);
  window.removeEventListener("pointerup", onRelease);
  window.removeEventListener("pointercancel", onCancel);
  window.removeEventListener("blur", onCancel);
}

function clearDrag(): void {
  stopListening();
  drag?.sourceCard.classList.remove("is-dragging");
  ghost?.remove();
  ghost = null;
  markDropTarget(null);
  drag = null;
}

function onMove(event: PointerEvent): void {
  if (!drag) return;
  if (!drag.started) {
    if (Math.hypot(event.clientX - drag.startX, event.clientY - drag.startY) < START_DISTANCE) return;
    drag.started = true;
    suppressClicksUntil = Date.now() + CLICK_SUPPRESS_MS;
    drag.sourceCard.classList.add("is-dragging");
    ghost = document.createElement("div");
    ghost.className = "card-dragGhost";
    ghost.textContent = drag.sourceCard.querySelector(".card__title")?.textContent?.trim() || "moving";
    document.body.appendChild(ghost);
  }
  event.preventDefault();
  if (ghost) {
    ghost.style.left = `${event.clientX + GHOST_OFFSET}px`;
    ghost.style.top = `${event.clientY + GHOST_OFFSET}px`;
  }
  const target = dropTargetAt(event.clientX, event.clientY);
  markDropTarget(target && canMoveNode(appState.catalog, drag.nodeId, target.id) ? target.element : null);
}

function onRelease(event: PointerEvent): void {
  if (!drag) return;
  const { nodeId, started } = drag;
  clearDrag();
  if (!started) return;
  suppressClicksUntil = Date.now() + CLICK_SUPPRESS_MS;
  const target = dropTargetAt(event.clientX, event.clientY);
  if (target) dropCard(nodeId, target.id);
}

function onCancel(): void {
  clearDrag();
}

function onPress(event: PointerEvent): void {
  if (event.button !== 0 || event.pointerType === "touch") return;
  const card = event.target instanceof Element ? event.target.closest<HTMLElement>(".cards .card[data-item-id]") : null;
  if (!card) return;
  clearDrag();
  drag = {
    nodeId: card.dataset.itemId ?? "",
    sourceCard: card,
    startX: event.clientX,
    startY: event.clientY,
    started: false,
  };
  window.addEventListener("pointermove", onMove, { passive: false });
  window.addEventListener("pointerup", onRelease);
  window.addEventListener("pointercancel", onCancel);
  window.addEventListener("blur", onCancel, { once: true });
}

// A click that ends a drag must not open the card.
function onClickCapture(event: MouseEvent): void {
  if (Date.now() >= suppressClicksUntil) return;
  if (!(event.target instanceof Element) || !event.target.closest(".card")) return;
  event.preventDefault();
  event.stopPropagation();
}

// A full render drops any press or drag in progress, by pointer or by keyboard.
export function resetCardDrag(): void {
  clearDrag();
  fullRenderListener?.();
  suppressClicksUntil = 0;
}

export function installCardDrag(): void {
  document.addEventListener("pointerdown", onPress, pageListeners);
  document.addEventListener("click", onClickCapture, { ...pageListeners, capture: true });
}
