// The cropper's geometry: where the picture is drawn in its box, how pointer
// positions map to source pixels, and how a selection is drawn, moved and resized
// with a fixed aspect ratio without ever leaving the picture.

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface Size {
  width: number;
  height: number;
}

export interface Layout {
  scale: number;
  shownWidth: number;
  shownHeight: number;
  offsetX: number;
  offsetY: number;
}

export type Handle = "nw" | "ne" | "sw" | "se" | "n" | "s" | "w" | "e";

export const MIN_SELECTION_WIDTH = 16;
export const HANDLE_TOLERANCE_PX = 10;
export const HANDLE_TOLERANCE_FALLBACK = 8;
export const MIN_DRAWN = 2;

// The picture fitted into its box with its proportions kept, centred.
export function computeLayout(box: Size, natural: Size): Layout | null {
  if (box.width <= 0 || box.height <= 0 || natural.width <= 0 || natural.height <= 0) return null;
  const scale = Math.min(box.width / natural.width, box.height / natural.height);
  const shownWidth = Math.max(1, natural.width * scale);
  const shownHeight = Math.max(1, natural.height * scale);
  return {
    scale,
    shownWidth,
    shownHeight,
    offsetX: (box.width - shownWidth) / 2,
    offsetY: (box.height - shownHeight) / 2,
  };
}

// The selection box's place in screen pixels, relative to the picture element's box.
export function selectionBoxStyle(rect: Rect, layout: Layout, natural: Size): Rect {
  return {
    x: layout.offsetX + (rect.x / natural.width) * layout.shownWidth,
    y: layout.offsetY + (rect.y / natural.height) * layout.shownHeight,
    width: (rect.width / natural.width) * layout.shownWidth,
    height: (rect.height / natural.height) * layout.shownHeight,
  };
}

// A pointer position in the box as a source point (not rounded). Outside the shown
// picture there is no point, except during a gesture, when it is held at the edges.
export function toSourcePoint(
  px: number,
  py: number,
  layout: Layout,
  natural: Size,
  clampToPicture: boolean,
): { x: number; y: number } | null {
  let sx = px - layout.offsetX;
  let sy = py - layout.offsetY;
  const inside = sx >= 0 && sy >= 0 && sx <= layout.shownWidth && sy <= layout.shownHeight;
  if (!inside) {
    if (!clampToPicture) return null;
    sx = Math.min(Math.max(sx, 0), layout.shownWidth);
    sy = Math.min(Math.max(sy, 0), layout.shownHeight);
  }
  return { x: (sx / layout.shownWidth) * natural.width, y: (sy / layout.shownHeight) * natural.height };
}

export function handleAt(
  point: { x: number; y: number },
  rect: Rect,
  layout: Layout | null,
  natural: Size,
): Handle | null {
  const tx = layout ? (HANDLE_TOLERANCE_PX / layout.shownWidth) * natural.width : HANDLE_TOLERANCE_FALLBACK;
  const ty = layout ? (HANDLE_TOLERANCE_PX / layout.shownHeight) * natural.height : HANDLE_TOLERANCE_FALLBACK;
  const { x: px, y: py } = point;
  if (px < rect.x - tx || px > rect.x + rect.width + tx || py < rect.y - ty || py > rect.y + rect.height + ty)
    return null;
  const left = Math.abs(px - rect.x) <= tx;
  const right = Math.abs(px - (rect.x + rect.width)) <= tx;
  const top = Math.abs(py - rect.y) <= ty;
  const bottom = Math.abs(py - (rect.y + rect.height)) <= ty;
  if (top && left) return "nw";
  if (top && right) return "ne";
  if (bottom && left) return "sw";
  if (bottom && right) return "se";
  if (top) return "n";
  if (bottom) return "s";
  if (left) return "w";
  if (right) return "e";
  return null;
}

export function isInside(point: { x: number; y: number }, rect: Rect): boolean {
  return point.x >= rect.x && point.x <= rect.x + rect.width && point.y >= rect.y && point.y <= rect.y + rect.height;
}

