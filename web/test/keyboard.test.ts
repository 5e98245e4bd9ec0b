// @vitest-environment happy-dom
// The page by keyboard alone: where the focus goes when dialogs open and close and
// when what held it is redrawn, and the move of a card to another playlist.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { catalogOf, endBootedPage, installCatalogBackend } from "./fixtures";
import type { NodeSpec } from "./fixtures";

const TREE: NodeSpec[] = [
  { id: "p1", kind: "playlist", title: "Shows", children: [{ id: "p1a", kind: "playlist", title: "Inner" }] },
  { id: "p2", kind: "playlist", title: "Movies" },
  { id: "a1", kind: "anime", title: "Frieren" },
  { id: "m1", kind: "movie", title: "Your Name" },
];

let saves: { childrenByPlaylistId: Record<string, string[]> }[] = [];
let failing = new Set<string>();

let reminders: unknown[] = [];

async function bootPage(tree: NodeSpec[] = TREE, details: Record<string, unknown> = {}) {
  saves = [];
  const state = catalogOf(tree);
  installCatalogBackend({
    load: () => ({
      nodesById: state.nodesById,
      childrenByPlaylistId: state.childrenByPlaylistId,
      parentById: state.parentById,
      currentPath: ["home"],
      detailsById: details,
      imageIndexByFingerprint: {},
    }),
    onSave: (snapshot) => saves.push(snapshot as (typeof saves)[number]),
    other: (name, args) => {
      if (failing.has(name)) return Promise.reject(`Command ${name} failed`);
      if (name === "notifications_mark_attended") {
        reminders = reminders.map((item) =>
          (item as { id: string }).id === args!.eventId ? { ...(item as object), status: "attended" } : item,
        );
      }
      if (name === "notifications_delete_event") {
        reminders = reminders.filter((item) => (item as { id: string }).id !== args!.eventId);
      }
      if (name.startsWith("notifications_")) return { localDay: "2026-01-05", items: reminders };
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
  reminders = [];
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "info").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
});

afterEach(endBootedPage);

describe("the error report", () => {
  it("takes the focus, closes first on Escape and gives the focus back", async () => {
    await bootPage();
    const search = document.querySelector<HTMLInputElement>(".catalogToolbar__searchInput")!;
    search.focus();
    failing.add("catalog_debug_info");
    const { invokeCommand } = await import("../src/invoke");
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
    const { invokeCommand } = await import("../src/invoke");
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

describe("the card grid by keyboard", () => {
  // Ten cards in four columns: rows 0-3, 4-7 and 8-9, three rows to a view.
  it.each([
    ["ArrowRight", 5, 6],
    ["ArrowRight", 9, 9],
    ["ArrowLeft", 4, 3],
    ["ArrowLeft", 0, 0],
    ["ArrowDown", 1, 5],
    ["ArrowDown", 6, 9],
    ["ArrowDown", 9, 9],
    ["ArrowUp", 9, 5],
    ["ArrowUp", 2, 2],
    ["Home", 7, 0],
    ["End", 2, 9],
    ["PageDown", 1, 9],
    ["PageUp", 9, 1],
  ])("%s from card %i goes to card %i", async (key, from, to) => {
    const { nextCardIndex } = await import("../src/views/catalog");
    expect(nextCardIndex(key, from, 10, 4, 3)).toBe(to);
  });

  it("is one Tab stop whose keys reach every card of 2,000, each drawn and focused", async () => {
    const many: NodeSpec[] = Array.from({ length: 2000 }, (_, i) => ({
      id: `s${i}`,
      kind: "anime",
      title: `Series ${String(i).padStart(4, "0")}`,
    }));
    await bootPage(many);
    const stops = () => [...document.querySelectorAll<HTMLElement>(".cards .card")].filter((c) => c.tabIndex === 0);
    expect(stops()).toEqual([card("s0")]);
    expect(document.querySelector<HTMLElement>("[data-cards-layer]")!.tabIndex).toBe(-1);
    card("s0").focus();
    // The page has no layout here: one column, so Down is one card on.
    for (const [key, id] of [
      ["ArrowRight", "s1"],
      ["ArrowDown", "s2"],
      ["ArrowLeft", "s1"],
      ["End", "s1999"],
      ["ArrowUp", "s1998"],
      ["Home", "s0"],
    ] as const) {
      expect(press(key).defaultPrevented).toBe(true);
      expect(active()?.dataset.itemId).toBe(id);
      expect(stops()).toEqual([active()]);
    }
    press("End");
    // The Tab stop stays on the card reached, drawn however far the view goes.
    document.querySelector<HTMLElement>(".catalogToolbar__searchInput")!.focus();
    document.querySelector<HTMLElement>(".cards-shell")!.dispatchEvent(new Event("scroll"));
    await frames();
    expect(stops().map((c) => c.dataset.itemId)).toEqual(["s1999"]);
  });

  it("leaves the arrows to a lifted card, which they move between playlists", async () => {
    await bootPage();
    card("a1").focus();
    press("m");
    press("ArrowRight");
    expect(active()).toBe(card("p2"));
    expect(card("p2").classList.contains("is-drop-target")).toBe(true);
  });
});

describe("the focus stays on the page", () => {
  it("takes Escape in the genre field to close its list, then, the field empty, lets it close the editor", async () => {
    await bootPage([{ id: "a1", kind: "anime", title: "Frieren" }]);
    card("a1").focus();
    (await import("../src/editor/cardEditor")).openCardEdit("a1");
    await frames();
    const editor = () => document.querySelector<HTMLInputElement>("[data-modal-layer] [data-genre-editor]")!;
    editor().focus();
    editor().value = "ac";
    editor().dispatchEvent(new InputEvent("input", { bubbles: true }));
    await frames();
    expect(document.querySelector("[data-modal-layer] [data-genre-suggestions]")!.hasAttribute("hidden")).toBe(false);
    press("Escape");
    await frames();
    expect(active()).toBe(editor());
    expect(editor().value).toBe("");
    expect(document.querySelector("[data-modal-layer] [data-genre-suggestions]")!.hasAttribute("hidden")).toBe(true);
    expect(document.querySelector("[data-modal-backdrop]")).not.toBeNull();
    // Nothing typed and nothing open: the form's Escape, as from any other field.
    press("Escape");
    await frames();
    expect(document.querySelector("[data-modal-backdrop]")).toBeNull();
    expect(active()).toBe(card("a1"));
  });

  it("gives the focus back to the card an editor was opened on, by its id, wherever the press left the focus", async () => {
    const many: NodeSpec[] = Array.from({ length: 2000 }, (_, i) => ({
      id: `s${i}`,
      kind: "movie",
      title: `Movie ${String(i).padStart(4, "0")}`,
    }));
    await bootPage(many);
    const search = document.querySelector<HTMLInputElement>(".catalogToolbar__searchInput")!;
    const closeWithEscape = async () => {
      press("Escape");
      await frames();
      expect(document.querySelector("[data-modal-backdrop]")).toBeNull();
    };
    // A right-click leaves the focus in the search field; Edit, then Escape.
    search.focus();
    card("s3").dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, button: 2 }));
    await frames();
    document.querySelector<HTMLElement>("[data-ctx-edit]")!.click();
    await frames();
    expect(document.querySelector("[data-modal-backdrop]")!.contains(active())).toBe(true);
    await closeWithEscape();
    expect(active()).toBe(card("s3"));
    // A click that takes no focus along, from the sidebar, then a save.
    document.querySelector<HTMLElement>('[data-section="catalogo"]')!.focus();
    card("s2").click();
    await frames();
    expect(document.querySelector("[data-modal-backdrop]")!.contains(active())).toBe(true);
    document.querySelector<HTMLElement>("[data-modal-save]")!.click();
    await frames();
    expect(active()).toBe(card("s2"));
    // The card left the grid's drawn window while the editor was open: it is drawn
    // again and takes the focus, rather than the grid as a whole.
    card("s1").focus();
    press("Enter");
    await frames();
    card("s1").remove();
    await closeWithEscape();
    expect(active()).toBe(card("s1"));
  });

  it("keeps the focus in the counter when a step disables its button or Enter applies a typed value", async () => {
    const { withCardDefaults } = await import("../src/catalog/cardRules");
    await bootPage([{ id: "a1", kind: "anime", title: "Frieren" }], {
      a1: withCardDefaults({ lifecycleState: "live", watching: true, lastView: "1", maxCaps: "3", currentCap: "3" }),
    });
    card("a1").focus();
    press("Enter");
    await frames();
    const inc = () => document.querySelector<HTMLButtonElement>("[data-counter-inc]")!;
    const field = () => document.querySelector<HTMLInputElement>("[data-counter-input]")!;
    expect(active()).toBe(inc());
    press("Enter");
    await frames();
    expect([field().value, active() === inc()]).toEqual(["2", true]);
    // The last episode: "+" turns disabled under the focus, which goes to the value.
    press("Enter");
    await frames();
    expect([field().value, inc().disabled]).toEqual(["3", true]);
    expect(active()).toBe(field());
    // Mark as finished goes away once pressed; the focus goes to the value again.
    document.querySelector<HTMLElement>("[data-counter-finish]")!.focus();
    press("Enter");
    await frames();
    expect(document.querySelector("[data-counter-finish]")).toBeNull();
    expect(active()).toBe(field());
    // Enter in the field applies what was typed and leaves the focus there.
    field().value = "1";
    field().dispatchEvent(new InputEvent("input", { bubbles: true }));
    press("Enter");
    await frames();
    expect(field().value).toBe("1");
    expect(active()).toBe(field());
  });

  it("moves to the next reminder after Mark attended and Delete are accepted, and to the list when none is left", async () => {
    const item = (id: string, title: string) => ({
      id,
      kind: "airing_today",
      animeId: "a1",
      localDay: "2026-01-05",
      status: "pending",
      titleSnapshot: title,
      imageSrcSnapshot: "",
      sourceSnapshot: "",
      firstEligibleAt: "2026-01-05T08:00:00Z",
      lastNotifiedAt: null,
      notifiedCount: 0,
      currentCapSnapshot: 0,
      lastViewSnapshot: 0,
      attendedAt: null,
      createdAt: "2026-01-05T08:00:00Z",
      updatedAt: "2026-01-05T08:00:00Z",
    });
    reminders = [item("e1", "One"), item("e2", "Two"), item("e3", "Three")];
    await bootPage();
    document.querySelector<HTMLElement>('[data-section="notifications"]')!.click();
    await frames();
    const accept = async () => {
      await frames();
      expect(active()).toBe(document.querySelector("[data-notification-confirm-cancel]"));
      document.querySelector<HTMLElement>("[data-notification-confirm-accept]")!.focus();
      press("Enter");
      await frames();
      await frames();
    };
    document.querySelector<HTMLElement>('[data-notification-attend="e2"]')!.focus();
    press("Enter");
    await accept();
    expect(active()).toBe(document.querySelector('[data-notification-attend="e3"]'));
    press("Enter");
    await accept();
    // The last one gone, the one before it takes the focus.
    expect(active()).toBe(document.querySelector('[data-notification-attend="e1"]'));
    // Under "All" an attended reminder stays, its Mark attended disabled.
    document.querySelector<HTMLElement>('[data-notification-filter="all"]')!.click();
    await frames();
    document.querySelector<HTMLElement>('[data-notification-delete="e1"]')!.focus();
    press("Enter");
    await accept();
    expect(active()).toBe(document.querySelector('[data-notification-delete="e2"]'));
    for (const id of ["e2", "e3"]) {
      document.querySelector<HTMLElement>(`[data-notification-delete="${id}"]`)!.focus();
      press("Enter");
      await accept();
    }
    expect(document.querySelector("[data-notification-id]")).toBeNull();
    expect(active()).toBe(document.querySelector(".notifications-list"));
  });
});
