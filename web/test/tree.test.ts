import { describe, expect, it } from "vitest";
import { createInitialCatalogState, type CatalogUiState } from "../src/catalog/state";
import { withCardDefaults } from "../src/catalog/cardRules";
import { appendNode, canMoveNode, moveNodeIn, newNodeId } from "../src/tree/moves";
import {
  clampMenuPosition,
  menuGeometry,
  menuStyleProperties,
  panelHeight,
  submenuTop,
} from "../src/tree/menuGeometry";

// home > p1 > p2, home > a (series), p1 > m (movie)
function tree(): CatalogUiState {
  const state = createInitialCatalogState();
  const add = (id: string, kind: string, parent: string) =>
    appendNode(state, { id, kind, title: id, imageSrc: "" }, parent, withCardDefaults({ name: id }));
  add("p1", "playlist", "home");
  add("p2", "playlist", "p1");
  add("a", "anime", "home");
  add("m", "movie", "p1");
  return state;
}

describe("moves", () => {
  it.each([
    ["a", "p2", true],
    ["p1", "p2", false], // into its own subtree
    ["p2", "p2", false],
    ["home", "p1", false],
    ["a", "home", false], // already there
    ["a", "m", false], // not a playlist
    ["a", "gone", false],
    ["", "p1", false],
    ["p2", "home", true],
  ])("%s into %s is %s", (node, target, allowed) => {
    expect(canMoveNode(tree(), node, target)).toBe(allowed);
  });

  it("moves to the end of the target and keeps the path valid", () => {
    const state = tree();
    state.currentPath = ["home", "p1", "p2"];
    expect(moveNodeIn(state, "p2", "home")).toBe(true);
    expect(state.childrenByPlaylistId.home).toEqual(["p1", "a", "p2"]);
    expect(state.childrenByPlaylistId.p1).toEqual(["m"]);
    expect(state.parentById.p2).toBe("home");
    expect(moveNodeIn(state, "p1", "p1")).toBe(false);
  });

  it("makes UUIDs, or a time-and-random id without them", () => {
    expect(newNodeId("item")).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(newNodeId("item", {})).toMatch(/^item-\d+-[0-9a-f]+$/);
  });
});

describe("context menu geometry", () => {
  it("sizes panels by their items", () => {
    expect([1, 2, 3, 5].map(panelHeight)).toEqual([68, 123, 178, 288]);
    const g = menuGeometry("item", 5, 100, 200, 1600);
    expect(g).toMatchObject({
      flipLeft: false,
      left: 88,
      top: 200,
      openWidth: 464,
      closedWidth: 244,
      openHeight: 312,
      stepY: 300,
    });
    expect(g.submenuLeft).toBe(232);
  });

  it("opens the submenu to the left near the right edge", () => {
    const g = menuGeometry("grid", 2, 1500, 3, 1600);
    expect(g).toMatchObject({ flipLeft: true, openWidth: 244, left: 1348, top: 8, submenuLeft: -208 });
    // Scopes without a submenu never flip.
    expect(menuGeometry("none", 1, 1590, 10, 1600).flipLeft).toBe(false);
  });

  it("opens the submenu upwards when it would run below the window", () => {
    // A grid's menu (root 123 px, submenu 178 px) clamped to the bottom of a 700 px window.
    const g = menuGeometry("grid", 2, 900, 690, 1100);
    const shellTop = clampMenuPosition(g.left, g.top, g.closedWidth, g.closedHeight, 1100, 700)!.top;
    const top = submenuTop(g, shellTop, 700);
    expect(top).toBeLessThan(12);
    expect(shellTop + top + g.submenuHeight).toBe(700 - 8);
    // Higher up it stays level with the root panel; an item's taller root never needs it.
    expect(submenuTop(g, 200, 700)).toBe(12);
    const item = menuGeometry("item", 5, 900, 690, 1100);
    expect(submenuTop(item, 700 - 8 - item.closedHeight, 700)).toBe(12);
    // A window too short for the submenu keeps its top inside the window.
    expect(submenuTop(g, 20, 150)).toBe(8 - 20);
  });

  it("clamps the rendered shell into the window", () => {
    expect(clampMenuPosition(1500, 900, 464, 312, 1600, 1000)).toEqual({ left: 1128, top: 680 });
    expect(clampMenuPosition(2, 2, 900, 900, 600, 600)).toEqual({ left: 8, top: 8 });
    expect(clampMenuPosition(Number.NaN, 2, 10, 10, 600, 600)).toBeNull();
  });

  it("gives the shell its custom properties and outline", () => {
    const props = menuStyleProperties(menuGeometry("item", 4, 300, 300, 1600));
    expect(props["--ctx-shell-open-height"]).toBe(`${Math.max(panelHeight(4), panelHeight(3)) + 24}px`);
    expect(props["--ctx-shell-shape"]).toMatch(/^url\("data:image\/svg\+xml,/);
  });
});
