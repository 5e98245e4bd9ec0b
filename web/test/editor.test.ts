// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { endBootedPage, installCatalogBackend } from "./fixtures";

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
    m1: { id: "m1", kind: "movie", title: "Alpha", imageSrc: `imgfp:${"a".repeat(64)}` },
  },
  childrenByPlaylistId: { home: ["p1", "s1"], p1: ["m1", "p2"], p2: [] },
  parentById: { home: null, p1: "home", p2: "p1", s1: "home", m1: "p1" },
  currentPath: ["home"],
  detailsById: {
    s1: {
      name: "Frieren",
      genders: "accion,drama",
      maxCaps: "12",
      currentCap: "8",
      lastView: "",
      lifecycleState: "live",
      watching: true,
    },
    m1: { name: "Alpha", releaseYear: "2016" },
  },
  imageIndexByFingerprint: { ["a".repeat(64)]: "/pictures/alpha.png" },
};

let saved: Saved[] = [];

async function boot() {
  saved = [];
  installCatalogBackend({ load: () => structuredClone(STORED), onSave: (snapshot) => saved.push(snapshot as Saved) });
  document.body.innerHTML = `<div id="boot-screen"></div><div id="app"></div>`;
  const app = await import("../src/app");
  await app.startApp();
  // A save the previous test scheduled, or one asked for at start, is not this test's.
  await settle();
  saved = [];
  const editor = await import("../src/editor/cardEditor");
  const edits = await import("../src/tree/edits");
  const { appState } = await import("../src/store");
  return { editor, edits, catalog: appState.catalog };
}

const q = <T extends Element = HTMLElement>(selector: string) => document.querySelector<T>(selector);
// Lets the page's tasks run (its frames, each of which may ask for the next, and its
// short timers), then sends the save it holds back to coalesce a burst.
const settle = async () => {
  for (let i = 0; i < 4; i++) await new Promise((resolve) => requestAnimationFrame(resolve));
  await new Promise((resolve) => setTimeout(resolve, 30));
  const { flushCatalogSaves } = await import("../src/catalog/persist");
  await flushCatalogSaves();
};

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

afterEach(endBootedPage);

