// @vitest-environment happy-dom
// The page by keyboard alone: where the focus goes when dialogs open and close and
// when what held it is redrawn, and the move of a card to another playlist.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { catalogOf, installCatalogBackend, removeFakeBridge } from "./fixtures";
import type { NodeSpec } from "./fixtures";

const TREE: NodeSpec[] = [
  { id: "p1", kind: "playlist", title: "Shows", children: [{ id: "p1a", kind: "playlist", title: "Inner" }] },
  { id: "p2", kind: "playlist", title: "Movies" },
  { id: "a1", kind: "anime", title: "Frieren" },
  { id: "m1", kind: "movie", title: "Your Name" },
];

let saves: { childrenByPlaylistId: Record<string, string[]> }[] = [];
let failing = new Set<string>();

async function bootPage() {
  saves = [];
  const state = catalogOf(TREE);
  installCatalogBackend({
    load: () => ({
      nodesById: state.nodesById,
      childrenByPlaylistId: state.childrenByPlaylistId,
      parentById: state.parentById,
      currentPath: ["home"],
      detailsById: {},
      imageIndexByFingerprint: {},
    }),
    onSave: (snapshot) => saves.push(snapshot as (typeof saves)[number]),
    other: (name) => {
      if (failing.has(name)) return Promise.reject(`Command ${name} failed`);
      if (name.startsWith("notifications_")) return { localDay: "2026-01-05", items: [] };
      return null;
    },
  });
  document.body.innerHTML = `<div id="boot-screen" data-state="loading"></div><div id="app"></div>`;
  const app = await import("../src/app");
  await app.startApp();
  await frames();
  return app;
}

// The page's next frames (each may ask for the next one) and its short timers.
const frames = async () => {
  for (let i = 0; i < 4; i++) await new Promise((resolve) => requestAnimationFrame(resolve));
  await new Promise((resolve) => setTimeout(resolve, 40));
};
const active = () => document.activeElement as HTMLElement | null;
const card = (id: string) => document.querySelector<HTMLElement>(`.cards .card[data-item-id="${id}"]`)!;

// A key pressed where the focus is; Enter and Space on a button click it, as a browser does.
function press(key: string, init: KeyboardEventInit = {}): KeyboardEvent {
  const target = active() ?? document.body;
  const event = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...init });
  target.dispatchEvent(event);
  if (!event.defaultPrevented && key === "Enter" && target instanceof HTMLButtonElement) target.click();
  return event;
}

beforeEach(() => {
  vi.resetModules();
  failing = new Set();
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "info").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
});

afterEach(async () => {
  // The next test boots a page of its own: this one's window listeners end here.
  (await import("../src/pageListeners")).endPageListeners();
  await new Promise((resolve) => setTimeout(resolve, 100));
  document.body.innerHTML = "";
  vi.restoreAllMocks();
  removeFakeBridge();
});

describe("the error report", () => {
  it("takes the focus, closes first on Escape and gives the focus back", async () => {
    await bootPage();
    const search = document.querySelector<HTMLInputElement>(".catalogToolbar__searchInput")!;
    search.focus();
    failing.add("catalog_debug_info");
    const { invokeCommand } = await import("../src/bridge");
    await invokeCommand("catalog_debug_info").catch(() => {});
    await frames();
    const dialog = document.querySelector(".backendError-dialog")!;
    expect(dialog).not.toBeNull();
    expect(dialog.contains(active())).toBe(true);

    // The report lies over every layer and is the first that Escape closes.
    const { topEscapeLayer } = await import("../src/escapeOrder");
    expect(topEscapeLayer()).toBe("backendError");
    expect(press("Escape").defaultPrevented).toBe(true);
    await frames();
    expect(document.querySelector(".backendError-dialog")).toBeNull();
    expect(active()).toBe(search);
  });

  it("gives the focus back to a button pressed with the pointer, which a click does not focus", async () => {
    await bootPage();
    const toggle = document.querySelector<HTMLElement>("[data-catalog-filters-toggle]")!;
    toggle.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true }));
    expect(active()).toBe(document.body);
    failing.add("open_preferences_directory");
    const { invokeCommand } = await import("../src/bridge");
    await invokeCommand("open_preferences_directory").catch(() => {});
    await frames();
    expect(document.querySelector(".backendError-dialog")!.contains(active())).toBe(true);
    document.querySelector<HTMLElement>("[data-backend-error-close]")!.click();
    await frames();
    expect(active()).toBe(toggle);
  });
});

describe("focus after a redraw", () => {
  it("puts the focus on the first card of a playlist opened with Enter, and on the grid of an empty one", async () => {
    await bootPage();
    card("p1").focus();
    press("Enter");
    await frames();
    expect(document.querySelector(".title")!.textContent).toBe("Shows");
    expect(active()).toBe(card("p1a"));
    press("Enter");
    await frames();
    expect(document.querySelector(".title")!.textContent).toBe("Inner");
    expect(active()).toBe(document.querySelector("[data-cards-layer]"));
    // Going back by a crumb keeps the focus in the catalog as well.
    document.querySelector<HTMLElement>('.crumb[data-crumb-id="home"]')!.focus();
    press("Enter");
    await frames();
    expect(document.querySelector(".title")!.textContent).toBe("Home");
    expect(active()).toBe(card("p1"));
  });

  it("keeps the focus on the language control after a new language is chosen", async () => {
    await bootPage();
    document.querySelector<HTMLElement>('[data-section="ajustes"]')!.click();
    await frames();
    const trigger = () => document.querySelector<HTMLElement>("[data-settings-language-trigger]")!;
    trigger().focus();
    press("Enter");
    expect(active()?.getAttribute("role")).toBe("option");
    press("ArrowDown");
    expect(active()?.dataset.settingsLanguageOption).toBe("es_mx");
    press("Enter");
    await frames();
    expect(document.querySelector('[data-section="ajustes"] .nav-item__label')!.textContent).toBe("Ajustes");
    expect(active()).toBe(trigger());
  });
});

