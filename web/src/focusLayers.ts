// Focus for the page's layers (dialogs, the cropper, the context menu): a dialog
// takes the focus when it opens, keeps Tab inside while it is the top layer, and
// gives the focus back to what opened it when it closes. A layer that replaces
// another (the menu's Edit opening the editor) inherits the first one's opener.
// The shell calls `syncFocusLayers` after every draw.

import { pageListeners } from "./pageListeners";

// What a layer gives the focus back to when it closes, found when it closes.
type Opener = () => HTMLElement | null;

interface FocusLayer {
  element: HTMLElement;
  opener: Opener | null;
}

const LAYER_SELECTOR = '[role="dialog"][aria-modal="true"], [data-ctx-shell]';
const FOCUSABLE = 'button, [href], input, select, textarea, [tabindex]:not([tabindex="-1"])';

const stack: FocusLayer[] = [];

// The control a pointer pressed last. A button pressed with the mouse does not take
// the focus here, so a dialog it opens (or an error report its command opens) would
// find the focus on the body and give it back there: this control stands in.
let lastPressed: HTMLElement | null = null;

// Whether the user's last press was a key. A focus the page moves for the user (what
// held it was drawn away) then shows the ring as a Tab would: the browser shows it
// only when the focus moves from an element that showed it, and that one is gone.
let keyboardUsed = false;

function onPointerDown(event: PointerEvent): void {
  lastPressed = event.target instanceof Element ? event.target.closest<HTMLElement>(FOCUSABLE) : null;
  keyboardUsed = false;
}

function onKeyDown(): void {
  keyboardUsed = true;
}

export function moveFocus(element: HTMLElement): void {
  element.focus({ focusVisible: keyboardUsed } as FocusOptions);
}

// How the page finds a card of the shown grid by its id, drawing it (and bringing it
// into view) when the grid's window had left it out; set by the grid's view.
let findGridCard: (id: string) => HTMLElement | null = (id) =>
  document.querySelector<HTMLElement>(`[data-cards-layer] .card[data-item-id="${CSS.escape(id)}"]`);

export function setGridCardFinder(find: (id: string) => HTMLElement | null): void {
  findGridCard = find;
}

// A card of the grid is found again by its id: the grid draws only the cards near
// its view and hands a card's element to another card once it has left, so the
// element that opened a layer may stand elsewhere, or for another card, by the time
// the layer closes (a save that re-sorts the grid, a scroll, thousands of cards).
function openerOf(element: HTMLElement): Opener {
  const id = element.matches("[data-cards-layer] > .card[data-item-id]") ? element.dataset.itemId : undefined;
  if (id) return () => findGridCard(id);
  return () => (element.isConnected ? element : null);
}

// The opener the next layer to open takes instead of what holds the focus: the card
// a menu was opened on with the pointer, or the card whose editor opens, while the
// focus may still be in the search field or the sidebar. Taken by the next draw.
let openerHint: Opener | null = null;

export function returnFocusToCard(id: string): void {
  openerHint = () => findGridCard(id);
}

function isMenu(element: HTMLElement): boolean {
  return element.hasAttribute("data-ctx-shell");
}

export function focusableIn(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
    (element) =>
      !(element as HTMLButtonElement).disabled &&
      element.tabIndex >= 0 &&
      (element as HTMLInputElement).type !== "hidden" &&
      !element.closest(".is-hidden, [hidden], .ctx--submenu:not(.is-open)"),
  );
}

function focusedElement(): HTMLElement | null {
  const active = document.activeElement;
  return active instanceof HTMLElement && active !== document.body && active.isConnected ? active : null;
}

function takeFocus(layer: HTMLElement): void {
  if (layer.contains(document.activeElement)) return;
  const preferred = layer.querySelector<HTMLElement>("[data-autofocus]:not(:disabled)");
  const target = preferred ?? focusableIn(layer)[0];
  if (target) {
    target.focus();
    return;
  }
  if (!layer.hasAttribute("tabindex")) layer.setAttribute("tabindex", "-1");
  layer.focus();
}

// Back to the opener, or, when it has gone, to the section's own content: the card
// grid, the first control of the section, or its entry in the sidebar.
function restoreFocus(opener: Opener | null): void {
  if (focusedElement()) return;
  const main = document.querySelector<HTMLElement>("main");
  const target =
    opener?.() ??
    document.querySelector<HTMLElement>("[data-cards-layer]") ??
    (main ? focusableIn(main)[0] : undefined) ??
    document.querySelector<HTMLElement>(".nav-item.is-active");
  if (target) moveFocus(target);
}

// Where the focus goes once the next full draw is done: what holds it now is about to
// be drawn away (a playlist opened from its card or a crumb, a card moved off the
// grid), and a focus left on the page body would send the next Tab back to the top.
let focusWish: (() => HTMLElement | null) | null = null;

