// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// The card editor and tree edits in a page booted against a fake back end that
// records every snapshot it is asked to save.

interface Saved {
  nodesById: Record<string, { kind: string; title: string }>;
  childrenByPlaylistId: Record<string, string[]>;
  detailsById: Record<string, Record<string, unknown>>;
}

const STORED = {
  nodesById: {
    home: { id: "home", kind: "playlist", title: "home", imageSrc: "" },
    p1: { id: "p1", kind: "playlist", title: "Shows", imageSrc: "" },
    p2: { id: "p2", kind: "playlist", title: "Inner", imageSrc: "" },
    s1: { id: "s1", kind: "anime", title: "Frieren", imageSrc: "" },
    m1: { id: "m1", kind: "movie", title: "Alpha", imageSrc: "" },
  },
  childrenByPlaylistId: { home: ["p1", "s1"], p1: ["m1", "p2"], p2: [] },
  parentById: { home: null, p1: "home", p2: "p1", s1: "home", m1: "p1" },
  currentPath: ["home"],
  detailsById: {
    s1: { name: "Frieren", genders: "accion,drama", maxCaps: "12", currentCap: "8", lastView: "", lifecycleState: "live", watching: true },
    m1: { name: "Alpha", releaseYear: "2016" },
  },
  imageIndexByFingerprint: {},
};

let saved: Saved[] = [];

async function boot() {
  saved = [];
  Object.assign(window, {
    __BRIVANTA_DESKTOP__: true,
    __brivanta__: {
      invoke: async (name: string, args?: Record<string, unknown>) => {
        if (name === "catalog_load_snapshot") return structuredClone(STORED);
        if (name === "catalog_persist_snapshot") {
          saved.push(structuredClone(args!.snapshot) as Saved);
          return args!.snapshot;
        }
        if (name === "load_preferences") return { language: "en_us" };
        return null;
      },
      transformCallback: () => 1,
      unregisterCallback: () => {},
      convertFileSrc: (path: string) => `asset://localhost/${encodeURIComponent(path)}`,
    },
  });
  document.body.innerHTML = `<div id="boot-screen"></div><div id="app"></div>`;
  const app = await import("../src/app");
  await app.startApp();
  const editor = await import("../src/editor/cardEditor");
  const edits = await import("../src/tree/edits");
  const { appState } = await import("../src/store");
  return { editor, edits, catalog: appState.catalog };
}

const q = <T extends Element = HTMLElement>(selector: string) => document.querySelector<T>(selector);
const settle = () => new Promise((resolve) => setTimeout(resolve, 30));

function typeInto(selector: string, value: string, commit = false) {
  const input = q<HTMLInputElement>(selector)!;
  input.value = value;
  input.dispatchEvent(new Event("input", { bubbles: true }));
  if (commit) input.dispatchEvent(new Event("change", { bubbles: true }));
}

beforeEach(() => {
  vi.resetModules();
  vi.spyOn(console, "info").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
});

afterEach(async () => {
  await new Promise((resolve) => setTimeout(resolve, 60));
  document.body.innerHTML = "";
  vi.restoreAllMocks();
  delete (window as { __brivanta__?: unknown }).__brivanta__;
});

