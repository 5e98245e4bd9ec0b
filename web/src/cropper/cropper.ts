import { html, nothing, type TemplateResult } from "lit-html";
import { translate } from "../i18n/translate";
import {
  centredRect,
  clampRect,
  computeLayout,
  drawRect,
  handleAt,
  HANDLE_CURSORS,
  isArrowKey,
  isInside,
  keyedRect,
  moveRect,
  resizeFromCorner,
  resizeFromEdge,
  selectionBoxStyle,
  toSourcePoint,
  type Handle,
  type Layout,
  type Rect,
  type Size,
} from "./geometry";

// The cropper dialog with its pointer gestures and their keyboard equivalents. The
// owner keeps the state and hands the cropper accessors; the cropper only edits the
// selection rectangle.

export interface CropperOwner {
  prefix: string; // the owner's attribute set, e.g. "data-modal-image-cropper"
  ratio?: number;
  altText: string;
  imageDataUrl: () => string;
  naturalSize: () => Size;
  selection: () => Rect | null;
  applying: () => boolean;
  setNaturalSize: (width: number, height: number) => void;
  setSelection: (rect: Rect) => void;
  close: () => void;
  accept: () => void;
  // What the dialog says while the owner applies, when the owner says anything.
  busyText?: () => string;
  // While this gives a text, the owner is still making the picture the stage shows
  // (a copy of a large picture at the stage's size): the stage says so instead. An
  // owner that shows such a copy sets the natural size of the picture itself first,
  // and the cropper never replaces it with the copy's.
  preparingText?: () => string | null;
}

// Stores a selection the way every owner must: clamped into the picture, whole pixels.
export function clampedSelection(rect: Rect, natural: Size): Rect | null {
  if (!(rect.width > 0) || !(rect.height > 0)) return null;
  return clampRect(rect, natural);
}

// The selection shows a handle at each place a pointer can resize it from.
const HANDLES: readonly Handle[] = ["nw", "n", "ne", "e", "se", "s", "sw", "w"];

export function cropperHandles(): TemplateResult {
  return html`${HANDLES.map(
    (handle) => html`<span class="cropper-handle cropper-handle--${handle}" aria-hidden="true"></span>`,
  )}`;
}

// What every owner's stage carries so that the keyboard reaches it first.
export const cropperStageLabel = () => translate("cropper.stageAria");

export function cropperTemplate(owner: CropperOwner): TemplateResult {
  const p = owner.prefix;
  const natural = owner.naturalSize();
  const ready = !owner.applying() && owner.selection() !== null && natural.width > 0 && natural.height > 0;
  const preparing = owner.preparingText?.() ?? null;
  // lit-html cannot bind attribute names, so the owner's attribute set is added by
  // the binder below; the template marks its parts with one shared attribute.
  return html`<div
    class="settings-cropperBackdrop"
    data-cropper-part="backdrop"
    data-cropper-prefix=${p}
    @mousedown=${(event: MouseEvent) => {
      if (event.target === event.currentTarget && !owner.applying()) owner.close();
    }}
  >
    <div
      class="settings-cropperModal"
      role="dialog"
      aria-modal="true"
      aria-label=${translate("settings.wallpaperCropTitle")}
    >
      <h3 class="settings-cropperModal__title">${translate("settings.wallpaperCropTitle")}</h3>
      <p class="settings-cropperModal__hint">${translate("settings.wallpaperCropHint")}</p>
      <div
        class="settings-cropperStage"
        data-cropper-part="stage"
        tabindex="0"
        role="group"
        aria-label=${cropperStageLabel()}
        data-autofocus
      >
        ${
          preparing === null
            ? html`<img
                class="settings-cropperImage"
                data-cropper-part="image"
                draggable="false"
                decoding="async"
                src=${owner.imageDataUrl()}
                alt=${owner.altText}
              />`
            : html`<p class="settings-cropperStage__progress" role="status" data-cropper-preparing>
                <span class="card__imageLoadingSpinner" aria-hidden="true"></span>${preparing}
              </p>`
        }
        <div class="settings-cropperSelection is-hidden" data-cropper-part="selection">${cropperHandles()}</div>
      </div>
      <div class="settings-cropperModal__actions">
        ${
          owner.applying() && owner.busyText
            ? html`<p class="settings-cropperModal__progress" role="status" data-cropper-progress>
                <span class="card__imageLoadingSpinner" aria-hidden="true"></span>${owner.busyText()}
              </p>`
            : nothing
        }
        <button
          type="button"
          class="settings-folderBtn settings-folderBtn--danger"
          data-cropper-part="cancel"
          ?disabled=${owner.applying()}
          @click=${() => {
            if (!owner.applying()) owner.close();
          }}
        >
          ${translate("button.cancel")}
        </button>
        <button
          type="button"
          class="settings-folderBtn settings-galleryAccept${ready ? " is-ready" : ""}"
          data-cropper-part="accept"
          ?disabled=${!ready}
          @click=${owner.accept}
        >
          ${translate("button.accept")}
        </button>
      </div>
    </div>
  </div>`;
}