export function focusAfterDraw(find: () => HTMLElement | null): void {
  focusWish = find;
}

// Called by the full render after its draw; a dialog that took the focus meanwhile
// keeps it.
export function applyFocusWish(): void {
  const find = focusWish;
  focusWish = null;
  if (!find || stack.some((layer) => !isMenu(layer.element))) return;
  const target = find();
  if (target) moveFocus(target);
}

// The first card of the grid, or the grid itself when it shows none.
export function firstCardOrGrid(): HTMLElement | null {
  return (
    document.querySelector<HTMLElement>("[data-cards-layer] .card[data-item-id]") ??
    document.querySelector<HTMLElement>("[data-cards-layer]")
  );
}

// The control that last took the focus, so that a dialog whose control turned
// disabled or went under the focus (the counter's "+" at the last episode) takes the
// focus back rather than leaving it on the page's body.
let lastFocused: HTMLElement | null = null;

function onFocusIn(event: FocusEvent): void {
  if (event.target instanceof HTMLElement) lastFocused = event.target;
}

function usable(element: HTMLElement): boolean {
  return element.isConnected && !(element as HTMLButtonElement).disabled;
}

// The focus left a control of the dialog that is still the top layer: to the
// dialog's own fallback ([data-focus-fallback]), else as when the dialog opened.
function keepFocusIn(layer: HTMLElement): void {
  const held = focusedElement();
  if (held && usable(held)) return;
  if (!lastFocused || usable(lastFocused) || (lastFocused.isConnected && !layer.contains(lastFocused))) return;
  const fallback = layer.querySelector<HTMLElement>("[data-focus-fallback]:not(:disabled)");
  if (fallback) moveFocus(fallback);
  else {
    held?.blur();
    takeFocus(layer);
  }
}

export function syncFocusLayers(): void {
  const hint = openerHint;
  const open = [...document.querySelectorAll<HTMLElement>(LAYER_SELECTOR)];
  let orphanOpener: Opener | null | undefined;
  for (let index = 0; index < stack.length; index += 1) {
    const layer = stack[index]!;
    if (layer.element.isConnected && open.includes(layer.element)) continue;
    if (orphanOpener === undefined) orphanOpener = layer.opener;
    stack.splice(index, 1);
    index -= 1;
  }
  const known = new Set(stack.map((layer) => layer.element));
  const added = open.filter((element) => !known.has(element));
  if (added.length > 0) openerHint = null;
  for (const element of added) {
    const focused = focusedElement() ?? (lastPressed?.isConnected ? lastPressed : null);
    const dom = focused && !added.some((layer) => layer.contains(focused)) ? openerOf(focused) : null;
    const inherited = dom ?? orphanOpener ?? null;
    const opener = hint ? () => hint() ?? inherited?.() ?? null : inherited;
    stack.push({ element, opener });
  }
  const top = added.filter((element) => !isMenu(element)).pop();
  if (top) {
    takeFocus(top);
    return;
  }
  const remaining = stack[stack.length - 1]?.element;
  if (orphanOpener === undefined) {
    if (remaining && !isMenu(remaining)) keepFocusIn(remaining);
    return;
  }
  if (focusedElement()) return;
  if (!remaining) {
    restoreFocus(orphanOpener);
    return;
  }
  const back = orphanOpener?.() ?? null;
  if (back && remaining.contains(back)) moveFocus(back);
  else if (!isMenu(remaining)) takeFocus(remaining);
}

// Tab and Shift+Tab cycle within the top dialog.
function onTab(event: KeyboardEvent): void {
  // GTK names Shift+Tab "ISO_Left_Tab"; the key code is 9 either way.
  if (event.key !== "Tab" && event.keyCode !== 9) return;
  const top = stack[stack.length - 1];
  if (!top || isMenu(top.element) || !top.element.isConnected) return;
  const items = focusableIn(top.element);
  const first = items[0];
  const last = items[items.length - 1];
  const active = document.activeElement;
  if (!first || !last) {
    event.preventDefault();
    return;
  }
  if (!top.element.contains(active)) {
    event.preventDefault();
    (event.shiftKey ? last : first).focus();
  } else if (event.shiftKey && active === first) {
    event.preventDefault();
    last.focus();
  } else if (!event.shiftKey && active === last) {
    event.preventDefault();
    first.focus();
  }
}

let installed = false;

export function installFocusLayers(): void {
  if (installed) return;
  installed = true;
  window.addEventListener("keydown", onTab, { ...pageListeners, capture: true });
  document.addEventListener("pointerdown", onPointerDown, { ...pageListeners, capture: true });
  document.addEventListener("focusin", onFocusIn, { ...pageListeners, capture: true });
  window.addEventListener("keydown", onKeyDown, { ...pageListeners, capture: true });
}