describe("card editor", () => {
  it("creates a node at the end of the current playlist, whatever card the menu was on", async () => {
    const { editor, catalog } = await boot();
    editor.openCardCreate("movie");
    expect(document.activeElement).toBe(q('[data-title-editor="modal"]'));
    typeInto('[data-title-editor="modal"]', "  Your Name ");
    typeInto('[data-field="releaseYear"]', "20x16");
    expect(q<HTMLInputElement>('[data-field="releaseYear"]')!.value).toBe("2016");
    q('[data-modal-save]')!.click();
    await settle();
    const id = catalog.childrenByPlaylistId.home!.at(-1)!;
    expect(catalog.nodesById[id]).toMatchObject({ kind: "movie", title: "Your Name" });
    expect(catalog.detailsById[id]!.releaseYear).toBe("2016");
    expect(q("[data-modal-backdrop]")).toBeNull();
    expect(saved.at(-1)!.childrenByPlaylistId.home).toContain(id);
  });

  it("refuses a blank name and marks the title", async () => {
    const { editor, catalog } = await boot();
    editor.openCardCreate("playlist");
    typeInto('[data-title-editor="modal"]', "   ");
    q('[data-modal-save]')!.click();
    await settle();
    expect(q('[data-title-editor="modal"]')!.classList.contains("is-required-invalid")).toBe(true);
    expect(Object.keys(catalog.nodesById)).toHaveLength(5);
    expect(saved).toHaveLength(0);
  });

  it("stores the counters the fields show when the total is typed digit by digit", async () => {
    const { editor, catalog } = await boot();
    editor.openCardCreate("anime");
    typeInto('[data-title-editor="modal"]', "Dandadan");
    q('[data-anime-primary-state="live"]')!.click();
    typeInto('[data-field="currentCap"]', "5", true);
    typeInto('[data-field="maxCaps"]', "1");
    typeInto('[data-field="maxCaps"]', "12", true);
    expect(q<HTMLInputElement>('[data-field="currentCap"]')!.value).toBe("5");
    q('[data-modal-save]')!.click();
    const id = catalog.childrenByPlaylistId.home!.at(-1)!;
    expect(catalog.detailsById[id]).toMatchObject({ maxCaps: "12", currentCap: "5", lifecycleState: "live" });
  });

  it("shows a stored genre text in canonical form without calling the card changed", async () => {
    const { editor } = await boot();
    editor.openCardEdit("s1");
    expect(q('[data-genre-field="modal"]')!.textContent).toContain("Action");
    editor.requestCloseCardModal();
    expect(q("[data-modal-backdrop]")).toBeNull();
    editor.openCardEdit("s1");
    typeInto('[data-field="source"]', "example.com");
    editor.requestCloseCardModal();
    expect(q("[data-confirm-discard-accept]")).not.toBeNull();
    q("[data-confirm-discard-accept]")!.click();
    expect(q("[data-modal-backdrop]")).toBeNull();
  });

  it("moves the counter within its bounds and saves each step at once", async () => {
    const { editor, catalog } = await boot();
    editor.openCardCounter("s1");
    expect(q<HTMLInputElement>("[data-counter-input]")!.value).toBe("0");
    expect(q<HTMLButtonElement>("[data-counter-dec]")!.disabled).toBe(true);
    typeInto("[data-counter-input]", "99");
    expect(q<HTMLInputElement>("[data-counter-input]")!.value).toBe("8");
    q("[data-counter-input]")!.dispatchEvent(new Event("change", { bubbles: true }));
    expect(catalog.detailsById.s1!.lastView).toBe("8");
    expect(q<HTMLButtonElement>("[data-counter-inc]")!.disabled).toBe(true);
    expect(q("[data-counter-finish]")).toBeNull();
    q("[data-counter-dec]")!.click();
    await settle();
    expect(catalog.detailsById.s1!.lastView).toBe("7");
    expect(saved.map((s) => s.detailsById.s1!.lastView)).toEqual(["8", "7"]);
    q("[data-counter-reset]")!.click();
    expect(catalog.detailsById.s1).toMatchObject({ lastView: "0", lifecycleState: "paused", watching: false });
  });

  it("resets a finished series to being watched, also when it already was", async () => {
    const { editor, catalog } = await boot();
    for (const flags of [{ finished: true, watching: false }, { finished: false, watching: true }]) {
      Object.assign(catalog.detailsById.s1!, { lifecycleState: "finished", lastView: "6", pending: false, ...flags });
      editor.openCardCounter("s1");
      q("[data-counter-reset]")!.click();
      expect(catalog.detailsById.s1).toMatchObject({ lastView: "0", lifecycleState: "finished", watching: true, finished: false });
      editor.closeCardModal();
    }
  });

  it("duplicates a movie after the last child of its own playlist", async () => {
    const { editor, catalog } = await boot();
    editor.openCardDuplicate("m1");
    expect(q<HTMLTextAreaElement>('[data-title-editor="modal"]')!.value).toBe("Alpha (copy)");
    q('[data-modal-save]')!.click();
    const id = catalog.childrenByPlaylistId.p1!.at(-1)!;
    expect(id).not.toBe("p2");
    expect(catalog.nodesById[id]).toMatchObject({ kind: "movie", title: "Alpha (copy)" });
    expect(catalog.detailsById[id]!.releaseYear).toBe("2016");
  });
});

describe("tree edits", () => {
  it("deletes a playlist with its subtree after confirmation and closes its editor", async () => {
    const { editor, edits, catalog } = await boot();
    editor.openCardEdit("p1");
    q("[data-modal-delete]")!.click();
    expect(q(".confirm__title")!.textContent).toBe("Delete Shows?");
    q("[data-confirm-delete]")!.click();
    await settle();
    expect(Object.keys(catalog.nodesById).sort()).toEqual(["home", "s1"]);
    expect(catalog.detailsById.m1).toBeUndefined();
    expect(q("[data-modal-backdrop]")).toBeNull();
    expect(saved.at(-1)!.nodesById.p2).toBeUndefined();
    edits.deleteNodeConfirmed("home");
    expect(catalog.nodesById.home).toBeDefined();
  });

  it("moves a node and saves at once, but never a playlist into its own subtree", async () => {
    const { edits, catalog } = await boot();
    expect(edits.moveNode("p1", "p2")).toBe(false);
    expect(edits.moveNode("s1", "p2")).toBe(true);
    expect(catalog.childrenByPlaylistId.p2).toEqual(["s1"]);
    await settle();
    expect(saved).toHaveLength(1);
    expect(saved[0]!.childrenByPlaylistId.home).toEqual(["p1"]);
  });

  it("offers what fits where the menu was asked for", async () => {
    await boot();
    const grid = q(".cards")!;
    const item = (id: string) => q(`.card[data-item-id="${id}"]`)!;
    const open = (target: Element) => target.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: 50, clientY: 50 }));
    const labels = () => [...document.querySelectorAll(".ctx--root .ctx-item")].map((b) => b.getAttribute("data-ctx-action") ?? b.getAttribute("data-ctx-new-kind") ?? b.getAttribute("data-ctx-open-submenu") ?? "disabled");
    open(item("p1"));
    expect(labels()).toEqual(["new", "playlist", "edit", "delete"]);
    document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    open(item("s1"));
    expect(labels()).toEqual(["new", "playlist", "duplicate", "edit", "delete"]);
    q<HTMLElement>('[data-ctx-action="delete"]')!.click();
    expect(q("[data-ctx-shell]")).toBeNull();
    expect(q("[data-confirm-delete]")).not.toBeNull();
    document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    expect(q("[data-confirm-delete]")).toBeNull();
    open(grid);
    expect(labels()).toEqual(["new", "playlist"]);
    document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    open(q(".title")!);
    expect(labels()).toEqual(["disabled"]);
  });
});