// Every result passes through here: whole pixels, at least 1 x 1, inside the picture.
export function clampRect(rect: Rect, natural: Size): Rect | null {
  const W = natural.width;
  const H = natural.height;
  if (!(W > 0) || !(H > 0)) return null;
  let x = Math.max(0, Math.trunc(rect.x));
  let y = Math.max(0, Math.trunc(rect.y));
  let width = Math.max(1, Math.trunc(rect.width));
  let height = Math.max(1, Math.trunc(rect.height));
  if (x >= W) x = W - 1;
  if (y >= H) y = H - 1;
  width = Math.max(1, Math.min(width, W - x));
  height = Math.max(1, Math.min(height, H - y));
  return { x, y, width, height };
}

const clampTo = (value: number, low: number, high: number) => Math.min(Math.max(value, low), high);

// A rectangle with one corner fixed at the anchor and the opposite one following the
// pointer along the aspect diagonal.
export function cornerRect(
  anchor: { x: number; y: number },
  pointer: { x: number; y: number },
  sx: 1 | -1,
  sy: 1 | -1,
  ratio: number,
  natural: Size,
  withMinimum: boolean,
): Rect | null {
  const W = natural.width;
  const H = natural.height;
  if (!(W > 0) || !(H > 0)) return null;
  const ax = clampTo(anchor.x, 0, W);
  const ay = clampTo(anchor.y, 0, H);
  const px = clampTo(pointer.x, 0, W);
  const py = clampTo(pointer.y, 0, H);
  const rw = sx === 1 ? W - ax : ax;
  const rh = sy === 1 ? H - ay : ay;
  const wmax = Math.max(0, Math.min(rw, rh * ratio));
  if (wmax === 0) return null;
  const dx = sx * (px - ax);
  const dy = sy * (py - ay);
  let w = (dx + dy / ratio) / (1 + 1 / (ratio * ratio));
  if (!Number.isFinite(w)) return null;
  w = clampTo(w, 0, wmax);
  if (withMinimum) w = Math.max(w, Math.min(MIN_SELECTION_WIDTH, wmax));
  // A picture smaller than the least drawn rectangle can still be selected whole.
  else if (w <= 0 || w < Math.min(MIN_DRAWN, wmax) || w / ratio < Math.min(MIN_DRAWN, wmax / ratio)) return null;
  const h = w / ratio;
  return clampRect({ x: sx === 1 ? ax : ax - w, y: sy === 1 ? ay : ay - h, width: w, height: h }, natural);
}

// Resizing from a corner handle keeps the opposite corner in place.
export function resizeFromCorner(
  handle: "nw" | "ne" | "sw" | "se",
  start: Rect,
  pointer: { x: number; y: number },
  ratio: number,
  natural: Size,
): Rect | null {
  const right = start.x + start.width;
  const bottom = start.y + start.height;
  switch (handle) {
    case "nw":
      return cornerRect({ x: right, y: bottom }, pointer, -1, -1, ratio, natural, true);
    case "ne":
      return cornerRect({ x: start.x, y: bottom }, pointer, 1, -1, ratio, natural, true);
    case "sw":
      return cornerRect({ x: right, y: start.y }, pointer, -1, 1, ratio, natural, true);
    default:
      return cornerRect({ x: start.x, y: start.y }, pointer, 1, 1, ratio, natural, true);
  }
}

