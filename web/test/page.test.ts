// @vitest-environment happy-dom
import { render } from "lit-html";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { endBootedPage, installFakeHost } from "./fixtures";

type Invoke = (name: string, args?: Record<string, unknown>) => Promise<unknown>;

const HOSTILE = `<img src=x onerror="window.__pwned=1"><script>window.__pwned=2</script>&amp;"'`;

function snapshotWith(nodes: { id: string; kind: string; title: string }[]) {
  return {
    nodesById: Object.fromEntries([
      ["home", { id: "home", kind: "playlist", title: "home", imageSrc: "" }],
      ...nodes.map((n) => [n.id, { ...n, imageSrc: "" }]),
    ]),
    childrenByPlaylistId: { home: nodes.map((n) => n.id) },
    parentById: Object.fromEntries(nodes.map((n) => [n.id, "home"])),
    currentPath: ["home"],
    detailsById: {},
    imageIndexByFingerprint: {},
  };
}

function installHost(invoke: Invoke) {
  const calls: string[] = [];
  installFakeHost((name, args) => {
    calls.push(name);
    return invoke(name, args);
  });
  return calls;
}

// Waits for `check` to pass, trying again at every turn for as long as a busy
// machine may need; a wait that runs out fails with the check's own message.
const until = (check: () => void) => vi.waitFor(check, { timeout: 120_000, interval: 5 });

// Lets the page's frames run: each frame can ask for the next one, so a few in a row.
async function frames(count = 4) {
  for (let i = 0; i < count; i++) await new Promise((resolve) => requestAnimationFrame(resolve));
  await new Promise((resolve) => setTimeout(resolve, 0));
}

async function bootPage() {
  document.body.innerHTML = `<div id="boot-screen" data-state="loading"></div><div id="app"></div>`;
  const app = await import("../src/app");
  await app.startApp();
  await frames();
  return app;
}

beforeEach(() => {
  vi.resetModules();
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "info").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
});

afterEach(endBootedPage);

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
    expect(cardStateChip(withCardDefaults({ lifecycleState: "finished", finished: true })).modifier).toBe(
      "card__state--completed",
    );
  });
});

