import { describe, expect, it } from "vitest";
import {
  applyLoadedSnapshot,
  buildBreadcrumbs,
  appendNode,
  buildPersistSnapshot,
  createInitialCatalogState,
  derivedFromCatalog,
  moveNodeIn,
  putCard,
  updateNode,
  currentPlaylistId,
  displayPlaylistTitle,
  mergePersistResult,
  normalizeSnapshot,
  normalizeSnapshotInSlices,
  openPlaylistIn,
  removeNodeTree,
  showEarlierCrumbs,
} from "../src/catalog/state";
import { DEFAULT_MEDIA_IMAGE, DEFAULT_PLAYLIST_IMAGE } from "../src/images";
import { withCardDefaults } from "../src/catalog/cardRules";
import type { CardForm } from "../src/catalog/types";
import { catalogOf } from "./fixtures";

const FP = "a".repeat(64);

function deepPath() {
  const names = ["a", "b", "c", "d", "e"];
  let spec = { id: "e", kind: "playlist", title: "E", children: [] as never[] };
  for (const name of names.slice(0, -1).reverse()) {
    spec = { id: name, kind: "playlist", title: name.toUpperCase(), children: [spec as never] };
  }
  const state = catalogOf([spec]);
  for (const id of names) openPlaylistIn(state, id);
  return state;
}

function crumbLabels(state: ReturnType<typeof deepPath>) {
  return buildBreadcrumbs(state, state.currentPath, currentPlaylistId(state)).map((item) =>
    item.kind === "back" ? "..." : item.label,
  );
}

describe("navigation and breadcrumb", () => {
  it("moves the breadcrumb window back two steps at a time", () => {
    const state = deepPath();
    expect(crumbLabels(state)).toEqual(["Home", "...", "D", "E"]);
    expect(showEarlierCrumbs(state)).toBe(true);
    expect(crumbLabels(state)).toEqual(["Home", "...", "B", "C"]);
    expect(showEarlierCrumbs(state)).toBe(true);
    expect(crumbLabels(state)).toEqual(["Home", "A", "B"]);
    expect(showEarlierCrumbs(state)).toBe(false);
  });

  it("cuts the path at an id already on it and ignores ids that are not playlists", () => {
    const state = deepPath();
    showEarlierCrumbs(state);
    expect(openPlaylistIn(state, "b")).toBe(true);
    expect(state.currentPath).toEqual(["home", "a", "b"]);
    expect(state.breadcrumbStartIndex).toBeNull();
    const withMovie = catalogOf([{ id: "m", kind: "movie", title: "M" }]);
    expect(openPlaylistIn(withMovie, "m")).toBe(false);
    expect(withMovie.currentPath).toEqual(["home"]);
  });

  it("marks the current crumb and shortens long labels with an ellipsis", () => {
    const state = catalogOf([{ id: "p", kind: "playlist", title: "A very long playlist name" }]);
    openPlaylistIn(state, "p");
    expect(buildBreadcrumbs(state, state.currentPath, "p")).toEqual([
      { kind: "crumb", id: "home", label: "Home", current: false },
      { kind: "crumb", id: "p", label: "A very long pl\u2026", current: true },
    ]);
  });

  it("names the root Home only while it keeps its own title", () => {
    expect(displayPlaylistTitle(undefined)).toBe("Home");
    expect(displayPlaylistTitle({ id: "home", kind: "playlist", title: " HOME ", imageSrc: "" })).toBe("Home");
    expect(displayPlaylistTitle({ id: "home", kind: "playlist", title: "Mine", imageSrc: "" })).toBe("Mine");
  });

  it("removes a playlist with its whole subtree and keeps the rest", () => {
    const state = catalogOf([
      {
        id: "p",
        kind: "playlist",
        title: "P",
        children: [
          { id: "q", kind: "playlist", title: "Q", children: [{ id: "x", kind: "anime", title: "X", card: {} }] },
        ],
      },
      { id: "y", kind: "movie", title: "Y" },
    ]);
    state.imageUploadPendingById.x = true;
    removeNodeTree(state, "p");
    expect(Object.keys(state.nodesById).sort()).toEqual(["home", "y"]);
    expect(state.childrenByPlaylistId).toEqual({ home: ["y"] });
    expect(state.detailsById.x).toBeUndefined();
    expect(state.imageUploadPendingById).toEqual({});
    expect(Object.keys(state.parentById).sort()).toEqual(["home", "y"]);
  });
});

