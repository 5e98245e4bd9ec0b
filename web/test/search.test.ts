import { describe, expect, it } from "vitest";
import {
  filterAndSortCards,
  keywordMatchScore,
  prepareCatalogTitleRanks,
  prepareCatalogTitleRanksAtOnce,
  prepareSearchSlice,
  searchKeywordText,
  searchScore,
  titleMatchScore,
} from "../src/catalog/search";
import { createToolbarState, hasActiveCatalogCriteria, type CatalogToolbarState } from "../src/catalog/toolbarState";
import { normalizeForSearch, normalizeLinesForSearch } from "../src/normalize";
import { catalogOf } from "./fixtures";

const catalog = catalogOf([
  { id: "m1", kind: "movie", title: "Éclair Film Night", card: { saga: "Night" } },
  {
    id: "s1",
    kind: "spinoff",
    title: "Side Story",
    card: { genders: "Action, Drama", lifecycleState: "live", lastView: "3", maxCaps: "12", currentCap: "5" },
  },
  {
    id: "a1",
    kind: "anime",
    title: "apple",
    card: { genders: "Action, Comedy, Drama", lifecycleState: "paused", lastView: "15", maxCaps: "24" },
  },
  {
    id: "a2",
    kind: "anime",
    title: "Banana",
    card: { lifecycleState: "finished", finished: true, lastView: "12", maxCaps: "12", tags: "favorite rewatch" },
  },
  { id: "p2", kind: "playlist", title: "Zeta list" },
  { id: "o1", kind: "ova", title: "Cherry OVA", card: { lifecycleState: "finished", watching: true } },
  { id: "p1", kind: "playlist", title: "alpha list" },
]);
const children = catalog.childrenByPlaylistId.home!;

function ids(toolbar: Partial<CatalogToolbarState> & { filters?: Partial<CatalogToolbarState["advancedFilters"]> }) {
  const state = createToolbarState();
  Object.assign(state, toolbar);
  Object.assign(state.advancedFilters, toolbar.filters ?? {});
  return filterAndSortCards(catalog, children, state, "en_us").map((node) => node.id);
}

describe("normalizeForSearch", () => {
  it.each([
    ["  Ciencia   Ficción ", "ciencia ficcion"],
    ["ÑANDÚ\tçà", "nandu ca"],
    ["", ""],
    ["one two", "one two"],
    ["a\u00a0b", "a b"],
    ["a\nb", "a b"],
    ["a \u0301 b", "a b"],
    ["a\u0301\u0301 b", "a b"],
    ["x  ", "x"],
    ["\u2003lead", "lead"],
  ])("%j -> %j", (input, expected) => expect(normalizeForSearch(input)).toBe(expected));

  it("normalises a text of several lines as each line alone", () => {
    const lines = [
      "  Ciencia   Ficción ",
      "",
      " \t ",
      "\u0301 x",
      "x \u0301",
      "ΟΔΟΣ ΟΔΟΣ",
      "Σ",
      "İstanbul\u00a0\u2003Çay",
      "\u2000a\u2001",
      "one two",
      "a  b\tc",
    ];
    for (let from = 0; from < lines.length; from += 1) {
      const some = [...lines.slice(from), ...lines.slice(0, from)];
      expect(normalizeLinesForSearch(some.join("\n")).split("\n")).toEqual(some.map(normalizeForSearch));
    }
  });
});

describe("search texts", () => {
  it("finds each card by its own words when a card's text holds line breaks", () => {
    const lined = catalogOf([
      { id: "x1", kind: "anime", title: "Alpha", card: { chronologyNote: "first\nsecond\n" } },
      { id: "x2", kind: "anime", title: "Beta", card: { tags: "third" } },
      { id: "x3", kind: "anime", title: "Gamma\nDelta" },
      { id: "x4", kind: "anime", title: "Epsilon" },
    ]);
    const found = (query: string) => {
      const toolbar = createToolbarState();
      toolbar.searchQuery = query;
      return filterAndSortCards(lined, lined.childrenByPlaylistId.home!, toolbar, "en_us").map((node) => node.id);
    };
    expect(found("second")).toEqual(["x1"]);
    expect(found("third")).toEqual(["x2"]);
    expect(found("gamma delta")).toEqual(["x3"]);
    expect(found("epsilon")).toEqual(["x4"]);
  });
});

