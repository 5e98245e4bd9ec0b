import { describe, expect, it } from "vitest";
import { blurredRoundRect } from "../src/views/blurredShape.mjs";

// The share of a pixel inside a rounded rectangle, from a 4 x 4 grid of samples.
function sampledCoverage(px: number, py: number, box: { x: number; y: number; w: number; h: number }, r: number) {
  let inside = 0;
  for (let sy = 0; sy < 4; sy += 1) {
    for (let sx = 0; sx < 4; sx += 1) {
      const x = px + (sx + 0.5) / 4;
      const y = py + (sy + 0.5) / 4;
      if (x < box.x || x > box.x + box.w || y < box.y || y > box.y + box.h) continue;
      const cx = Math.min(Math.max(x, box.x + r), box.x + box.w - r);
      const cy = Math.min(Math.max(y, box.y + r), box.y + box.h - r);
      if ((x - cx) ** 2 + (y - cy) ** 2 <= r * r) inside += 1;
    }
  }
  return inside / 16;
}

describe("blurred rounded rectangle", () => {
  // With a blur far below a pixel, the picture is the moved shape itself wherever it
  // does not overlap the cut-out box, so every pixel shows how the shape was sampled.
  it.each([
    { name: "whole-pixel box", box: { x: 4, y: 3, w: 20, h: 9 }, radius: 4 },
    { name: "box on fractions of pixels", box: { x: 3.3, y: 2.75, w: 17.6, h: 10.4 }, radius: 5.5 },
    { name: "radius past half the height", box: { x: 5, y: 2, w: 22, h: 8 }, radius: 6 },
    { name: "square corners", box: { x: 2.5, y: 1.5, w: 12, h: 7 }, radius: 0 },
  ])("samples the shape's edges and corners: $name", ({ box, radius }) => {
    const width = 32;
    const height = 44;
    const offsetY = 24;
    const picture = blurredRoundRect({ width, height, box, radius, sigma: 0.01, offsetY });
    const moved = { ...box, y: box.y + offsetY };
    for (let y = 20; y < height; y += 1) {
      for (let x = 0; x < width; x += 1) {
        expect(picture[y * width + x], `pixel ${x},${y}`).toBeCloseTo(sampledCoverage(x, y, moved, radius), 12);
      }
    }
  });
});