type Gesture =
  | { kind: "draw"; anchor: { x: number; y: number } }
  | { kind: "move"; offset: { x: number; y: number }; start: Rect }
  | { kind: "resize"; handle: Handle; start: Rect };

interface Binding {
  owner: CropperOwner;
  stage: HTMLElement;
  image: HTMLImageElement;
  selectionBox: HTMLElement;
  accept: HTMLButtonElement | null;
  gesture: Gesture | null;
  shown: Rect | null;
}

const bindings = new WeakMap<HTMLElement, Binding>();

function naturalOf(binding: Binding): Size {
  const owned = binding.owner.naturalSize();
  if (owned.width > 0 && owned.height > 0) return owned;
  return { width: binding.image.naturalWidth, height: binding.image.naturalHeight };
}

function layoutOf(binding: Binding): Layout | null {
  return computeLayout({ width: binding.image.clientWidth, height: binding.image.clientHeight }, naturalOf(binding));
}

function placeSelection(binding: Binding, rect: Rect | null): void {
  const layout = layoutOf(binding);
  const natural = naturalOf(binding);
  const box = binding.selectionBox;
  if (!rect || !layout) {
    box.classList.add("is-hidden");
    return;
  }
  const place = selectionBoxStyle(rect, layout, natural);
  box.classList.remove("is-hidden");
  box.style.left = `${binding.image.offsetLeft + place.x}px`;
  box.style.top = `${binding.image.offsetTop + place.y}px`;
  box.style.width = `${place.width}px`;
  box.style.height = `${place.height}px`;
}

function refreshAccept(binding: Binding): void {
  const natural = binding.owner.naturalSize();
  const ready = !binding.owner.applying() && binding.owner.selection() !== null && natural.width > 0;
  if (!binding.accept) return;
  binding.accept.disabled = !ready;
  binding.accept.classList.toggle("is-ready", ready);
}

function pointOf(binding: Binding, event: PointerEvent, clamp: boolean): { x: number; y: number } | null {
  const layout = layoutOf(binding);
  if (!layout) return null;
  const box = binding.image.getBoundingClientRect();
  return toSourcePoint(event.clientX - box.left, event.clientY - box.top, layout, naturalOf(binding), clamp);
}

// The picture can know its size a moment before its load event reaches us; the
// owner must know it too, or the selection a gesture makes would be refused.
function shareNaturalSize(binding: Binding): void {
  const owned = binding.owner.naturalSize();
  if (!(owned.width > 0 && owned.height > 0) && binding.image.naturalWidth > 0) {
    binding.owner.setNaturalSize(binding.image.naturalWidth, binding.image.naturalHeight);
  }
}

function onPointerDown(binding: Binding, event: PointerEvent): void {
  if (event.button !== 0) return;
  shareNaturalSize(binding);
  const point = pointOf(binding, event, false);
  if (!point) return;
  event.preventDefault();
  binding.stage.setPointerCapture?.(event.pointerId);
  const current = binding.owner.selection();
  const handle = current ? handleAt(point, current, layoutOf(binding), naturalOf(binding)) : null;
  if (current && handle) binding.gesture = { kind: "resize", handle, start: current };
  else if (current && isInside(point, current))
    binding.gesture = { kind: "move", start: current, offset: { x: point.x - current.x, y: point.y - current.y } };
  else binding.gesture = { kind: "draw", anchor: point };
  binding.shown = null;
}

function gestureRect(binding: Binding, gesture: Gesture, point: { x: number; y: number }): Rect | null {
  const ratio = binding.owner.ratio ?? 16 / 9;
  const natural = naturalOf(binding);
  switch (gesture.kind) {
    case "draw":
      return drawRect(gesture.anchor, point, ratio, natural);
    case "move":
      return moveRect(gesture.start, point, gesture.offset, natural);
    default:
      return gesture.handle.length === 2
        ? resizeFromCorner(gesture.handle as "nw" | "ne" | "sw" | "se", gesture.start, point, ratio, natural)
        : resizeFromEdge(gesture.handle as "n" | "s" | "w" | "e", gesture.start, point, ratio, natural);
  }
}

function onPointerMove(binding: Binding, event: PointerEvent): void {
  const gesture = binding.gesture;
  if (!gesture) {
    binding.stage.style.cursor = hoverCursor(binding, event);
    return;
  }
  const point = pointOf(binding, event, true);
  if (!point) return;
  const rect = gestureRect(binding, gesture, point);
  if (!rect) return;
  binding.shown = rect;
  placeSelection(binding, rect);
}

