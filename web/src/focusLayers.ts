// Focus for the page's layers (dialogs, the cropper, the context menu): a dialog
// takes the focus when it opens, keeps Tab inside while it is the top layer, and
// gives the focus back to what opened it when it closes. A layer that replaces
// another (the menu's Edit opening the editor) inherits the first one's opener.
// The shell calls `syncFocusLayers` after every draw.

import { pageListeners } from "./pageListeners";

interface FocusLayer {
  element: HTMLElement;
  opener: HTMLElement | null;
}

const LAYER_SELECTOR = '[role="dialog"][aria-modal="true"], [data-ctx-shell]';
const FOCUSABLE = 'button, [href], input, select, textarea, [tabindex]:not([tabindex="-1"])';

const stack: FocusLayer[] = [];

// The control a pointer pressed last. A button pressed with the mouse does not take
// the focus here, so a dialog it opens (or an error report its command opens) would
// find the focus on the body and give it back there: this control stands in.
let lastPressed: HTMLElement | null = null;

function onPointerDown(event: PointerEvent): void {
  lastPressed = event.target instanceof Element ? event.target.closest<HTMLElement>(FOCUSABLE) : null;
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
function restoreFocus(opener: HTMLElement | null): void {
  if (focusedElement()) return;
  const main = document.querySelector<HTMLElement>("main");
  const target =
    (opener?.isConnected ? opener : null) ??
    document.querySelector<HTMLElement>("[data-cards-layer]") ??
    (main ? focusableIn(main)[0] : undefined) ??
    document.querySelector<HTMLElement>(".nav-item.is-active");
  target?.focus();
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
  find()?.focus();
}

// The first card of the grid, or the grid itself when it shows none.
export function firstCardOrGrid(): HTMLElement | null {
  return (
    document.querySelector<HTMLElement>("[data-cards-layer] .card[data-item-id]") ??
    document.querySelector<HTMLElement>("[data-cards-layer]")
  );
}

export function syncFocusLayers(): void {
  const open = [...document.querySelectorAll<HTMLElement>(LAYER_SELECTOR)];
  let orphanOpener: HTMLElement | null | undefined;
  for (let index = 0; index < stack.length; index += 1) {
    const layer = stack[index]!;
    if (layer.element.isConnected && open.includes(layer.element)) continue;
    if (orphanOpener === undefined) orphanOpener = layer.opener;
    stack.splice(index, 1);
    index -= 1;
  }
  const known = new Set(stack.map((layer) => layer.element));
  const added = open.filter((element) => !known.has(element));
  for (const element of added) {
    const focused = focusedElement() ?? (lastPressed?.isConnected ? lastPressed : null);
    const opener = focused && !added.some((layer) => layer.contains(focused)) ? focused : (orphanOpener ?? null);
    stack.push({ element, opener });
  }
  const top = added.filter((element) => !isMenu(element)).pop();
  if (top) {
    takeFocus(top);
    return;
  }
  if (orphanOpener === undefined || focusedElement()) return;
  const remaining = stack[stack.length - 1]?.element;
  if (!remaining) restoreFocus(orphanOpener);
  else if (orphanOpener?.isConnected && remaining.contains(orphanOpener)) orphanOpener.focus();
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
}