describe("start-up", () => {
  it("goes on past failing steps, reports the failed command and holds saves back", async () => {
    const calls = installHost(async (name) => {
      if (name === "load_preferences") return { language: "es_mx" };
      if (name.startsWith("notifications_")) return { localDay: "2026-01-05", items: [] };
      return Promise.reject(`Command ${name} not found`);
    });
    const app = await bootPage();
    const root = document.getElementById("app")!;
    // Faded, or already removed when the machine is slow to give the frames.
    expect(document.getElementById("boot-screen")?.dataset.state ?? "removed").not.toBe("loading");
    expect(root.querySelector(".title")!.textContent).toBe("Inicio");
    expect(root.querySelector("[data-catalog-load-notice]")).not.toBeNull();
    const report = root.querySelector(".backendError-report")!.textContent!;
    expect(report).toContain("Command: catalog_debug_info");
    expect(report).toContain("Command catalog_debug_info not found");
    // The load was asked ahead with the other start-up commands, but its answer is
    // not taken once the debug info failed, so its failure is not reported.
    expect(report).not.toContain("catalog_load_snapshot");

    const { persistCatalogSnapshot } = await import("../src/catalog/persist");
    await persistCatalogSnapshot();
    expect(calls).not.toContain("catalog_persist_snapshot");
    expect(app).toBeDefined();
  });

  it("shows the loaded catalog, opens a playlist and goes back through the breadcrumb", async () => {
    installHost(async (name) => {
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
    await until(() => expect(root.querySelector(".title")!.textContent).toBe("Shows"));
    (root.querySelector('[data-crumb-id="home"]') as HTMLElement).click();
    await until(() => expect(root.querySelector(".title")!.textContent).toBe("Home"));
  });

  it("asks every start-up command at once and draws the catalog without waiting for the session check", async () => {
    let release: () => void = () => {};
    const calls = installHost(async (name) => {
      if (name === "auth_get_session") {
        // A stored session whose renewal waits for a stalled account service.
        await new Promise<void>((resolve) => (release = resolve));
        return null;
      }
      if (name === "catalog_load_snapshot") return snapshotWith([{ id: "a1", kind: "anime", title: "One" }]);
      if (name === "plugin:event|listen") return 1;
      return null;
    });
    document.body.innerHTML = `<div id="boot-screen" data-state="loading"></div><div id="app"></div>`;
    const app = await import("../src/app");
    await app.startApp();
    await frames();
    expect(calls.slice(0, 6)).toEqual([
      "auth_get_session",
      "load_preferences",
      "load_color_scheme",
      "notifications_bootstrap_session",
      "catalog_debug_info",
      "catalog_load_snapshot",
    ]);
    // The session check has not answered, and the catalog is drawn all the same.
    await until(() => expect(document.querySelector('#app .card[data-item-id="a1"]')).not.toBeNull());
    const account = await import("../src/account");
    expect(account.authState.isLoading).toBe(true);
    release();
    await until(() => expect(account.authState).toMatchObject({ isLoading: false, isAuthenticated: false }));
    // Nothing is asked twice.
    expect(calls.filter((name) => name === "catalog_load_snapshot")).toHaveLength(1);
    expect(calls.filter((name) => name === "load_preferences")).toHaveLength(1);
  });

  it("keeps the grid still under the boot screen and plays its entrance once the page shows", async () => {
    let release: () => void = () => {};
    let loadAsked = false;
    installHost(async (name) => {
      if (name === "catalog_load_snapshot") {
        loadAsked = true;
        await new Promise<void>((resolve) => (release = resolve));
        const snapshot = snapshotWith([{ id: "p1", kind: "playlist", title: "Shows" }]);
        snapshot.childrenByPlaylistId = { home: ["p1"], p1: [] } as never;
        return snapshot;
      }
      if (name === "plugin:event|listen") return 1;
      return null;
    });
    const entering = () => {
      const grid = document.querySelector("#app .cards")!;
      return ["cards--pre-enter", "cards--entering"].filter((name) => grid.classList.contains(name));
    };
    document.body.innerHTML = `<div id="boot-screen" data-state="loading"></div><div id="app"></div>`;
    const app = await import("../src/app");
    const started = app.startApp();
    // The first render's empty grid, a frame later and after its whole entrance time.
    expect(entering()).toEqual([]);
    await until(() => expect(loadAsked).toBe(true));
    await frames();
    await new Promise((resolve) => setTimeout(resolve, 150));
    expect(entering()).toEqual([]);
    release();
    await started;
    expect(document.getElementById("boot-screen")?.dataset.state ?? "removed").not.toBe("loading");
    // Home was drawn when the page started, so showing it now plays nothing.
    expect(entering()).toEqual([]);
    (document.querySelector('#app [data-item-id="p1"]') as HTMLElement).click();
    await until(() => expect(entering()).toEqual(["cards--entering"]));
    expect(document.querySelector("#app .title")!.textContent).toBe("Shows");
  });

  it("runs the reminders' catch-up before the catalog loads, so the next save keeps its counters", async () => {
    // The catch-up advances a counter in the database; the catalog read after it has it.
    let stored = "4";
    const saved: string[] = [];
    const calls = installHost(async (name, args) => {
      if (name === "notifications_bootstrap_session") {
        stored = "7";
        return { localDay: "2026-03-10", items: [] };
      }
      if (name === "catalog_load_snapshot") {
        const snapshot = snapshotWith([
          { id: "a1", kind: "anime", title: "Caught" },
          { id: "a2", kind: "anime", title: "Other" },
        ]);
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

  it("sends a lone change at once and coalesces the changes made while a save is on its way", async () => {
    const sent: string[][] = [];
    const answers: (() => void)[] = [];
    installHost(async (name, args) => {
      if (name === "catalog_load_snapshot") return snapshotWith([{ id: "a1", kind: "anime", title: "One" }]);
      if (name === "catalog_persist_snapshot") {
        const snapshot = args!.snapshot as { nodesById: Record<string, { title: string }> };
        sent.push(Object.values(snapshot.nodesById).map((n) => n.title));
        await new Promise<void>((resolve) => answers.push(resolve));
        return snapshot;
      }
      return null;
    });
    await bootPage();
    const { persistCatalogSnapshot, flushCatalogSaves, flushAllWrites, catalogSavesSettled } =
      await import("../src/catalog/persist");
    const { appState } = await import("../src/store");
    const node = appState.catalog.nodesById.a1!;
    const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

    // Nothing on its way: the save leaves on the next task, with the changes of this one.
    node.title = "Two";
    const asked = [persistCatalogSnapshot()];
    node.title = "Three";
    asked.push(persistCatalogSnapshot());
    await until(() => expect(sent).toEqual([["home", "Three"]]));

    // Changes made while it is answered wait for it, then go together, the last one in.
    for (const title of ["Four", "Five", "Six"]) {
      node.title = title;
      asked.push(persistCatalogSnapshot());
    }
    await pause(300);
    expect(sent).toHaveLength(1);
    answers[0]!();
    await asked[0];
    await until(() =>
      expect(sent).toEqual([
        ["home", "Three"],
        ["home", "Six"],
      ]),
    );

    // A change made after that save left goes in the next one; the flush sends it as
    // soon as the save on its way is answered, without its quiet time.
    node.title = "Seven";
    asked.push(persistCatalogSnapshot());
    let settled = false;
    void catalogSavesSettled().then(() => (settled = true));
    asked.push(flushCatalogSaves());
    answers[1]!();
    await until(() =>
      expect(sent).toEqual([
        ["home", "Three"],
        ["home", "Six"],
        ["home", "Seven"],
      ]),
    );
    expect(settled).toBe(false);
    answers[2]!();
    await Promise.all(asked);
    await until(() => expect(settled).toBe(true));
    expect((window as { __brivantaFlushWrites?: unknown }).__brivantaFlushWrites).toBe(flushAllWrites);
  });
});

describe("the close's flush", () => {
  it("finds a save asked for in this very task, and waits for every write started before it", async () => {
    const sent: string[] = [];
    const held: (() => void)[] = [];
    const hold = () => new Promise<void>((resolve) => held.push(resolve));
    installHost(async (name, args) => {
      if (name === "catalog_load_snapshot") return snapshotWith([{ id: "a1", kind: "anime", title: "One" }]);
      if (name === "catalog_persist_snapshot") {
        const snapshot = args!.snapshot as { nodesById: Record<string, { title: string; imageSrc: string }> };
        const node = snapshot.nodesById.a1!;
        sent.push(`save ${node.title}${node.imageSrc.startsWith("imgfp:") ? " with the picture" : ""}`);
        return snapshot;
      }
      if (name === "catalog_store_image_data_url") {
        sent.push("store picture");
        await hold();
        return { imageSrc: `imgfp:${"ab".repeat(32)}`, absolutePath: "/pictures/ab" };
      }
      if (name === "notifications_mark_attended") {
        sent.push("attend");
        await hold();
        return { localDay: "2026-03-10", items: [] };
      }
      return null;
    });
    await bootPage();
    const { attachPendingImage, flushAllWrites, schedulePersist } = await import("../src/catalog/persist");
    const { markReminderAttended } = await import("../src/data/reminders");
    const { appState } = await import("../src/store");
    let flushed = false;

    // The card editor's Save, then the close at once.
    appState.catalog.nodesById.a1!.title = "Two";
    void schedulePersist();
    await flushAllWrites();
    expect(sent).toEqual(["save Two"]);

    // A picture being stored, and a reminder being attended, when the close comes.
    // The smallest whole PNG: a file that is no whole picture is never stored.
    const ascii = (text: string) => [...text].map((c) => c.charCodeAt(0));
    const png = [0x89, ...ascii("PNG\r\n\x1a\n"), 0, 0, 0, 13, ...ascii("IHDR"), 0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0];
    const end = [0, 0, 0, 0, 0, 0, 0, 0, ...ascii("IEND"), 0xae, 0x42, 0x60, 0x82];
    const file = new Blob([new Uint8Array([...png, ...end])], { type: "image/png" });
    attachPendingImage("a1", { file, preview: "", settled: false, storedSource: null, upload: null });
    void markReminderAttended("e1").catch(() => {});
    void flushAllWrites().then(() => (flushed = true));
    const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));
    await pause(20);
    expect(flushed).toBe(false);
    held.splice(0).forEach((answer) => answer());
    await until(() => expect(flushed || held.length > 0).toBe(true));
    if (held.length > 0) {
      expect(flushed).toBe(false);
      held.splice(0).forEach((answer) => answer());
    }
    await until(() => expect(flushed).toBe(true));
    // The stored picture was attached to its card by a save before the flush settled.
    expect(sent.at(-1)).toBe("save Two with the picture");
  });
});

// Boots the page on a catalog and gives its card grid the size of a window's panel
// (the test page has no layout): 1000px wide, in a shell 600px high.
async function bootSizedGrid(snapshot: unknown) {
  installHost(async (name) => {
    if (name === "catalog_load_snapshot") return snapshot;
    if (name === "auth_get_session") return null;
    if (name === "plugin:event|listen") return 1;
    return {};
  });
  await bootPage();
  const root = document.getElementById("app")!;
  const grid = root.querySelector<HTMLElement>(".cards")!;
  const shell = grid.parentElement!;
  Object.defineProperty(grid, "clientWidth", { configurable: true, value: 1000 });
  Object.defineProperty(grid, "offsetTop", { configurable: true, value: 0 });
  Object.defineProperty(shell, "clientHeight", { configurable: true, value: 600 });
  Object.defineProperty(shell, "scrollTop", { configurable: true, writable: true, value: 0 });
  return { root, grid, shell };
}

describe("card grid", () => {
  it("lays cards out in the columns of a 240px-minimum grid and draws the rows near the view", async () => {
    const { gridGeometry, visibleRange } = await import("../src/views/catalog");
    // 1000px: 972px inside the padding hold three columns of 240px with 14px gaps.
    const wide = gridGeometry(1000, 10);
    expect(wide.columns).toBe(3);
    expect(wide.cardWidth).toBeCloseTo((972 - 28) / 3);
    expect(wide.cardHeight).toBeCloseTo((wide.cardWidth * 9) / 16);
    expect(wide.height).toBeCloseTo(28 + 4 * wide.rowPitch - 14);
    // Narrower than one column: one card as wide as the grid.
    expect(gridGeometry(200, 3)).toMatchObject({ columns: 1, cardWidth: 172 });
    expect(gridGeometry(1000, 0).height).toBe(0);
    // The rows in view plus two on each side, clamped to the list.
    const rows = (top: number, height: number, count = 10_000) =>
      visibleRange(wide, count, top, height).map((index) => index / wide.columns);
    expect(rows(0, 600)).toEqual([0, Math.ceil((600 - 14) / wide.rowPitch) + 2]);
    expect(rows(50 * wide.rowPitch + 14, wide.rowPitch)).toEqual([48, 53]);
    expect(visibleRange(wide, 10, 0, 600)).toEqual([0, 10]);
  });

  it("follows each keystroke and the scroll with the matching cards in order, keeping their elements", async () => {
    const pad = (i: number) => String(i).padStart(3, "0");
    const nodes = Array.from({ length: 150 }, (_, i) => ({
      id: `c${pad(i)}`,
      kind: "anime",
      title: `${i % 2 ? "Moon" : "Sun"} ${pad(i)}`,
    }));
    const { root, grid, shell } = await bootSizedGrid(snapshotWith([...nodes].reverse()));
    const frame = () => new Promise((resolve) => setTimeout(resolve, 40));
    const scrollTo = async (top: number) => {
      shell.scrollTop = top;
      shell.dispatchEvent(new Event("scroll"));
      await frame();
    };
    await scrollTo(0);

    const { gridGeometry, visibleRange } = await import("../src/views/catalog");
    const shownIds = () => [...grid.querySelectorAll<HTMLElement>(":scope > .card")].map((card) => card.dataset.itemId);
    // The cards near the view, and before them the grid's Tab stop (its first card
    // until another took the focus), which stays drawn wherever the view goes.
    const nearView = (ids: string[]) => {
      const [start, end] = visibleRange(gridGeometry(1000, ids.length), ids.length, shell.scrollTop, 600);
      return start > 0 ? [ids[0]!, ...ids.slice(start, end)] : ids.slice(start, end);
    };
    const moonIds = nodes.filter((_, i) => i % 2 === 1).map((node) => node.id);
    const byTitle = [...moonIds, ...nodes.filter((_, i) => i % 2 === 0).map((node) => node.id)];
    expect(shownIds()).toEqual(nearView(byTitle));
    expect(shownIds().length).toBeLessThan(30);
    expect(grid.style.height).toBe(`${Math.round(gridGeometry(1000, 150).height * 100) / 100}px`);
    // Each card stands at its place in the columns.
    const third = grid.querySelector<HTMLElement>(`.card[data-item-id="${byTitle[4]}"]`)!;
    const g = gridGeometry(1000, 150);
    expect([third.style.left, third.style.top]).toEqual([
      `${Math.round((14 + g.cardWidth + 14) * 100) / 100}px`,
      `${Math.round((14 + g.rowPitch) * 100) / 100}px`,
    ]);
    const element = root.querySelector('.card[data-item-id="c005"]');
    expect(element).not.toBeNull();

    const input = root.querySelector<HTMLInputElement>("[data-catalog-search-input]")!;
    const type = async (text: string) => {
      input.value = text;
      input.dispatchEvent(new InputEvent("input", { bubbles: true }));
      await frame();
    };
    await type("moon");
    expect(shownIds()).toEqual(nearView(moonIds));
    await type("moon 14");
    const { appState } = await import("../src/store");
    const { filterAndSortCards } = await import("../src/catalog/search");
    const ranked = filterAndSortCards(
      appState.catalog,
      appState.catalog.childrenByPlaylistId.home!,
      appState.toolbar,
      "en_us",
    ).map((n) => n.id);
    expect(ranked.slice(0, 5)).toEqual(["c141", "c143", "c145", "c147", "c149"]);
    expect(shownIds()).toEqual(nearView(ranked));
    await scrollTo(gridGeometry(1000, ranked.length).height - 600);
    expect(shownIds()).toEqual(nearView(ranked));
    expect(shownIds().at(-1)).toBe(ranked.at(-1));
    await type("nothing like it");
    expect(shownIds()).toEqual([]);
    expect(grid.style.height).toBe("0px");
    await type("");
    await scrollTo(0);
    expect(shownIds()).toEqual(nearView(byTitle));
    expect(root.querySelector('.card[data-item-id="c005"]')).toBe(element);

    // The focused card keeps its element when the view moves far away from it.
    (element as HTMLElement).focus();
    await scrollTo(gridGeometry(1000, byTitle.length).height - 600);
    expect(document.activeElement).toBe(element);
    expect(shownIds()[0]).toBe("c005");
    expect(shownIds().slice(1)).toEqual(nearView(byTitle).slice(1));
  });

  it("says when the search or the filters leave none of the open playlist's cards, in the active language", async () => {
    // Frieren sits in a playlist: from Home the search finds nothing.
    const snapshot = snapshotWith([
      { id: "shelf", kind: "playlist", title: "Shelf" },
      { id: "dune", kind: "movie", title: "Dune" },
    ]);
    Object.assign(snapshot.nodesById, { frieren: { id: "frieren", kind: "anime", title: "Frieren", imageSrc: "" } });
    Object.assign(snapshot.childrenByPlaylistId, { shelf: ["frieren"] });
    Object.assign(snapshot.parentById, { frieren: "shelf" });
    const { root } = await bootSizedGrid(snapshot);
    const { setActiveLanguage } = await import("../src/i18n/translate");
    const { appState } = await import("../src/store");
    const { requestRender } = await import("../src/render");
    const frame = () => new Promise((resolve) => setTimeout(resolve, 40));
    const input = root.querySelector<HTMLInputElement>("[data-catalog-search-input]")!;
    const type = async (text: string) => {
      input.value = text;
      input.dispatchEvent(new InputEvent("input", { bubbles: true }));
      await frame();
    };
    const said = () => root.querySelector("[data-catalog-no-matches]")?.textContent?.trim() ?? null;
    const cards = () => root.querySelectorAll(".cards > .card").length;

    expect([said(), cards()]).toEqual(["", 2]);
    await type("frie");
    expect([said(), cards()]).toEqual(["No matches in this playlist", 0]);
    expect(root.querySelector("[data-catalog-no-matches]")!.getAttribute("role")).toBe("status");
    expect(root.querySelector("[data-catalog-empty]")).toBeNull();
    setActiveLanguage("es_mx");
    try {
      requestRender();
      await frame();
      expect(said()).toBe("No hay coincidencias en esta lista");
    } finally {
      setActiveLanguage("en_us");
    }
    await type("dun");
    expect([said(), cards()]).toEqual(["", 1]);
    // A filter that leaves nothing says the same.
    await type("");
    appState.toolbar.advancedFilters.kind = "ova";
    root.querySelector<HTMLButtonElement>("[data-catalog-filters-toggle]")!.click();
    await frame();
    root.querySelector<HTMLButtonElement>("[data-catalog-filters-apply]")!.click();
    await frame();
    expect([said(), cards()]).toEqual(["No matches in this playlist", 0]);
  });

  it("scrolls through a long playlist on a bounded set of card elements, each showing its own card", async () => {
    const pad = (i: number) => String(i).padStart(4, "0");
    const nodes = Array.from({ length: 1500 }, (_, i) => ({
      id: `c${pad(i)}`,
      kind: i % 10 === 0 ? "movie" : "anime",
      title: `Card ${pad(i)}`,
    }));
    const details = Object.fromEntries(nodes.map((n, i) => [n.id, { name: n.title, lastView: String(i % 7) }]));
    const { grid, shell } = await bootSizedGrid({ ...snapshotWith(nodes), detailsById: details });
    const { gridGeometry, POOL_LIMIT } = await import("../src/views/catalog");
    const height = gridGeometry(1000, nodes.length).height;
    const byId = new Map(
      nodes.map((node, i) => [node.id, { ...node, badge: node.kind === "movie" ? null : String(i % 7) }]),
    );
    const elements = new Set<Element>();
    const shown = new Set<string>();
    let mostInView = 0;
    for (let pass = 0; pass < 2; pass += 1) {
      for (let top = 0; top < height; top += 1100) {
        shell.scrollTop = top;
        shell.dispatchEvent(new Event("scroll"));
        await new Promise((resolve) => setTimeout(resolve, 40));
        const cards = [...grid.querySelectorAll<HTMLElement>(":scope > .card")];
        mostInView = Math.max(mostInView, cards.length);
        for (const card of cards) {
          elements.add(card);
          const node = byId.get(card.dataset.itemId!)!;
          shown.add(node.id);
          expect(card.querySelector(".card__title")!.textContent).toBe(node.title);
          expect(card.dataset.kind).toBe(node.kind);
          expect(card.querySelector(".card__badge")?.textContent ?? null).toBe(node.badge);
        }
      }
    }
    expect(shown.size).toBeGreaterThan(2 * POOL_LIMIT);
    expect(elements.size).toBeLessThanOrEqual(POOL_LIMIT + mostInView);
  });
});
