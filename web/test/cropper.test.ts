import { describe, expect, it } from "vitest";
import {
  centredRect,
  clampRect,
  computeLayout,
  drawRect,
  handleAt,
  keyedRect,
  moveRect,
  resizeFromCorner,
  resizeFromEdge,
  toSourcePoint,
} from "../src/cropper/geometry";
import { cropOutputSize } from "../src/editor/cropDraw";

const Q = 16 / 9;
const wide = { width: 1920, height: 1080 };

describe("crop output", () => {
  it.each([
    [
      { x: 0, y: 0, width: 640, height: 360 },
      { width: 640, height: 360 },
    ],
    [
      { x: 10, y: 10, width: 7999.6, height: 4499.8 },
      { width: 1440, height: 810 },
    ],
    [
      { x: 0, y: 0, width: 1080, height: 1920 },
      { width: 810, height: 1440 },
    ],
    [
      { x: 0, y: 0, width: 0.4, height: 0.2 },
      { width: 1, height: 1 },
    ],
  ])("draws %o at %o", (rect, size) => {
    expect(cropOutputSize(rect)).toEqual(size);
  });
});

describe("layout", () => {
  it("fits the picture centred and maps pointer positions to source pixels", () => {
    const layout = computeLayout({ width: 960, height: 960 }, wide)!;
    expect(layout).toMatchObject({ shownWidth: 960, shownHeight: 540, offsetX: 0, offsetY: 210 });
    expect(toSourcePoint(480, 480, layout, wide, false)).toEqual({ x: 960, y: 540 });
    expect(toSourcePoint(480, 100, layout, wide, false)).toBeNull();
    expect(toSourcePoint(-50, 100, layout, wide, true)).toEqual({ x: 0, y: 0 });
    expect(computeLayout({ width: 0, height: 10 }, wide)).toBeNull();
  });
});

describe("drawing", () => {
  it("selects the whole picture when dragged past the far corner", () => {
    expect(drawRect({ x: 0, y: 0 }, { x: 5000, y: 5000 }, Q, wide)).toEqual({ x: 0, y: 0, width: 1920, height: 1080 });
    expect(drawRect({ x: 0, y: 0 }, { x: 5000, y: 5000 }, Q, { width: 1080, height: 1920 })).toEqual({
      x: 0,
      y: 0,
      width: 1080,
      height: 607,
    });
  });

  it("makes nothing of a click or a tiny drag, and draws up and left", () => {
    expect(drawRect({ x: 100, y: 100 }, { x: 100, y: 100 }, Q, wide)).toBeNull();
    expect(drawRect({ x: 100, y: 100 }, { x: 102, y: 101 }, Q, wide)).toBeNull();
    const r = drawRect({ x: 500, y: 500 }, { x: 340, y: 410 }, Q, wide)!;
    expect(r.x + r.width).toBeLessThanOrEqual(500);
    expect(r.width / r.height).toBeCloseTo(Q, 1);
  });

  it("selects a picture smaller than the least drawn rectangle whole", () => {
    for (const natural of [
      { width: 1, height: 1 },
      { width: 3, height: 1 },
      { width: 1, height: 5 },
    ]) {
      const r = drawRect({ x: 0, y: 0 }, { x: 50, y: 50 }, Q, natural);
      expect(r, `${natural.width} x ${natural.height}`).not.toBeNull();
      expect(r!.x + r!.width).toBeLessThanOrEqual(natural.width);
      expect(r!.y + r!.height).toBeLessThanOrEqual(natural.height);
    }
    expect(drawRect({ x: 0, y: 0 }, { x: 0, y: 0 }, Q, { width: 1, height: 1 })).toBeNull();
  });

  it("keeps a square at ratio 1", () => {
    const r = drawRect({ x: 10, y: 10 }, { x: 300, y: 90 }, 1, wide)!;
    expect(r.width).toBe(r.height);
  });
});