describe("loading a snapshot", () => {
  it("starts at home, fills defaults and cleans the image index", () => {
    const normalized = normalizeSnapshot({
      nodesById: {
        p1: { id: "p1", kind: "playlist", title: "P", imageSrc: "" },
        a1: { id: "a1", kind: "anime", title: "A", imageSrc: "" },
      },
      childrenByPlaylistId: { p1: ["a1"] },
      parentById: { p1: "home", a1: "p1" },
      currentPath: ["home", "p1", "gone"],
      detailsById: { a1: { name: "A", lastView: "3" } },
      imageIndexByFingerprint: {
        [` ${FP.toUpperCase()} `]: " /x/a.png ",
        ["b".repeat(63)]: "/x/b.png",
        ["c".repeat(64)]: "  ",
      },
    });
    expect(normalized.nodesById.home).toEqual({
      id: "home",
      kind: "playlist",
      title: "home",
      imageSrc: DEFAULT_PLAYLIST_IMAGE,
    });
    expect(normalized.childrenByPlaylistId.home).toEqual([]);
    expect(normalized.nodesById.a1!.imageSrc).toBe(DEFAULT_MEDIA_IMAGE);
    expect(normalized.currentPath).toEqual(["home", "p1"]);
    expect(normalized.detailsById.a1).toMatchObject({
      lastView: "3",
      lifecycleState: "paused",
      platform: "0",
      imageDataUrl: null,
    });
    expect(normalized.imageIndexByFingerprint).toEqual({ [FP]: "/x/a.png" });

    const state = createInitialCatalogState();
    applyLoadedSnapshot(state, normalized);
    expect(state.currentPath).toEqual(["home"]);
  });

  it("completes a parsed reply and turns what is not text into text", () => {
    const full = { name: "A", lifecycleState: "live", platform: "", removed: true, extra: 1 };
    const received = JSON.parse(
      JSON.stringify({
        nodesById: { a1: { kind: "anime", title: 7, imageSrc: "x.png" }, m1: { id: "m1", kind: "movie" } },
        childrenByPlaylistId: { home: ["a1", 5], p1: "a1", p2: ["m1"] },
        parentById: { a1: "home", m1: 3, p1: null },
        currentPath: ["home"],
        detailsById: { a1: full, m1: null, s1: ["x"], o1: "card" },
      }),
    );
    const listBefore = received.childrenByPlaylistId.p2;
    const normalized = normalizeSnapshot(received);

    expect(normalized.nodesById.a1).toEqual({ id: "a1", kind: "anime", title: "7", imageSrc: "x.png" });
    expect(normalized.nodesById.m1).toEqual({ id: "m1", kind: "movie", title: "", imageSrc: DEFAULT_MEDIA_IMAGE });
    expect(normalized.childrenByPlaylistId).toEqual({ home: ["a1", "5"], p1: [], p2: ["m1"] });
    expect(normalized.parentById).toEqual({ a1: "home", m1: "3", p1: null, home: null });
    expect(normalized.childrenByPlaylistId.p2).toBe(listBefore);
    // Every field of the form in the order the back end writes them, then the ones the page does not know.
    expect(Object.keys(normalized.detailsById.a1!)).toEqual([
      "name",
      "genders",
      "tags",
      "lifecycleState",
      "currentCap",
      "airingDays",
      "removed",
      "finished",
      "watching",
      "pending",
      "eqToMonL",
      "nextCap",
      "maxCaps",
      "lastView",
      "prequels",
      "sequels",
      "uniqueRelation",
      "imgUrl",
      "platform",
      "source",
      "durationMinutes",
      "releaseYear",
      "saga",
      "chronologyNote",
      "imageDataUrl",
      "extra",
    ]);
    expect(normalized.detailsById.a1).toEqual(withCardDefaults(full));
    for (const id of ["m1", "s1", "o1"]) {
      expect(normalized.detailsById[id]).toEqual(normalizeSnapshot({ detailsById: { x: {} } }).detailsById.x);
    }
    expect(normalized.detailsById.m1).toMatchObject({ lifecycleState: "paused", platform: "0", imageDataUrl: null });
  });

  it("keeps a loaded card's fields as they came, whatever their values", () => {
    const cases: [string, string, Record<string, unknown>][] = [
      ["a name unlike the title", '{"name": "Other"}', { name: "Other" }],
      ["a name like the title", '{"name": "T"}', { name: "T" }],
      ["values that are not text", '{"lastView": 3, "watching": "yes"}', { lastView: 3, watching: "yes" }],
      [
        "a picked picture",
        '{"imageDataUrl": "data:image/png;base64,AA"}',
        { imageDataUrl: "data:image/png;base64,AA" },
      ],
      ["a field named __proto__", '{"__proto__": {"polluted": true}, "tags": "x"}', { tags: "x" }],
    ];
    for (const [label, json, expected] of cases) {
      const normalized = normalizeSnapshot({
        nodesById: { a: { id: "a", kind: "anime", title: "T", imageSrc: "" } },
        detailsById: { a: JSON.parse(json) },
      });
      const loaded = normalized.detailsById.a as unknown as Record<string, unknown>;
      expect(loaded, label).toMatchObject({ ...withCardDefaults({}), ...expected });
      expect(Object.getPrototypeOf(loaded), label).toBe(Object.prototype);
      expect(({} as Record<string, unknown>).polluted, label).toBeUndefined();
      // What the page does not know goes back to the back end as it came.
      if (json.includes("__proto__")) expect(JSON.stringify(loaded), label).toContain('"__proto__":{"polluted":true}');
    }
  });

  it("gives the same catalog when it normalises a large reply a slice at a time", async () => {
    const reply = () => {
      const nodesById: Record<string, unknown> = {};
      const detailsById: Record<string, unknown> = {};
      const parentById: Record<string, unknown> = { "7": "home" };
      for (let i = 0; i < 3000; i += 1) {
        const id = i % 7 === 0 ? String(i) : `a${i}`;
        nodesById[id] = i % 5 === 0 ? { kind: "anime", title: i } : { id, kind: "anime", title: `T${i}`, imageSrc: "" };
        detailsById[id] = i % 3 === 0 ? null : { name: `T${i}`, lastView: String(i) };
        parentById[id] = i % 11 === 0 ? null : "home";
      }
      return JSON.parse(
        JSON.stringify({ nodesById, detailsById, parentById, childrenByPlaylistId: { home: ["a1", 2] } }),
      );
    };
    const sliced = normalizeSnapshotInSlices(reply());
    const whole = normalizeSnapshot(reply());
    const normalized = await sliced;
    expect(JSON.stringify(normalized)).toBe(JSON.stringify(whole));
    expect(Object.keys(normalized.nodesById)).toEqual(Object.keys(whole.nodesById));
  });
});

