// The page's Escape key. One press closes the first open layer of ESCAPE_ORDER and
// nothing else. Each screen registers its layers under their names here; a layer
// that is open but busy (a cropper applying, a deletion pending) takes the press and
// stays open. Fields with an Escape of their own that must go no further (the title
// editor, the genre editor) prevent the key's default before it arrives here.

import { pageListeners } from "./pageListeners";

// The close's question lies over every other layer (an error report waits for its
// answer), then the error report; a card lifted
// to be moved by keyboard is put down before anything under it closes.
export const ESCAPE_ORDER = [
  "closeChoice",
  "backendError",
  "cardMove",
  "contextMenu",
  "deleteConfirm",
  "reminderConfirm",
  "discardConfirm",
  "cardCropper",
  "wallpaperOverlays",
  "calendarDayPopup",
  "calendarForm",
  "cardEditor",
] as const;

export type EscapeLayerName = (typeof ESCAPE_ORDER)[number];

export interface EscapeLayer {
  isOpen: () => boolean;
  // Closes the layer, or leaves it open when it is busy.
  close: () => void;
}

const layers = new Map<EscapeLayerName, EscapeLayer>();

export function registerEscapeLayer(name: EscapeLayerName, layer: EscapeLayer): void {
  layers.set(name, layer);
}

// Closes the first open layer; answers whether a layer took the press.
export function closeTopLayer(): boolean {
  for (const name of ESCAPE_ORDER) {
    const layer = layers.get(name);
    if (layer?.isOpen()) {
      layer.close();
      return true;
    }
  }
  return false;
}

// The open layer an Escape would close now, for tests and for focus handling.
export function topEscapeLayer(): EscapeLayerName | null {
  for (const name of ESCAPE_ORDER) if (layers.get(name)?.isOpen()) return name;
  return null;
}

function onEscapeKey(event: KeyboardEvent): void {
  if (event.key !== "Escape" || event.defaultPrevented) return;
  if (closeTopLayer()) event.preventDefault();
}

let installed = false;

export function installEscapeKey(): void {
  if (installed) return;
  installed = true;
  window.addEventListener("keydown", onEscapeKey, pageListeners);
}