// Resizing from an edge handle keeps the opposite edge and the centre across it.
export function resizeFromEdge(
  handle: "n" | "s" | "w" | "e",
  start: Rect,
  pointer: { x: number; y: number },
  ratio: number,
  natural: Size,
): Rect | null {
  const W = natural.width;
  const H = natural.height;
  if (!(W > 0) || !(H > 0)) return null;
  if (handle === "w" || handle === "e") {
    const fixed = handle === "w" ? start.x + start.width : start.x;
    const wanted = handle === "w" ? fixed - pointer.x : pointer.x - fixed;
    const room = Math.min(handle === "w" ? fixed : W - fixed, H * ratio);
    if (room <= 0) return null;
    const width = Math.max(clampTo(wanted, 0, room), Math.min(MIN_SELECTION_WIDTH, room));
    const height = width / ratio;
    const centre = start.y + start.height / 2;
    const y = clampTo(centre - height / 2, 0, H - height);
    return clampRect({ x: handle === "w" ? fixed - width : fixed, y, width, height }, natural);
  }
  const fixed = handle === "n" ? start.y + start.height : start.y;
  const wanted = handle === "n" ? fixed - pointer.y : pointer.y - fixed;
  const room = Math.min(handle === "n" ? fixed : H - fixed, W / ratio);
  if (room <= 0) return null;
  const height = Math.max(clampTo(wanted, 0, room), Math.min(MIN_SELECTION_WIDTH / ratio, room));
  const width = height * ratio;
  const centre = start.x + start.width / 2;
  const x = clampTo(centre - width / 2, 0, W - width);
  return clampRect({ x, y: handle === "n" ? fixed - height : fixed, width, height }, natural);
}

// Moving keeps the size and stops at the picture's borders.
export function moveRect(
  start: Rect,
  point: { x: number; y: number },
  offset: { x: number; y: number },
  natural: Size,
): Rect | null {
  const x = clampTo(point.x - offset.x, 0, natural.width - start.width);
  const y = clampTo(point.y - offset.y, 0, natural.height - start.height);
  return clampRect({ x, y, width: start.width, height: start.height }, natural);
}

// Drawing from a press point: the direction follows the pointer's side of the anchor.
export function drawRect(
  anchor: { x: number; y: number },
  pointer: { x: number; y: number },
  ratio: number,
  natural: Size,
): Rect | null {
  const sx = pointer.x >= anchor.x ? 1 : -1;
  const sy = pointer.y >= anchor.y ? 1 : -1;
  return cornerRect(anchor, pointer, sx, sy, ratio, natural, false);
}

export const HANDLE_CURSORS: Record<Handle, string> = {
  n: "ns-resize",
  s: "ns-resize",
  e: "ew-resize",
  w: "ew-resize",
  ne: "nesw-resize",
  sw: "nesw-resize",
  nw: "nwse-resize",
  se: "nwse-resize",
};

// The largest rectangle of the ratio that the picture holds, centred: what a key
// press selects on a picture that has no selection yet.
export function centredRect(ratio: number, natural: Size): Rect | null {
  const W = natural.width;
  const H = natural.height;
  if (!(W > 0) || !(H > 0) || !(ratio > 0)) return null;
  const width = Math.min(W, H * ratio);
  const height = width / ratio;
  return clampRect({ x: (W - width) / 2, y: (H - height) / 2, width, height }, natural);
}

// One arrow key press: a fiftieth of the picture, at least one pixel.
export function keyStep(natural: Size): { x: number; y: number } {
  return { x: Math.max(1, Math.round(natural.width / 50)), y: Math.max(1, Math.round(natural.height / 50)) };
}

const ARROWS: Record<string, { dx: number; dy: number }> = {
  ArrowLeft: { dx: -1, dy: 0 },
  ArrowRight: { dx: 1, dy: 0 },
  ArrowUp: { dx: 0, dy: -1 },
  ArrowDown: { dx: 0, dy: 1 },
};

export function isArrowKey(key: string): boolean {
  return key in ARROWS;
}

// An arrow key on a selection: moves it by one step, or with Shift resizes it from
// its bottom-right corner (right and down grow it, left and up shrink it), through
// the same rules, clamps and minimum as the pointer's move and corner gestures.
export function keyedRect(current: Rect, key: string, shift: boolean, ratio: number, natural: Size): Rect | null {
  const arrow = ARROWS[key];
  if (!arrow) return null;
  const step = keyStep(natural);
  if (!shift) {
    const point = { x: current.x + arrow.dx * step.x, y: current.y + arrow.dy * step.y };
    return moveRect(current, point, { x: 0, y: 0 }, natural);
  }
  const grow = (arrow.dx || arrow.dy) * step.x;
  const corner = { x: current.x + current.width + grow, y: current.y + current.height + grow / ratio };
  return resizeFromCorner("se", current, corner, ratio, natural);
}