describe("card editor", () => {
  it("creates a node at the end of the current playlist, whatever card the menu was on", async () => {
    const { editor, catalog } = await boot();
    editor.openCardCreate("movie");
    expect(document.activeElement).toBe(q('[data-title-editor="modal"]'));
    typeInto('[data-title-editor="modal"]', "  Your Name ");
    typeInto('[data-field="releaseYear"]', "20x16");
    expect(q<HTMLInputElement>('[data-field="releaseYear"]')!.value).toBe("2016");
    q("[data-modal-save]")!.click();
    await settle();
    const id = catalog.childrenByPlaylistId.home!.at(-1)!;
    expect(catalog.nodesById[id]).toMatchObject({ kind: "movie", title: "Your Name" });
    expect(catalog.detailsById[id]!.releaseYear).toBe("2016");
    expect(q("[data-modal-backdrop]")).toBeNull();
    expect(saved.at(-1)!.childrenByPlaylistId.home).toContain(id);
  });

  it("saves with Enter in the title, keeping Shift+Enter and a blank name in the editor", async () => {
    const { editor, catalog } = await boot();
    editor.openCardEdit("m1");
    const title = () => q<HTMLTextAreaElement>('[data-title-editor="modal"]')!;
    title().dispatchEvent(new PointerEvent("pointerdown", { bubbles: true, cancelable: true }));
    expect(document.activeElement).toBe(title());
    typeInto('[data-title-editor="modal"]', "Alpha Prime ");
    key("Enter", { shiftKey: true });
    expect(q("[data-modal-backdrop]")).not.toBeNull();
    key("Enter");
    await settle();
    expect(q("[data-modal-backdrop]")).toBeNull();
    expect(catalog.nodesById.m1!.title).toBe("Alpha Prime");
    expect(saved.at(-1)!.nodesById.m1).toMatchObject({ title: "Alpha Prime" });

    editor.openCardCreate("anime");
    expect(document.activeElement).toBe(title());
    key("Enter");
    expect(q("[data-modal-backdrop]")).not.toBeNull();
    expect(title().classList.contains("is-required-invalid")).toBe(true);
    expect(document.activeElement).toBe(title());
  });

  it("refuses a blank name and marks the title", async () => {
    const { editor, catalog } = await boot();
    editor.openCardCreate("playlist");
    typeInto('[data-title-editor="modal"]', "   ");
    q("[data-modal-save]")!.click();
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
    q("[data-modal-save]")!.click();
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

  it("moves the counter within its bounds and saves its steps together", async () => {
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
    // Two quick steps become one save with the last value.
    expect(saved.map((s) => s.detailsById.s1!.lastView)).toEqual(["7"]);
    q("[data-counter-reset]")!.click();
    expect(catalog.detailsById.s1).toMatchObject({ lastView: "0", lifecycleState: "paused", watching: false });
  });

  it("keeps what the back end stored while a form was open: a pill edits only what it changes", async () => {
    const { editor, catalog } = await boot();
    const { adoptStoredProgress } = await import("../src/catalog/progress");
    const calendar = await import("../src/calendar/form");
    const finishedByCatchUp = {
      currentCap: "12",
      lastView: "8",
      lifecycleState: "finished",
      finished: true,
      watching: false,
      pending: false,
    };
    const opens = [
      { open: () => editor.openCardEdit("s1"), pill: '[data-anime-primary-state="live"]', save: "[data-modal-save]" },
      {
        open: () => calendar.openCalendarFormEdit("s1"),
        pill: '[data-calendar-form-primary-state="live"]',
        save: "[data-calendar-form-save]",
      },
    ];
    // Answers of commands far ahead of the fake back end's own.
    let sequence = 10000;
    const live = { ...finishedByCatchUp, currentCap: "8", lifecycleState: "live", finished: false, watching: true };
    const { cardModal } = await import("../src/editor/state");
    const { calendarForm } = await import("../src/calendar/state");
    const touched = () => (cardModal.state ? cardModal.touchedFields : calendarForm.touchedFields);
    for (const { open, pill, save } of opens) {
      adoptStoredProgress(catalog, "s1", live, (sequence += 1));
      open();
      // The form was open (live) when the catch-up finished the series; the user
      // clicks the pill that was active, which changes nothing, and saves.
      adoptStoredProgress(catalog, "s1", finishedByCatchUp, (sequence += 1));
      // The open form shows what is stored now.
      expect(
        q('[data-anime-primary-state="finished"], [data-calendar-form-primary-state="finished"]')!.classList,
      ).toContain("is-active");
      q<HTMLElement>(pill.replace('"live"', '"finished"'))!.click();
      q<HTMLElement>(save)!.click();
      expect(catalog.detailsById.s1).toMatchObject(finishedByCatchUp);
      // The active pill changes nothing, so it marks nothing as the user's; another
      // pill marks only the fields it changed.
      adoptStoredProgress(catalog, "s1", live, (sequence += 1));
      open();
      q<HTMLElement>(pill)!.click();
      expect([...touched()]).toEqual([]);
      q<HTMLElement>(pill.replace('"live"', '"paused"'))!.click();
      expect([...touched()].sort()).toEqual(["lifecycleState"]);
      editor.closeCardModal();
      calendar.closeCalendarForm();
    }
    // A form not opened on the series, or closed, is left alone.
    editor.openCardEdit("m1");
    expect(adoptStoredProgress(catalog, "s1", { ...finishedByCatchUp, lastView: "9" }, (sequence += 1))).toBe(true);
    expect(cardModal.state).toMatchObject({ itemId: "m1", form: { name: "Alpha", lastView: "", currentCap: "" } });
  });

  it("resets a finished series to being watched, also when it already was", async () => {
    const { editor, catalog } = await boot();
    for (const flags of [
      { finished: true, watching: false },
      { finished: false, watching: true },
    ]) {
      Object.assign(catalog.detailsById.s1!, { lifecycleState: "finished", lastView: "6", pending: false, ...flags });
      editor.openCardCounter("s1");
      q("[data-counter-reset]")!.click();
      expect(catalog.detailsById.s1).toMatchObject({
        lastView: "0",
        lifecycleState: "finished",
        watching: true,
        finished: false,
      });
      editor.closeCardModal();
    }
  });

  it("duplicates a movie after the last child of its own playlist", async () => {
    const { editor, catalog } = await boot();
    editor.openCardDuplicate("m1");
    expect(q<HTMLTextAreaElement>('[data-title-editor="modal"]')!.value).toBe("Alpha (copy)");
    q("[data-modal-save]")!.click();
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
    const open = (target: Element) =>
      target.dispatchEvent(
        new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: 50, clientY: 50 }),
      );
    const action = (b: Element) => ["duplicate", "edit", "delete"].find((name) => b.hasAttribute(`data-ctx-${name}`));
    const labels = () =>
      [...document.querySelectorAll(".ctx--root .ctx-item")].map(
        (b) =>
          action(b) ??
          b.getAttribute("data-ctx-new-kind") ??
          b.getAttribute("data-ctx-open-submenu") ??
          b.textContent!.trim(),
      );
    open(item("p1"));
    expect(labels()).toEqual(["new", "playlist", "edit", "delete"]);
    document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    open(item("s1"));
    expect(labels()).toEqual(["new", "playlist", "duplicate", "edit", "delete"]);
    q<HTMLElement>("[data-ctx-delete]")!.click();
    expect(q("[data-ctx-shell]")).toBeNull();
    expect(q("[data-confirm-delete]")).not.toBeNull();
    document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    expect(q("[data-confirm-delete]")).toBeNull();
    open(grid);
    expect(labels()).toEqual(["new", "playlist"]);
    document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    open(q(".title")!);
    expect(labels()).toEqual(["No actions"]);
  });
});

