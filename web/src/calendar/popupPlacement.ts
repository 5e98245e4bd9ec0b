// Where the month view's day popup opens for a count dot: below the dot in the
// grid's upper three rows and above it in the lower three, nudged inwards at the
// side columns, and always inside the calendar's shell.

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export interface PopupPlacementInput {
  dot: Box;
  count: number;
  row: number; // 1..6
  column: number; // 1..7
  bounds: Box;
  windowWidth: number;
  windowHeight: number;
  // The popup's height as drawn, once it is: its items are as tall as their titles
  // and tags make them, which the estimate from the count alone cannot know.
  drawnHeight?: number;
}

export function popupSize(count: number, windowWidth: number, windowHeight: number): { width: number; height: number } {
  const n = Number.isFinite(count) && count > 0 ? count : 1;
  const rows = Math.min(2, Math.max(1, n));
  const width = Math.min(256, windowWidth - 20);
  const height = Math.min(n > 2 ? 200 : 34 + rows * 46 + (rows - 1) * 10 + 12, windowHeight - 20);
  return { width, height };
}

export function placeMonthPopup(input: PopupPlacementInput): { x: number; y: number } {
  const { dot, bounds, row, column } = input;
  const estimate = popupSize(input.count, input.windowWidth, input.windowHeight);
  const width = estimate.width;
  const height = input.drawnHeight ?? estimate.height;
  const margin = column === 1 || column === 7 ? 22 : 10;
  const nudge = column === 1 ? 16 : column === 7 ? -16 : 0;
  const centre = (dot.left + dot.right) / 2;
  const minX = bounds.left + margin;
  const x = Math.min(Math.max(centre - width / 2 + nudge, minX), Math.max(minX, bounds.right - margin - width));

  const below = dot.bottom + 6;
  const above = dot.top - 10 - height;
  let y = row <= 3 ? below : above;
  if (y === below && below + height > bounds.bottom - 10) y = above;
  else if (y === above && above < bounds.top + 10) y = below;
  const minY = bounds.top + 10;
  y = Math.min(Math.max(y, minY), Math.max(minY, bounds.bottom - 10 - height));
  return { x, y };
}
