// @vitest-environment happy-dom
import { render } from "lit-html";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

type Invoke = (name: string, args?: Record<string, unknown>) => Promise<unknown>;

const HOSTILE = `<img src=x onerror="window.__pwned=1"><script>window.__pwned=2</script>&amp;"'`;

function snapshotWith(nodes: { id: string; kind: string; title: string }[]) {
  return {
    nodesById: Object.fromEntries([["home", { id: "home", kind: "playlist", title: "home", imageSrc: "" }], ...nodes.map((n) => [n.id, { ...n, imageSrc: "" }])]),
    childrenByPlaylistId: { home: nodes.map((n) => n.id) },
    parentById: Object.fromEntries(nodes.map((n) => [n.id, "home"])),
    currentPath: ["home"],
    detailsById: {},
    imageIndexByFingerprint: {},
  };
}

function installBridge(invoke: Invoke) {
  const calls: string[] = [];
  Object.assign(window, {
    __BRIVANTA_DESKTOP__: true,
    __brivanta__: {
      invoke: (name: string, args?: Record<string, unknown>) => {
        calls.push(name);
        return invoke(name, args);
      },
      transformCallback: () => 1,
      unregisterCallback: () => {},
      convertFileSrc: (path: string) => `asset://localhost/${encodeURIComponent(path)}`,
    },
  });
  return calls;
}

async function bootPage() {
  document.body.innerHTML = `<div id="boot-screen" data-state="loading"></div><div id="app"></div>`;
  const app = await import("../src/app");
  await app.startApp();
  await new Promise((resolve) => setTimeout(resolve, 20));
  return app;
}

beforeEach(() => {
  vi.resetModules();
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "info").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
});

afterEach(async () => {
  // Let the finished page's pending frames and timers run out before the next page starts.
  await new Promise((resolve) => setTimeout(resolve, 100));
  document.body.innerHTML = "";
  vi.restoreAllMocks();
  delete (window as { __brivanta__?: unknown }).__brivanta__;
  delete (window as { __BRIVANTA_DESKTOP__?: unknown }).__BRIVANTA_DESKTOP__;
});

describe("escaping", () => {
  it("shows a hostile title as text, never as markup", async () => {
    const { cardTemplate } = await import("../src/views/card");
    const host = document.createElement("div");
    const node = { id: `x"><b>`, kind: "anime", title: HOSTILE, imageSrc: `javascript:alert(1)" onerror="x` };
    render(cardTemplate(node, { imageIndex: {}, uploading: false, card: undefined, onClick: () => {} }), host);
    expect(host.querySelector("script, b, img:not(.card__image)")).toBeNull();
    expect(host.querySelectorAll("img")).toHaveLength(1);
    expect(host.querySelector(".card__title")!.getAttribute("title")).toBe(HOSTILE);
    expect(host.querySelector(".card__title")!.textContent).toBe(`${HOSTILE.slice(0, 19)}...`);
    expect(host.querySelector(".card")!.getAttribute("data-item-id")).toBe(`x"><b>`);
    expect(host.querySelector("img")!.getAttribute("onerror")).toBeNull();
    expect((window as { __pwned?: unknown }).__pwned).toBeUndefined();
  });

  it("shows the badge and state chip of a series", async () => {
    const { cardBadgeText, cardStateChip } = await import("../src/views/card");
    const { withCardDefaults } = await import("../src/catalog/cardRules");
    expect(cardBadgeText(withCardDefaults({ lastView: "15", maxCaps: "12" }))).toBe("12/12");
    expect(cardBadgeText(withCardDefaults({ lastView: "15", maxCaps: "0" }))).toBe("0");
    expect(cardBadgeText(withCardDefaults({ lastView: "15", maxCaps: "" }))).toBe("15");
    expect(cardStateChip(withCardDefaults({ lifecycleState: "live", watching: true }))).toEqual({
      modifier: "card__state--live",
      label: "Watching",
    });
    expect(cardStateChip(withCardDefaults({ lifecycleState: "finished", finished: true })).modifier).toBe("card__state--completed");
  });
});