describe("search scores", () => {
  // Worked examples: the full score of a title for a query, keyword text included.
  it.each([
    ["naruto", "Naruto", "", 85.5],
    ["ÉCLAIR", "eclair", "", 85.5],
    ["naru", "Naruto", "", 76.5],
    ["ruto", "Naruto", "", 66],
    ["naruto shippuden extra", "Naruto Shippuden", "", 36],
    ["zzz shippuden", "Naruto Shippuden", "", 27],
    ["ruto zzz", "Naruto", "", 5.25],
    ["pelicula", "Akira", "movie pelicula film", 66],
    ["spinoff zzz", "Side", "spinoff spin off spin-off", 30.15],
    ["ninja", "Naruto", "action ninja", 66],
    ["bleach", "Naruto", "", 0],
    ["", "Naruto", "", 0],
  ])("%j in %j (keywords %j) scores %d", (query, title, keywords, expected) => {
    expect(searchScore(query, title, keywords)).toBeCloseTo(expected);
  });

  it("splits the score into a title part and a keyword part capped at 42", () => {
    expect([titleMatchScore("naruto", "Naruto", ""), keywordMatchScore("naruto", "Naruto", "")]).toEqual([100, 42]);
    expect([titleMatchScore("naru", "Naruto", ""), titleMatchScore("ruto", "Naruto", "")]).toEqual([88, 74]);
    expect(keywordMatchScore("pelicula", "x", "movie pelicula film")).toBe(42);
    expect(keywordMatchScore("pelicula zzz", "x", "movie pelicula film")).toBeCloseTo(33.6);
    expect(keywordMatchScore("pelicula zzz", "Pelicula Roja", "")).toBe(21);
  });
});

describe("search ranking", () => {
  // Given these titles (in playlist order) and this query, the catalog shows this order.
  const ranked = (
    query: string,
    specs: Parameters<typeof catalogOf>[0],
    sortBy: CatalogToolbarState["sortBy"] = "title_asc",
  ) => {
    const state = catalogOf(specs);
    const toolbar = { ...createToolbarState(), searchQuery: query, sortBy };
    return filterAndSortCards(state, state.childrenByPlaylistId.home!, toolbar, "en_us").map((node) => node.title);
  };

  it.each([
    [
      "exact, then prefix, then substring; non-matches are dropped",
      "naruto",
      ["The Naruto Saga", "Bleach", "Naruto Shippuden", "NARUTO"],
      ["NARUTO", "Naruto Shippuden", "The Naruto Saga"],
    ],
    [
      "more query words found ranks higher",
      "shippuden naruto storm",
      ["Naruto", "Storm Naruto Shippuden", "Naruto Shippuden"],
      ["Storm Naruto Shippuden", "Naruto Shippuden", "Naruto"],
    ],
    ["accents and case are ignored", "eclair", ["Éclair du Soir", "Éclair"], ["Éclair", "Éclair du Soir"]],
    ["equal scores fall back to the title order", "night", ["Night B", "Night A"], ["Night A", "Night B"]],
  ])("%s", (_label, query, titles, expected) => {
    expect(
      ranked(
        query,
        titles.map((title, i) => ({ id: `n${i}`, kind: "anime" as const, title })),
      ),
    ).toEqual(expected);
  });

  it("lets the movie word lift a movie above a title that only shares the word", () => {
    const specs = [
      { id: "a", kind: "anime" as const, title: "Pelicula Roja" },
      { id: "m", kind: "movie" as const, title: "Zeta", card: {} },
    ];
    expect(ranked("pelicula zzz", specs)).toEqual(["Zeta", "Pelicula Roja"]);
  });

  it("keeps playlists first and lets the score outrank the chosen sort", () => {
    const specs = [
      { id: "a1", kind: "anime" as const, title: "Naruto" },
      { id: "a2", kind: "anime" as const, title: "Naruto Shippuden" },
      { id: "p1", kind: "playlist" as const, title: "The Naruto list" },
    ];
    expect(ranked("naruto", specs, "title_desc")).toEqual(["The Naruto list", "Naruto", "Naruto Shippuden"]);
  });
});