describe("resizing and moving", () => {
  const atRight = { x: 1000, y: 300, width: 920, height: 517 };

  it("cannot widen past the border and stops at the minimum", () => {
    expect(resizeFromEdge("e", atRight, { x: 1920, y: 500 }, Q, wide)!.width).toBe(920);
    expect(resizeFromEdge("e", atRight, { x: 200, y: 500 }, Q, wide)).toMatchObject({ x: 1000, width: 16, height: 9 });
  });

  it("keeps the opposite corner when a corner is dragged", () => {
    const start = { x: 400, y: 300, width: 320, height: 180 };
    const r = resizeFromCorner("nw", start, { x: 0, y: 0 }, Q, wide)!;
    expect(r.x + r.width).toBe(720);
    expect(r.y + r.height).toBe(480);
    expect(r.x).toBe(0);
  });

  it("moves without changing size and stops at every border", () => {
    const start = { x: 100, y: 100, width: 320, height: 180 };
    expect(moveRect(start, { x: 5000, y: 5000 }, { x: 10, y: 10 }, wide)).toEqual({
      x: 1600,
      y: 900,
      width: 320,
      height: 180,
    });
    expect(moveRect(start, { x: -10, y: 0 }, { x: 10, y: 10 }, wide)).toEqual({ x: 0, y: 0, width: 320, height: 180 });
  });

  it("finds the handle under a point", () => {
    const rect = { x: 100, y: 100, width: 320, height: 180 };
    expect(handleAt({ x: 102, y: 98 }, rect, null, wide)).toBe("nw");
    expect(handleAt({ x: 420, y: 200 }, rect, null, wide)).toBe("e");
    expect(handleAt({ x: 250, y: 200 }, rect, null, wide)).toBeNull();
    expect(handleAt({ x: 50, y: 50 }, rect, null, wide)).toBeNull();
  });

  it("clamps every rectangle into the picture in whole pixels", () => {
    expect(clampRect({ x: 1950.7, y: -4, width: 40.9, height: 0.2 }, wide)).toEqual({
      x: 1919,
      y: 0,
      width: 1,
      height: 1,
    });
    expect(clampRect({ x: 0, y: 0, width: 5, height: 5 }, { width: 0, height: 5 })).toBeNull();
  });
});

describe("by keyboard", () => {
  it("selects the largest centred rectangle of the ratio", () => {
    expect(centredRect(Q, wide)).toEqual({ x: 0, y: 0, width: 1920, height: 1080 });
    expect(centredRect(Q, { width: 1080, height: 1920 })).toEqual({ x: 0, y: 656, width: 1080, height: 607 });
    expect(centredRect(1, wide)).toEqual({ x: 420, y: 0, width: 1080, height: 1080 });
    expect(centredRect(Q, { width: 0, height: 10 })).toBeNull();
  });

  it("moves by a fiftieth of the picture and stops at the borders without changing size", () => {
    const start = { x: 30, y: 30, width: 320, height: 180 };
    expect(keyedRect(start, "ArrowRight", false, Q, wide)).toEqual({ ...start, x: 68 });
    expect(keyedRect(start, "ArrowUp", false, Q, wide)).toEqual({ ...start, y: 8 });
    expect(keyedRect(keyedRect(start, "ArrowUp", false, Q, wide)!, "ArrowUp", false, Q, wide)).toEqual({
      ...start,
      y: 0,
    });
    expect(keyedRect(start, "ArrowLeft", false, Q, wide)).toEqual({ ...start, x: 0 });
    expect(keyedRect(start, "Enter", false, Q, wide)).toBeNull();
  });

  it("resizes with Shift from the top-left corner, keeping the ratio, the border and the minimum", () => {
    const start = { x: 100, y: 100, width: 320, height: 180 };
    const grown = keyedRect(start, "ArrowRight", true, Q, wide)!;
    expect(grown).toMatchObject({ x: 100, y: 100, width: 358 });
    expect(grown.height).toBe(Math.trunc(358 / Q));
    expect(keyedRect(start, "ArrowUp", true, Q, wide)).toMatchObject({ x: 100, y: 100, width: 282 });
    let rect = start;
    for (let i = 0; i < 20; i += 1) rect = keyedRect(rect, "ArrowLeft", true, Q, wide)!;
    expect(rect).toEqual({ x: 100, y: 100, width: 16, height: 9 });
    const atCorner = { x: 1600, y: 900, width: 320, height: 180 };
    expect(keyedRect(atCorner, "ArrowDown", true, Q, wide)).toEqual(atCorner);
  });
});