describe("start-up", () => {
  it("goes on past failing steps, reports the failed command and holds saves back", async () => {
    const calls = installBridge(async (name) => {
      if (name === "load_preferences") return { language: "es_mx" };
      if (name.startsWith("notifications_")) return { localDay: "2026-01-05", items: [] };
      return Promise.reject(`Command ${name} not found`);
    });
    const app = await bootPage();
    const root = document.getElementById("app")!;
    expect(document.getElementById("boot-screen")!.dataset.state).toBe("fading");
    expect(root.querySelector(".title")!.textContent).toBe("Inicio");
    expect(root.querySelector("[data-catalog-load-notice]")).not.toBeNull();
    const report = root.querySelector(".backendError-report")!.textContent!;
    expect(report).toContain("Command: catalog_debug_info");
    expect(report).toContain("Command catalog_debug_info not found");
    expect(calls).not.toContain("catalog_load_snapshot");

    const { persistCatalogSnapshot } = await import("../src/catalog/persist");
    await persistCatalogSnapshot();
    expect(calls).not.toContain("catalog_persist_snapshot");
    expect(app).toBeDefined();
  });

  it("shows the loaded catalog, opens a playlist and goes back through the breadcrumb", async () => {
    installBridge(async (name) => {
      if (name === "catalog_load_snapshot") {
        const snapshot = snapshotWith([
          { id: "p1", kind: "playlist", title: "Shows" },
          { id: "a1", kind: "anime", title: HOSTILE },
        ]);
        snapshot.childrenByPlaylistId = { home: ["p1", "a1"], p1: [] } as never;
        return snapshot;
      }
      if (name === "auth_get_session") return null;
      if (name === "plugin:event|listen") return 1;
      return {};
    });
    await bootPage();
    const root = document.getElementById("app")!;
    expect([...root.querySelectorAll(".card")].map((card) => card.getAttribute("data-item-id"))).toEqual(["p1", "a1"]);
    expect(root.querySelector("[data-catalog-load-notice]")).toBeNull();
    expect(root.querySelector(".backendError-dialog")).toBeNull();
    (root.querySelector('[data-item-id="p1"]') as HTMLElement).click();
    await new Promise((resolve) => setTimeout(resolve, 40));
    expect(root.querySelector(".title")!.textContent).toBe("Shows");
    (root.querySelector('[data-crumb-id="home"]') as HTMLElement).click();
    await new Promise((resolve) => setTimeout(resolve, 40));
    expect(root.querySelector(".title")!.textContent).toBe("Home");
  });

  it("runs the reminders' catch-up before the catalog loads, so the next save keeps its counters", async () => {
    // The catch-up advances a counter in the database; the catalog read after it has it.
    let stored = "4";
    const saved: string[] = [];
    const calls = installBridge(async (name, args) => {
      if (name === "notifications_bootstrap_session") {
        stored = "7";
        return { localDay: "2026-03-10", items: [] };
      }
      if (name === "catalog_load_snapshot") {
        const snapshot = snapshotWith([{ id: "a1", kind: "anime", title: "Caught" }, { id: "a2", kind: "anime", title: "Other" }]);
        snapshot.detailsById = { a1: { currentCap: stored, lifecycleState: "live" }, a2: { currentCap: "1" } } as never;
        return snapshot;
      }
      if (name === "catalog_persist_snapshot") {
        const snapshot = args!.snapshot as { detailsById: Record<string, { currentCap: string }> };
        saved.push(snapshot.detailsById.a1!.currentCap);
        return snapshot;
      }
      if (name === "notifications_load_today") return { localDay: "2026-03-10", items: [] };
      return null;
    });
    await bootPage();
    expect(calls.indexOf("notifications_bootstrap_session")).toBeLessThan(calls.indexOf("catalog_load_snapshot"));
    expect(calls.filter((name) => name === "notifications_bootstrap_session")).toHaveLength(1);
    const { persistCatalogSnapshot } = await import("../src/catalog/persist");
    const { appState } = await import("../src/store");
    appState.catalog.detailsById.a2!.currentCap = "2";
    await persistCatalogSnapshot();
    expect(saved).toEqual(["7"]);
  });

  it("sends saves one after another, each with everything changed before it", async () => {
    const sent: { titles: string[]; at: number }[] = [];
    let release: () => void = () => {};
    let step = 0;
    installBridge(async (name, args) => {
      if (name === "catalog_load_snapshot") return snapshotWith([{ id: "a1", kind: "anime", title: "One" }]);
      if (name === "catalog_persist_snapshot") {
        const snapshot = args!.snapshot as { nodesById: Record<string, { title: string }> };
        sent.push({ titles: Object.values(snapshot.nodesById).map((n) => n.title), at: step++ });
        if (sent.length === 1) await new Promise<void>((resolve) => (release = resolve));
        return snapshot;
      }
      return null;
    });
    await bootPage();
    const { persistCatalogSnapshot } = await import("../src/catalog/persist");
    const { appState } = await import("../src/store");
    appState.catalog.nodesById.a1!.title = "Two";
    const first = persistCatalogSnapshot();
    appState.catalog.nodesById.a1!.title = "Three";
    const second = persistCatalogSnapshot();
    await new Promise((resolve) => setTimeout(resolve, 10));
    expect(sent).toHaveLength(1);
    release();
    await Promise.all([first, second]);
    expect(sent.map((s) => s.titles)).toEqual([
      ["home", "Two"],
      ["home", "Three"],
    ]);
  });
});