describe("saving", () => {
  it("sends every card complete, completing one that lacks fields as a new card", () => {
    const state = catalogOf([
      { id: "a", kind: "anime", title: "A", card: { lastView: "1" } },
      { id: "b", kind: "anime", title: "B" },
    ]);
    const complete = state.detailsById.a!;
    const partial = { lastView: "2", extra: "kept" } as unknown as CardForm;
    state.detailsById.b = partial;
    const sent = buildPersistSnapshot(state);
    expect(sent.detailsById.a).toBe(complete);
    expect(sent.detailsById.b).toEqual({ ...withCardDefaults({ lastView: "2" }), extra: "kept" });
    expect(state.detailsById.b).toBe(sent.detailsById.b);
    expect(partial).toEqual({ lastView: "2", extra: "kept" });
    expect(sent.imageIndexByFingerprint).toEqual({});
  });

  it("takes only stored picture references and the index from a reply", () => {
    const state = catalogOf([
      { id: "a", kind: "anime", title: "A", card: { imageDataUrl: "data:image/png;base64,AAA" } },
      { id: "b", kind: "anime", title: "B" },
      { id: "c", kind: "anime", title: "C", card: { imageDataUrl: "data:image/png;base64,CCC" } },
    ]);
    state.nodesById.a!.imageSrc = "data:image/png;base64,AAA";
    // Added after the save was sent: the reply does not hold it.
    state.nodesById.c!.imageSrc = "data:image/png;base64,CCC";
    state.nodesById.b!.imageSrc = "https://example.com/new.png";
    const changed = mergePersistResult(state, {
      nodesById: {
        a: { id: "a", kind: "anime", title: "stale", imageSrc: `imgfp:${FP}` },
        b: { id: "b", kind: "anime", title: "B", imageSrc: `imgfp:${"b".repeat(64)}` },
      },
      childrenByPlaylistId: { home: ["a"] },
      parentById: {},
      currentPath: [],
      detailsById: { a: { imageDataUrl: null } },
      imageIndexByFingerprint: { [FP]: "/root/images/aa/aa/x.png" },
    });
    expect(changed).toBe(true);
    expect(state.nodesById.a).toMatchObject({ title: "A", imageSrc: `imgfp:${FP}` });
    expect(state.nodesById.b!.imageSrc).toBe("https://example.com/new.png");
    expect(state.detailsById.a!.imageDataUrl).toBeNull();
    expect(state.nodesById.c!.imageSrc).toBe("data:image/png;base64,CCC");
    expect(state.detailsById.c!.imageDataUrl).toBe("data:image/png;base64,CCC");
    expect(state.childrenByPlaylistId.home).toEqual(["a", "b", "c"]);
    expect(state.imagePathByFingerprint).toEqual({ [FP]: "/root/images/aa/aa/x.png" });
  });
});