const key = (name: string, init: KeyboardEventInit = {}) =>
  (document.activeElement ?? document.body).dispatchEvent(
    new KeyboardEvent("keydown", { key: name, bubbles: true, cancelable: true, ...init }),
  );

describe("picture", () => {
  it("offers Remove only while there is a picture to take away, and leaves the focus on Upload", async () => {
    const { editor } = await boot();
    const remove = () => q<HTMLButtonElement>("[data-image-remove]")!;
    editor.openCardCreate("movie");
    expect(remove().disabled).toBe(true);
    editor.requestCloseCardModal();
    editor.openCardEdit("s1");
    expect(remove().disabled).toBe(true);
    editor.requestCloseCardModal();
    editor.openCardEdit("m1");
    expect(remove().disabled).toBe(false);
    remove().focus();
    remove().click();
    expect(remove().disabled).toBe(true);
    expect(document.activeElement).toBe(q("[data-image-upload]"));
  });

  it("takes a stored picture away on Remove, keeping what was typed since the last draw", async () => {
    const { editor, catalog } = await boot();
    editor.openCardEdit("m1");
    expect(q<HTMLImageElement>(".modal__image")!.dataset.defaultImage).toBe("0");
    typeInto('[data-field="saga"]', "Saga X");
    q("[data-image-remove]")!.click();
    expect(q<HTMLImageElement>(".modal__image")!.dataset.defaultImage).toBe("1");
    expect(q<HTMLInputElement>('[data-field="saga"]')!.value).toBe("Saga X");
    q("[data-modal-save]")!.click();
    await settle();
    expect(catalog.detailsById.m1!.saga).toBe("Saga X");
    expect(catalog.nodesById.m1!.imageSrc).toBe("");
    expect(saved.at(-1)!.nodesById.m1).toMatchObject({ imageSrc: "" });
  });

  it("asks before a close drops a removed picture", async () => {
    const { editor, catalog } = await boot();
    editor.openCardEdit("m1");
    q("[data-image-remove]")!.click();
    editor.requestCloseCardModal();
    q("[data-confirm-discard-accept]")!.click();
    expect(catalog.nodesById.m1!.imageSrc).toBe(`imgfp:${"a".repeat(64)}`);
  });
});