describe("filterAndSortCards", () => {
  it("shows playlists first, then the rest by title with case and accents ignored", () => {
    expect(ids({})).toEqual(["p1", "p2", "a1", "a2", "o1", "m1", "s1"]);
  });

  it("reverses titles and sorts updated_desc like title_asc", () => {
    expect(ids({ sortBy: "title_desc" })).toEqual(["p2", "p1", "s1", "m1", "o1", "a2", "a1"]);
    expect(ids({ sortBy: "updated_desc" })).toEqual(ids({ sortBy: "title_asc" }));
  });

  it("sorts by episode numbers, largest first, keeping ties in playlist order", () => {
    expect(ids({ sortBy: "last_view_desc" })).toEqual(["p2", "p1", "a1", "a2", "s1", "m1", "o1"]);
    expect(ids({ sortBy: "max_caps_desc" })).toEqual(["p2", "p1", "a1", "s1", "a2", "m1", "o1"]);
  });

  it.each([
    ["close together", ["3", "12", "", "12", "7"]],
    ["far apart", ["3", "900000000", "", "900000000", "70000"]],
  ])("sorts episode numbers %s the same way", (_label, lastViews) => {
    const state = catalogOf([
      { id: "p", kind: "playlist", title: "Shelf" },
      ...lastViews.map((lastView, i) => ({ id: `x${i}`, kind: "anime", title: `T${i}`, card: { lastView } })),
    ]);
    const toolbar = { ...createToolbarState(), sortBy: "last_view_desc" as const };
    const order = filterAndSortCards(state, state.childrenByPlaylistId.home!, toolbar, "en_us").map((n) => n.id);
    expect(order).toEqual(["p", "x1", "x3", "x4", "x0", "x2"]);
  });

  it("finds spin-offs and movies through their keyword text", () => {
    expect(ids({ searchQuery: "spin off" })).toEqual(["s1"]);
    expect(ids({ searchQuery: "pelicula" })).toEqual(["m1"]);
    expect(ids({ searchQuery: "zzzz" })).toEqual([]);
  });

  it("orders search hits by score", () => {
    expect(ids({ searchQuery: "banana" })[0]).toBe("a2");
    expect(ids({ searchQuery: "list" })).toEqual(["p1", "p2"]);
  });

  it.each([
    [{ kind: "anime" as const }, ["a1", "a2"]],
    [{ inLiveOnly: true }, ["p1", "p2", "m1", "s1"]],
    [{ status: "active" as const }, ["a1", "o1", "s1"]],
    [{ status: "finished" as const }, ["a2"]],
    [{ genders: "action, drama" }, ["s1"]],
    [{ tags: "REWATCH" }, ["a2"]],
    [{ lastViewMin: "10" }, ["p1", "p2", "a1", "a2", "m1"]],
    [{ currentCapMin: "5", kind: "spinoff" as const }, ["s1"]],
    [{ lastViewMin: "0", maxCapsMin: "" }, ["p1", "p2", "a1", "a2", "o1", "m1", "s1"]],
  ])("filters %j", (filters, expected) => {
    expect(ids({ filters })).toEqual(expected);
  });

  it("skips child ids without a node", () => {
    const state = createToolbarState();
    expect(filterAndSortCards(catalog, ["ghost", "a1"], state, "en_us").map((n) => n.id)).toEqual(["a1"]);
  });

  it("knows when a single card may not be redrawn in place", () => {
    const toolbar = createToolbarState();
    expect(hasActiveCatalogCriteria(toolbar)).toBe(false);
    expect(hasActiveCatalogCriteria({ ...toolbar, sortBy: "title_desc" })).toBe(false);
    expect(hasActiveCatalogCriteria({ ...toolbar, sortBy: "max_caps_desc" })).toBe(true);
    expect(hasActiveCatalogCriteria({ ...toolbar, searchQuery: " x " })).toBe(true);
    expect(
      hasActiveCatalogCriteria({ ...toolbar, advancedFilters: { ...toolbar.advancedFilters, inLiveOnly: true } }),
    ).toBe(true);
  });
});

