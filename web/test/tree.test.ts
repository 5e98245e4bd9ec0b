import { describe, expect, it } from "vitest";
import {
  appendNode,
  canMoveNode,
  createInitialCatalogState,
  moveNodeIn,
  type CatalogUiState,
} from "../src/catalog/state";
import { withCardDefaults } from "../src/catalog/cardRules";
import { newNodeId } from "../src/tree/moves";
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
  // A panel is its items, 48 px each with 7 px between them, inside 10 px of padding.
  it("grows a panel one item and one gap per item", () => {
    expect(panelHeight(1)).toBe(10 + 48 + 10);
    for (const items of [1, 2, 3, 4, 5]) expect(panelHeight(items + 1) - panelHeight(items)).toBe(48 + 7);
  });

  it("puts the root panel at the pointer and the submenu right beside it", () => {
    // An item's menu far from the edges: a 220 px root panel inside a 12 px pad, whose
    // five items (288 px) are taller than the New submenu's three.
    const g = menuGeometry("item", 5, 100, 200, 1600);
    expect(g.left + 12).toBe(100);
    expect(g.top).toBe(200);
    expect(g.flipLeft).toBe(false);
    expect(g.closedWidth).toBe(12 + 220 + 12);
    expect(g.openWidth).toBe(g.closedWidth + 220);
    expect(g.submenuLeft).toBe(12 + 220);
    expect(g.stepY).toBe(12 + panelHeight(5));
    expect(g.openHeight).toBe(12 + panelHeight(5) + 12);
    // A grid's two-item root is shorter than the submenu, which then sets the height.
    expect(menuGeometry("grid", 2, 100, 200, 1600).openHeight).toBe(12 + panelHeight(3) + 12);
  });

  // prettier-ignore
  it.each([
    // scope,  items, x,    y,   window width
    ["item",   5,     100,  200, 1600],
    ["item",   5,     0,    0,   1600],
    ["grid",   2,     1590, 3,   1600],
    ["grid",   2,     1500, 900, 1600],
    ["item",   4,     620,  40,  700],
    ["none",   1,     1599, 10,  1600],
  ] as const)("keeps a %s menu of %i items at (%i, %i) 8 px inside a %i px window", (scope, items, x, y, width) => {
    const g = menuGeometry(scope, items, x, y, width);
    expect(g.left).toBeGreaterThanOrEqual(8);
    expect(g.top).toBeGreaterThanOrEqual(8);
    expect(g.left + g.openWidth).toBeLessThanOrEqual(width - 8);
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
    // Four items of 48 px with three 7 px gaps and 10 px padding, inside the 12 px pad.
    expect(props["--ctx-shell-open-height"]).toBe("257px");
    expect(props["--ctx-shell-shape"]).toMatch(/^url\("data:image\/svg\+xml,/);
  });
});