describe("the cropper by keyboard", () => {
  it("is reached first, selects on a key, resizes, and accepts with Enter", async () => {
    const { render } = await import("lit-html");
    const { bindCropper, cropperTemplate } = await import("../src/cropper/cropper");
    type Rect = { x: number; y: number; width: number; height: number };
    let selection: Rect | null = null;
    const accepted: Rect[] = [];
    const host = document.createElement("div");
    document.body.appendChild(host);
    const owner = {
      prefix: "data-test-cropper",
      altText: "",
      imageDataUrl: () => "data:image/png;base64,AA==",
      naturalSize: () => ({ width: 1600, height: 1200 }),
      selection: () => selection,
      applying: () => false,
      setNaturalSize: () => {},
      setSelection: (rect: Rect) => {
        selection = rect;
      },
      close: () => {},
      accept: () => accepted.push(selection!),
    };
    const draw = () => {
      render(cropperTemplate(owner), host);
      bindCropper(host, owner);
    };
    draw();
    const stage = host.querySelector<HTMLElement>("[data-test-cropper-stage]")!;
    const { focusableIn } = await import("../src/focusLayers");
    expect(focusableIn(host)[0]).toBe(stage);
    expect(stage.hasAttribute("data-autofocus")).toBe(true);
    expect(host.querySelectorAll("[data-test-cropper-selection] .cropper-handle")).toHaveLength(8);
    stage.focus();

    press("Enter");
    expect(accepted).toEqual([]);
    expect(selection).toEqual({ x: 0, y: 150, width: 1600, height: 900 });
    expect(host.querySelector<HTMLButtonElement>("[data-test-cropper-accept]")!.disabled).toBe(false);
    press("ArrowLeft", { shiftKey: true });
    expect(selection).toEqual({ x: 0, y: 150, width: 1568, height: 882 });
    press("ArrowRight");
    expect(selection).toMatchObject({ x: 32, y: 150 });
    draw();
    press("Enter");
    expect(accepted).toEqual([{ x: 32, y: 150, width: 1568, height: 882 }]);
    expect(active()).toBe(stage);
  });
});

describe("moving a card by keyboard", () => {
  const statusText = () => document.querySelector("[data-card-move-status]")?.textContent ?? "";
  const shown = () => [...document.querySelectorAll<HTMLElement>(".cards .card")].map((c) => c.dataset.itemId);

  it("lifts the card with M, goes through the playlists it may enter and drops it with Enter", async () => {
    await bootPage();
    card("a1").focus();
    press("m");
    expect(card("a1").classList.contains("is-dragging")).toBe(true);
    expect(statusText()).toBe("Moving Frieren. Arrow keys or Tab choose a playlist, Enter drops, Escape cancels.");
    press("ArrowRight");
    expect(active()).toBe(card("p2"));
    expect(card("p2").classList.contains("is-drop-target")).toBe(true);
    expect(statusText()).toBe("Drop into Movies");
    press("Tab");
    expect(active()).toBe(card("p1"));
    expect(card("p2").classList.contains("is-drop-target")).toBe(false);
    // Enter drops on the chosen playlist rather than opening it.
    press("Enter");
    await frames();
    expect(document.querySelector(".title")!.textContent).toBe("Home");
    expect(shown()).toEqual(["p2", "p1", "m1"]);
    expect(saves.at(-1)!.childrenByPlaylistId.p1).toEqual(["p1a", "a1"]);
    expect(statusText()).toBe("Frieren moved to Shows.");
    expect(active()).toBe(card("p1"));
    expect(document.querySelector(".is-dragging, .is-drop-target")).toBeNull();
  });

  it("offers the crumbs of the path, never the playlist's own subtree, and puts the card back on Escape", async () => {
    await bootPage();
    card("p1").focus();
    press("Enter");
    await frames();
    // A playlist cannot go into itself or its parent: from inside Shows, Inner may go
    // only to Home.
    expect(active()).toBe(card("p1a"));
    press("m");
    press("ArrowDown");
    const home = document.querySelector<HTMLElement>('.crumb[data-crumb-id="home"]')!;
    expect(active()).toBe(home);
    press("ArrowDown");
    expect(active()).toBe(home);
    const savedBefore = saves.length;
    press("Escape");
    expect(active()).toBe(card("p1a"));
    expect(statusText()).toBe("Move cancelled.");
    expect(document.querySelector(".is-dragging, .is-drop-target")).toBeNull();
    // Enter now opens the card again, and nothing was saved.
    press("m");
    press("Tab");
    press("Enter");
    await frames();
    expect(saves.length).toBe(savedBefore + 1);
    expect(saves.at(-1)!.childrenByPlaylistId.home).toEqual(["p1", "p2", "a1", "m1", "p1a"]);
    expect(active()).toBe(document.querySelector('.crumb[data-crumb-id="home"]'));
  });
});