describe("title order of large playlists", () => {
  // The order is the collator's, in both languages, with titles that differ only in
  // case, spaces and digits, and titles with accents and punctuation.
  const letters = "aAbBnNzZ09 ";
  let seed = 11;
  const random = (n: number) => (seed = (seed * 48271) % 2147483647) % n;
  const titles = Array.from({ length: 600 }, (_, i) => {
    const length = 1 + random(6);
    let title = "";
    for (let k = 0; k < length; k += 1) title += letters[random(letters.length)];
    return i % 7 === 0 ? `${title}ñé-${i % 3}` : title;
  });
  const big = catalogOf(titles.map((title, i) => ({ id: `t${i}`, kind: "anime", title })));
  const bigChildren = big.childrenByPlaylistId.home!;

  it.each([
    ["en_us", "en-US"],
    ["es_mx", "es-MX"],
  ] as const)("matches the collator in %s", (language, locale) => {
    const collator = new Intl.Collator(locale, { sensitivity: "base" });
    const expected = bigChildren
      .map((id, index) => ({ id, index }))
      .sort((a, b) => collator.compare(big.nodesById[a.id]!.title, big.nodesById[b.id]!.title) || a.index - b.index)
      .map((entry) => entry.id);
    // The second pass takes the remembered order.
    for (let pass = 0; pass < 2; pass += 1) {
      const toolbar = createToolbarState();
      expect(filterAndSortCards(big, bigChildren, toolbar, language).map((node) => node.id)).toEqual(expected);
    }
  });

  it.each([
    ["en_us", "at once"],
    ["es_mx", "at once"],
    ["en_us", "in slices"],
    ["es_mx", "in slices"],
  ] as const)(
    "orders a part of the catalog by the title order prepared for the whole in %s, %s",
    async (language, how) => {
      // Enough distinct titles for the prepared order to merge several sorted runs.
      const wideTitles = Array.from({ length: 3000 }, (_, i) => {
        let title = "";
        for (let k = 0; k < 3 + random(5); k += 1) title += letters[random(letters.length)];
        return i % 5 === 0 ? `${title}é-${i % 4}` : title;
      });
      const wide = catalogOf(wideTitles.map((title, i) => ({ id: `w${i}`, kind: "anime", title })));
      const collator = new Intl.Collator(language === "es_mx" ? "es-MX" : "en-US", { sensitivity: "base" });
      const collatorOrder = (state: typeof wide, list: readonly string[]) =>
        list
          .map((id, index) => ({ id, index }))
          .sort(
            (a, b) => collator.compare(state.nodesById[a.id]!.title, state.nodesById[b.id]!.title) || a.index - b.index,
          )
          .map((entry) => entry.id);
      if (how === "at once") prepareCatalogTitleRanksAtOnce(wide.nodesById, language);
      else await prepareCatalogTitleRanks(wide.nodesById, language);
      // A part of the catalog, then the same part with a title the prepared order
      // does not know.
      const part = wide.childrenByPlaylistId.home!.filter((_, index) => index % 3 !== 1).reverse();
      const shown = () => filterAndSortCards(wide, part, createToolbarState(), language).map((node) => node.id);
      expect(shown()).toEqual(collatorOrder(wide, part));
      const renamed = catalogOf(
        part.map((id, index) => ({ id, kind: "anime", title: index === 5 ? "Ñu 0" : wide.nodesById[id]!.title })),
      );
      const renamedOrder = filterAndSortCards(renamed, part, createToolbarState(), language).map((node) => node.id);
      expect(renamedOrder).toEqual(collatorOrder(renamed, part));
    },
  );

  it("filters and sorts again after an edit made in place or through a new card", () => {
    const state = catalogOf([
      { id: "x1", kind: "anime", title: "Beta", card: { lifecycleState: "paused" } },
      { id: "x2", kind: "anime", title: "Alpha", card: { lifecycleState: "paused" } },
    ]);
    const list = state.childrenByPlaylistId.home!;
    const finished = { ...createToolbarState() };
    finished.advancedFilters = { ...finished.advancedFilters, status: "finished" };
    const order = () => filterAndSortCards(state, list, finished, "en_us").map((node) => node.id);
    const all = () => filterAndSortCards(state, list, createToolbarState(), "en_us").map((node) => node.id);
    expect(order()).toEqual([]);
    state.detailsById.x1 = { ...state.detailsById.x1!, lifecycleState: "finished", finished: true };
    expect(order()).toEqual(["x1"]);
    expect(all()).toEqual(["x2", "x1"]);
    state.nodesById.x2!.title = "Gamma";
    expect(all()).toEqual(["x1", "x2"]);
    state.nodesById.x3 = { id: "x3", kind: "playlist", title: "Zed", imageSrc: "" };
    list.push("x3");
    expect(all()).toEqual(["x3", "x1", "x2"]);
    state.nodesById.x3!.kind = "anime";
    expect(all()).toEqual(["x1", "x2", "x3"]);
  });

  it("sorts again once a title changes", () => {
    const toolbar = createToolbarState();
    const first = filterAndSortCards(big, bigChildren, toolbar, "en_us")[0]!;
    const renamed = { ...big, nodesById: { ...big.nodesById, [first.id]: { ...first, title: "zzzzzzzz" } } };
    const order = filterAndSortCards(renamed, bigChildren, toolbar, "en_us").map((node) => node.id);
    expect(order[order.length - 1]).toBe(first.id);
  });
});