describe("what views work out from the catalog", () => {
  const base = () =>
    catalogOf([
      { id: "a", kind: "anime", title: "A", card: { airingDays: "mon" } },
      { id: "p", kind: "playlist", title: "P", children: [] },
    ]);
  const card = withCardDefaults({ airingDays: "tue" });

  // Each change made through the catalog's own functions is seen at the next call;
  // a call with no change between gives the kept value without working it out again.
  it.each<[string, (state: ReturnType<typeof base>) => void]>([
    ["a card put", (state) => putCard(state, "a", card)],
    ["a node added", (state) => appendNode(state, { id: "b", kind: "anime", title: "B", imageSrc: "" }, "home", card)],
    ["a node renamed", (state) => updateNode(state, "a", { title: "A2" })],
    ["a node moved", (state) => moveNodeIn(state, "a", "p")],
    ["a node removed", (state) => removeNodeTree(state, "a")],
    [
      "an incomplete card completed for a save",
      (state) => void ((state.detailsById.a = { airingDays: "x" } as CardForm), buildPersistSnapshot(state)),
    ],
    ["a snapshot loaded", (state) => applyLoadedSnapshot(state, normalizeSnapshot({ nodesById: {}, detailsById: {} }))],
  ])("works it out again after %s", (_name, change) => {
    let runs = 0;
    const derived = derivedFromCatalog((state, language: string) => {
      runs += 1;
      return `${language}:${JSON.stringify([state.nodesById, state.childrenByPlaylistId, state.detailsById])}`;
    });
    const state = base();
    const first = derived(state, "en_us");
    expect(derived(state, "en_us")).toBe(first);
    expect(runs).toBe(1);
    change(state);
    const after = derived(state, "en_us");
    expect(runs).toBe(2);
    expect(after).not.toBe(first);
    expect(derived(state, "es_mx")).not.toBe(after);
    expect(derived(base(), "en_us")).toBe(first);
    expect(runs).toBe(4);
  });
});