function hoverCursor(binding: Binding, event: PointerEvent): string {
  const point = pointOf(binding, event, false);
  if (!point) return "default";
  const current = binding.owner.selection();
  if (current) {
    const handle = handleAt(point, current, layoutOf(binding), naturalOf(binding));
    if (handle) return HANDLE_CURSORS[handle];
    if (isInside(point, current)) return "move";
  }
  return "crosshair";
}

// The keyboard's road to the same selection: Enter or an arrow key on a picture
// without a selection selects the largest centred rectangle; arrows then move it,
// Shift with arrows resizes it, and Enter presses Accept.
function onKeyDown(binding: Binding, event: KeyboardEvent): void {
  if (event.altKey || event.ctrlKey || event.metaKey) return;
  if (event.key !== "Enter" && !isArrowKey(event.key)) return;
  event.preventDefault();
  if (binding.gesture || binding.owner.applying()) return;
  shareNaturalSize(binding);
  const natural = binding.owner.naturalSize();
  if (!(natural.width > 0 && natural.height > 0)) return;
  const current = binding.owner.selection();
  const ratio = binding.owner.ratio ?? 16 / 9;
  if (current && event.key === "Enter") {
    if (binding.accept && !binding.accept.disabled) binding.accept.click();
    return;
  }
  const rect = current ? keyedRect(current, event.key, event.shiftKey, ratio, natural) : centredRect(ratio, natural);
  if (!rect) return;
  binding.owner.setSelection(rect);
  placeSelection(binding, binding.owner.selection());
  refreshAccept(binding);
}

function onPointerEnd(binding: Binding, event: PointerEvent): void {
  if (!binding.gesture) return;
  binding.gesture = null;
  if (binding.stage.hasPointerCapture?.(event.pointerId)) binding.stage.releasePointerCapture(event.pointerId);
  binding.stage.style.cursor = "crosshair";
  const result = binding.shown ?? binding.owner.selection();
  binding.shown = null;
  if (result) binding.owner.setSelection(result);
  placeSelection(binding, binding.owner.selection());
  refreshAccept(binding);
}

// The picture element's natural size goes to an owner that does not know its own:
// an owner that shows a smaller copy of the picture already holds the real size.
function reportNaturalSize(binding: Binding): void {
  const { naturalWidth, naturalHeight } = binding.image;
  const owned = binding.owner.naturalSize();
  if (naturalWidth > 0 && naturalHeight > 0 && !(owned.width > 0 && owned.height > 0))
    binding.owner.setNaturalSize(naturalWidth, naturalHeight);
  placeSelection(binding, binding.owner.selection());
  refreshAccept(binding);
}

function watchLoad(binding: Binding): void {
  const image = binding.image;
  if (image.complete && image.naturalWidth > 0) reportNaturalSize(binding);
  else
    image.addEventListener(
      "load",
      () => {
        if (binding.image === image) reportNaturalSize(binding);
      },
      { once: true },
    );
}

// Binds the cropper after each draw of its owner's layer; elements already bound
// only get their selection box placed again.
export function bindCropper(root: ParentNode, owner: CropperOwner): void {
  const backdrop = root.querySelector<HTMLElement>(`[data-cropper-prefix="${owner.prefix}"]`);
  if (!backdrop) return;
  const part = (name: string) => backdrop.querySelector<HTMLElement>(`[data-cropper-part="${name}"]`);
  const stage = part("stage");
  const image = part("image") as HTMLImageElement | null;
  const selectionBox = part("selection");
  for (const [name, element] of [
    ["backdrop", backdrop],
    ["stage", stage],
    ["image", image],
    ["selection", selectionBox],
    ["accept", part("accept")],
    ["cancel", part("cancel")],
  ] as const) {
    element?.setAttribute(`${owner.prefix}-${name}`, "");
  }
  // While the owner prepares the stage's picture there is nothing to select on.
  if (!stage || !image || !selectionBox) return;
  let binding = bindings.get(stage);
  if (!binding) {
    binding = {
      owner,
      stage,
      image,
      selectionBox,
      accept: part("accept") as HTMLButtonElement | null,
      gesture: null,
      shown: null,
    };
    bindings.set(stage, binding);
    const b = binding;
    stage.style.cursor = "crosshair";
    stage.addEventListener("pointerdown", (event) => onPointerDown(b, event));
    stage.addEventListener("pointermove", (event) => onPointerMove(b, event));
    stage.addEventListener("pointerup", (event) => onPointerEnd(b, event));
    stage.addEventListener("pointercancel", (event) => onPointerEnd(b, event));
    stage.addEventListener("keydown", (event) => onKeyDown(b, event));
    stage.addEventListener("pointerleave", () => {
      if (!b.gesture) stage.style.cursor = "crosshair";
    });
    watchLoad(b);
  } else if (binding.image !== image) {
    binding.image = image;
    watchLoad(binding);
  }
  binding.owner = owner;
  binding.accept = part("accept") as HTMLButtonElement | null;
  if (!binding.gesture) placeSelection(binding, owner.selection());
  refreshAccept(binding);
}