describe("card grid", () => {
  // Waits until the grid has drawn the cards beyond its first chunk.
  async function gridSettled(root: HTMLElement) {
    for (let i = 0; i < 100 && root.querySelector<HTMLElement>(".cards")?.dataset.cardsPending !== "0"; i++) {
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
  }

  it("follows each keystroke with the matching cards in order, keeping one element per card", async () => {
    const pad = (i: number) => String(i).padStart(3, "0");
    const nodes = Array.from({ length: 150 }, (_, i) => ({ id: `c${pad(i)}`, kind: "anime", title: `${i % 2 ? "Moon" : "Sun"} ${pad(i)}` }));
    installBridge(async (name) => {
      if (name === "catalog_load_snapshot") return snapshotWith([...nodes].reverse());
      if (name === "auth_get_session") return null;
      if (name === "plugin:event|listen") return 1;
      return {};
    });
    await bootPage();
    const root = document.getElementById("app")!;
    await gridSettled(root);
    const shownIds = () => [...root.querySelectorAll<HTMLElement>(".cards .card")].map((card) => card.dataset.itemId);
    const moonIds = nodes.filter((_, i) => i % 2 === 1).map((node) => node.id);
    const byTitle = [...moonIds, ...nodes.filter((_, i) => i % 2 === 0).map((node) => node.id)];
    expect(shownIds()).toEqual(byTitle);
    const element = root.querySelector('.card[data-item-id="c149"]');

    const input = root.querySelector<HTMLInputElement>("[data-catalog-search-input]")!;
    const type = async (text: string) => {
      input.value = text;
      input.dispatchEvent(new InputEvent("input", { bubbles: true }));
      await gridSettled(root);
    };
    await type("moon");
    expect(shownIds()).toEqual(moonIds);
    // Partial matches by score first, then by title, across both chunks of the grid.
    await type("moon 14");
    const { appState } = await import("../src/store");
    const { filterAndSortCards } = await import("../src/catalog/search");
    const ranked = filterAndSortCards(appState.catalog, appState.catalog.childrenByPlaylistId.home!, appState.toolbar, "en_us");
    expect(ranked.length).toBeGreaterThan(60);
    expect(shownIds().slice(0, 5)).toEqual(["c141", "c143", "c145", "c147", "c149"]);
    expect(shownIds()).toEqual(ranked.map((node) => node.id));
    await type("nothing like it");
    expect(shownIds()).toEqual([]);
    await type("");
    expect(shownIds()).toEqual(byTitle);
    expect(root.querySelector('.card[data-item-id="c149"]')).toBe(element);
    expect(root.querySelector(".card__title[title='Moon 149']")?.closest(".card")).toBe(element);
  });
});
