// Moving a card to another playlist by keyboard: M lifts the focused card, the arrow
// keys or Tab go through the playlist cards and crumbs it may go into, Enter drops it
// there through the same drop as the pointer's, and Escape puts it back. Each step
// is said in a status region that screen readers read and that shows while a card
// is lifted.

import { refuseCatalogEdit } from "../catalog/readOnly";
import { registerEscapeLayer } from "../escapeOrder";
import { focusAfterDraw, firstCardOrGrid } from "../focusLayers";
import { translate } from "../i18n/translate";
import { pageListeners } from "../pageListeners";
import { appState } from "../store";
import { DROP_TARGETS, dropCard, dropTargetIdOf, markDropTarget, onCardDragReset } from "./drag";
import { canMoveNode } from "../catalog/state";

interface Target {
  element: HTMLElement;
  id: string;
}

interface LiftedCard {
  nodeId: string;
  title: string;
  source: HTMLElement;
  targets: Target[];
  index: number; // the chosen target, -1 before one is chosen
}

let lifted: LiftedCard | null = null;
let statusRegion: HTMLElement | null = null;

const LIFT_KEYS = new Set(["m", "M"]);
const NEXT_KEYS = new Set(["ArrowRight", "ArrowDown"]);
const PREVIOUS_KEYS = new Set(["ArrowLeft", "ArrowUp"]);

function status(): HTMLElement {
  if (statusRegion?.isConnected) return statusRegion;
  statusRegion = document.createElement("div");
  statusRegion.className = "card-moveStatus";
  statusRegion.dataset.cardMoveStatus = "";
  statusRegion.setAttribute("role", "status");
  statusRegion.setAttribute("aria-live", "polite");
  document.body.appendChild(statusRegion);
  return statusRegion;
}

function announce(text: string): void {
  const region = status();
  region.textContent = text;
  region.classList.toggle("is-shown", lifted !== null);
}

function titleOf(element: HTMLElement): string {
  const title = element.querySelector(".card__title")?.getAttribute("title") ?? element.textContent ?? "";
  return title.trim();
}

// The places the card may go, in the page's order: the crumbs above the grid, then
// the playlist cards; the move's own rule leaves out its parent, itself and, for a
// playlist, its own subtree.
function targetsFor(nodeId: string): Target[] {
  return [...document.querySelectorAll<HTMLElement>(DROP_TARGETS)]
    .map((element) => ({ element, id: dropTargetIdOf(element) }))
    .filter((target) => target.id !== "" && canMoveNode(appState.catalog, nodeId, target.id));
}

function lift(card: HTMLElement): void {
  if (refuseCatalogEdit()) return;
  const nodeId = card.dataset.itemId ?? "";
  const title = titleOf(card);
  const targets = targetsFor(nodeId);
  if (targets.length === 0) {
    announce(translate("catalog.moveNoTarget", { title }));
    return;
  }
  lifted = { nodeId, title, source: card, targets, index: -1 };
  card.classList.add("is-dragging");
  announce(translate("catalog.moveLifted", { title }));
}

function choose(step: 1 | -1): void {
  if (!lifted) return;
  const count = lifted.targets.length;
  lifted.index = lifted.index < 0 ? (step === 1 ? 0 : count - 1) : (lifted.index + step + count) % count;
  const target = lifted.targets[lifted.index]!;
  markDropTarget(target.element);
  target.element.focus();
  announce(translate("catalog.moveTarget", { target: titleOf(target.element) }));
}

function putDown(): LiftedCard | null {
  const was = lifted;
  lifted = null;
  was?.source.classList.remove("is-dragging");
  markDropTarget(null);
  return was;
}

function drop(): void {
  const was = lifted;
  const target = was && was.index >= 0 ? was.targets[was.index] : undefined;
  if (!was || !target) {
    if (was) announce(translate("catalog.moveLifted", { title: was.title }));
    return;
  }
  const targetTitle = titleOf(target.element);
  putDown();
  if (!dropCard(was.nodeId, target.id)) {
    announce(translate("catalog.moveCancelled"));
    refocusSource(was);
    return;
  }
  announce(translate("catalog.moveDone", { title: was.title, target: targetTitle }));
  // The moved card leaves the grid; the focus stays on the place it went to.
  const selector = target.element.matches(".crumb")
    ? `.crumb[data-crumb-id="${CSS.escape(target.id)}"]`
    : `[data-cards-layer] .card[data-item-id="${CSS.escape(target.id)}"]`;
  focusAfterDraw(() => document.querySelector<HTMLElement>(selector) ?? firstCardOrGrid());
}

// The grid draws only the cards near the view, so the lifted card may have been
// drawn anew meanwhile: it is found again by its id.
function refocusSource(was: LiftedCard): void {
  const card = was.source.isConnected
    ? was.source
    : document.querySelector<HTMLElement>(`[data-cards-layer] .card[data-item-id="${CSS.escape(was.nodeId)}"]`);
  (card ?? firstCardOrGrid())?.focus();
}

// Puts the lifted card back where it was, with the focus on it.
export function cancelKeyboardMove(): void {
  const was = putDown();
  if (!was) return;
  announce(translate("catalog.moveCancelled"));
  refocusSource(was);
}

export function isCardLifted(): boolean {
  return lifted !== null;
}

function onKeyDown(event: KeyboardEvent): void {
  if (event.defaultPrevented || event.altKey || event.ctrlKey || event.metaKey) return;
  if (!lifted) {
    if (!LIFT_KEYS.has(event.key)) return;
    const card =
      event.target instanceof Element ? event.target.closest<HTMLElement>(".cards .card[data-item-id]") : null;
    if (!card || card !== document.activeElement) return;
    event.preventDefault();
    lift(card);
    return;
  }
  const key = event.key === "Tab" || event.keyCode === 9 ? "Tab" : event.key;
  if (key === "Escape") return; // the page's Escape order puts the card down
  if (key === "Enter") drop();
  else if (key === "Tab") choose(event.shiftKey ? -1 : 1);
  else if (NEXT_KEYS.has(key)) choose(1);
  else if (PREVIOUS_KEYS.has(key)) choose(-1);
  else return;
  event.preventDefault();
  event.stopPropagation();
}

// The focus or a press going anywhere else puts the card down.
function onFocusIn(event: FocusEvent): void {
  if (!lifted) return;
  const element = event.target;
  if (element === lifted.source || lifted.targets.some((target) => target.element === element)) return;
  cancelKeyboardMove();
}

function onPointerDown(): void {
  if (lifted) cancelKeyboardMove();
}

let installed = false;

export function installKeyboardMove(): void {
  if (installed) return;
  installed = true;
  // Capture, so that Enter on a chosen playlist card drops instead of opening it.
  window.addEventListener("keydown", onKeyDown, { ...pageListeners, capture: true });
  document.addEventListener("focusin", onFocusIn, pageListeners);
  document.addEventListener("pointerdown", onPointerDown, { ...pageListeners, capture: true });
  registerEscapeLayer("cardMove", { isOpen: isCardLifted, close: cancelKeyboardMove });
  // A live region must be on the page before its first message, or screen readers
  // may not read that message.
  status();
  onCardDragReset(() => {
    if (putDown()) announce(translate("catalog.moveCancelled"));
  });
}