describe("layers and keys", () => {
  it("closes one layer per Escape in the shell's order", async () => {
    const { editor } = await boot();
    const { cardModal } = await import("../src/editor/state");
    editor.openCardEdit("s1");
    typeInto('[data-field="source"]', "example.com");
    Object.assign(cardModal.cropper, { open: true, imageDataUrl: "data:image/png;base64,AAAA" });
    editor.requestCloseCardModal();
    const open = () => ({
      discard: !!q("[data-confirm-discard-accept]"),
      cropper: cardModal.cropper.open,
      editor: !!q("[data-modal-backdrop]"),
    });
    expect(open()).toEqual({ discard: true, cropper: true, editor: true });
    key("Escape");
    expect(open()).toEqual({ discard: false, cropper: true, editor: true });
    key("Escape");
    expect(open()).toEqual({ discard: false, cropper: false, editor: true });
    key("Escape");
    expect(open()).toEqual({ discard: true, cropper: false, editor: true });
  });

  it("opens the menu on the focused card from the keyboard and walks it with the arrows", async () => {
    await boot();
    const card = q('.card[data-item-id="s1"]')!;
    card.focus();
    key("F10", { shiftKey: true });
    expect(q("[data-ctx-shell]")).not.toBeNull();
    expect(document.activeElement?.hasAttribute("data-ctx-open-submenu")).toBe(true);
    key("ArrowRight");
    expect(document.activeElement?.getAttribute("data-ctx-new-kind")).toBe("movie");
    key("ArrowLeft");
    key("ArrowDown");
    expect(document.activeElement?.getAttribute("data-ctx-new-kind")).toBe("playlist");
    key("End");
    expect(document.activeElement?.hasAttribute("data-ctx-delete")).toBe(true);
    (document.activeElement as HTMLElement).click();
    // The question takes the focus, keeps Tab inside, and gives the focus back to the card.
    expect(document.activeElement?.hasAttribute("data-confirm-cancel")).toBe(true);
    key("Tab", { shiftKey: true });
    expect(document.activeElement?.hasAttribute("data-confirm-delete")).toBe(true);
    key("Tab");
    expect(document.activeElement?.hasAttribute("data-confirm-cancel")).toBe(true);
    key("Escape");
    expect(q("[data-confirm-delete]")).toBeNull();
    expect(document.activeElement).toBe(card);
  });

  it("opens no menu from the keyboard where the focus has nothing to offer", async () => {
    await boot();
    const { contextMenu } = await import("../src/editor/state");
    const navItem = q<HTMLElement>('.nav-item[data-section="calendar"]')!;
    navItem.focus();
    key("ContextMenu");
    // The key's own contextmenu event, where the web view sends one, opens nothing either.
    navItem.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: 10, clientY: 10 }));
    expect([contextMenu.isOpen, !!q("[data-ctx-shell]")]).toEqual([false, false]);
    expect(document.activeElement).toBe(navItem);
    // On a card it still opens, with its first item focused.
    q<HTMLElement>('.card[data-item-id="s1"]')!.focus();
    key("ContextMenu");
    expect(contextMenu.isOpen).toBe(true);
    expect(document.activeElement?.closest("[data-ctx-shell]")).not.toBeNull();
  });

  it("closes the menu and the delete question when a playlist opens", async () => {
    const { edits } = await boot();
    const app = await import("../src/app");
    const { contextMenu } = await import("../src/editor/state");
    q('.card[data-item-id="s1"]')!.dispatchEvent(
      new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: 40, clientY: 40 }),
    );
    expect(contextMenu.isOpen).toBe(true);
    edits.openDeleteConfirm("s1");
    contextMenu.isOpen = true;
    app.openPlaylist("p1");
    expect(contextMenu.isOpen).toBe(false);
    expect(q("[data-confirm-delete]")).toBeNull();
  });
});