describe("typing a search, compared with scoring every card afresh", () => {
  // A playlist whose cards share words, accents and the words that lift movies and
  // spin-offs, so that extending, shortening and replacing a query all change which
  // cards match and how they rank.
  const words = ["Naruto", "Bleach", "Éclair", "Ñandú", "spin", "Film", "Ova", "Night", "Peli", "Akira", "1", "12"];
  const kinds = ["anime", "ova", "spinoff", "movie", "playlist"] as const;
  let seed = 5;
  const random = (n: number) => (seed = (seed * 48271) % 2147483647) % n;
  const pick = () => words[random(words.length)]!;
  const specs = Array.from({ length: 400 }, (_, i) => {
    const kind = kinds[random(kinds.length)]!;
    const title = `${pick()} ${pick()}${i % 4 === 0 ? "" : ` ${i}`}`;
    if (kind === "playlist") return { id: `n${i}`, kind, title };
    const lifecycleState = ["live", "paused", "finished"][random(3)]!;
    const tags = ["", "film night", "spin off", "spin-off", "movie", "ova"][random(6)]!;
    return { id: `n${i}`, kind, title, card: { lifecycleState, tags, watching: random(3) === 0, finished: true } };
  });
  const state = catalogOf(specs);
  const list = state.childrenByPlaylistId.home!;

  // Matches in the order the query-less view shows them, then playlists first and the
  // higher score first, ties keeping that order.
  function scanned(toolbar: CatalogToolbarState, language: "en_us" | "es_mx"): string[] {
    const base = filterAndSortCards(state, list, { ...toolbar, searchQuery: "" }, language);
    if (toolbar.searchQuery.trim() === "") return base.map((node) => node.id);
    return base
      .map((node, index) => ({
        node,
        index,
        score: searchScore(
          toolbar.searchQuery,
          node.title,
          searchKeywordText(node, state.detailsById[node.id], language),
        ),
      }))
      .filter((entry) => entry.score > 0)
      .sort(
        (a, b) =>
          Number(b.node.kind === "playlist") - Number(a.node.kind === "playlist") ||
          b.score - a.score ||
          a.index - b.index,
      )
      .map((entry) => entry.node.id);
  }

  const typed = (text: string) => Array.from({ length: text.length }, (_, i) => text.slice(0, i + 1));
  const erased = (text: string) => typed(text).reverse();
  const sessions: [string, string[]][] = [
    ["typed and erased key by key", [...typed("naruto bleach 1"), ...erased("naruto bleach 1")]],
    ["a token grown into a word that lifts movies", [...typed("pelicula"), "peli", "pelicula x", "pelicula"]],
    ["a token grown into a word that lifts spin-offs", [...typed("spinoff"), "spin", "spinoff"]],
    ["accents and case typed either way", ["É", "Éc", "écl", "ECLA", "eclair", "ñ", "Ñan", "nandu"]],
    ["replaced, pasted over and padded with blanks", ["night", "akira", "  akira  ", "akira 12", "ak", "12", ""]],
    ["state words of each language", ["pausa", "paused", "en emision", "live", "viendo", "watching"]],
  ];

  it.each(
    sessions.flatMap(([label, queries]) =>
      (["en_us", "es_mx"] as const).map((lang) => [label, lang, queries] as const),
    ),
  )("%s (%s)", (_label, language, queries) => {
    const toolbar = createToolbarState();
    for (const query of queries) {
      toolbar.searchQuery = query;
      expect(
        filterAndSortCards(state, list, toolbar, language).map((node) => node.id),
        query,
      ).toEqual(scanned(toolbar, language));
    }
  });

  // Each edit rebuilds the order; the cards it did not touch keep their texts from
  // the index before it, the edited one must be found by its new text only.
  const edits: [string, string, (id: string) => void, string][] = [
    [
      "a title changed in place",
      "bleach",
      (id) => {
        state.nodesById[id]!.title = "Bleach Again";
      },
      "bleach a",
    ],
    [
      "a card replaced with new tags",
      "akira",
      (id) => {
        state.detailsById[id] = { ...state.detailsById[id]!, tags: "akira zeta" };
      },
      "akira zeta",
    ],
    [
      "a kind changed in place",
      "pelicula",
      (id) => {
        state.nodesById[id]!.kind = "movie";
      },
      "pelicula n",
    ],
  ];
  it.each(edits)("follows %s between two keys", (_label, before, edit, after) => {
    const toolbar = { ...createToolbarState(), searchQuery: before };
    const found = filterAndSortCards(state, list, toolbar, "en_us").map((node) => node.id);
    const edited = list.find(
      (id) => !found.includes(id) && state.nodesById[id]!.kind === "anime" && state.detailsById[id] !== undefined,
    )!;
    edit(edited);
    toolbar.searchQuery = after;
    const shown = filterAndSortCards(state, list, toolbar, "en_us").map((node) => node.id);
    expect(shown).toContain(edited);
    expect(shown).toEqual(scanned(toolbar, "en_us"));
    toolbar.searchQuery = before;
    expect(filterAndSortCards(state, list, toolbar, "en_us").map((node) => node.id)).toEqual(scanned(toolbar, "en_us"));
  });

  it.each(["title_asc", "last_view_desc"] as const)("follows cards edited between two keys (%s)", (sortBy) => {
    const toolbar = { ...createToolbarState(), sortBy, searchQuery: "naruto" };
    // Built afresh each time: a collator of its own makes the base order anew.
    const fresh = () =>
      filterAndSortCards(state, list, toolbar, "en_us", new Intl.Collator("en-US", { sensitivity: "base" })).map(
        (node) => node.id,
      );
    const media = list.filter((id) => state.detailsById[id] !== undefined);
    for (const [at, tags, lastView] of [
      [0, "zebra", "40"],
      [7, "zebra naruto", "3"],
      [0, "", "0"],
    ] as const) {
      filterAndSortCards(state, list, toolbar, "en_us");
      const id = media[at]!;
      state.detailsById[id] = { ...state.detailsById[id]!, tags, lastView };
      for (const query of ["naruto", "zebra"]) {
        toolbar.searchQuery = query;
        const shown = filterAndSortCards(state, list, toolbar, "en_us").map((node) => node.id);
        expect(shown).toEqual(fresh());
      }
      toolbar.searchQuery = "zebra";
      expect(filterAndSortCards(state, list, toolbar, "en_us").some((node) => node.id === id)).toBe(tags !== "");
    }
  });

  it("follows a card edited while the search texts are prepared a slice at a time", () => {
    const toolbar = { ...createToolbarState(), searchQuery: "" };
    const shown = filterAndSortCards(state, list, toolbar, "en_us").map((node) => node.id);
    expect(prepareSearchSlice(200)).toBe(true);
    const id = shown.slice(0, 200).find((at) => state.detailsById[at] !== undefined)!;
    state.detailsById[id] = { ...state.detailsById[id]!, tags: "quokka" };
    toolbar.searchQuery = "quokka";
    expect(filterAndSortCards(state, list, toolbar, "en_us").map((node) => node.id)).toEqual([id]);
  });

  it("applies a filter and a sort together with the search", () => {
    const toolbar = { ...createToolbarState(), sortBy: "title_desc" as const };
    toolbar.advancedFilters = { ...toolbar.advancedFilters, kind: "movie" };
    for (const query of typed("film n")) {
      toolbar.searchQuery = query;
      expect(
        filterAndSortCards(state, list, toolbar, "en_us").map((node) => node.id),
        query,
      ).toEqual(scanned(toolbar, "en_us"));
    }
  });
});
