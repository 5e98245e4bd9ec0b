import { describe, expect, it } from "vitest";
import { parseGenreTokens, joinGenreTokens, suggestGenres } from "../src/catalog/genres";
import type { CardForm } from "../src/catalog/types";
import { activeAiringDays, toggleAiringDay } from "../src/calendar/airingDays";
import {
  applyPrimaryState,
  boundWatchedEpisodeOf,
  cardFormOfNode,
  clampSeriesCounters,
  isFormDirty,
  mergeStoredProgress,
  newCardForm,
  normalizeCardFlags,
  normalizeFormForKind,
  storableImageDataUrl,
  resolveLifecycle,
  storedWatchedEpisode,
  toggleSecondaryState,
  withCardDefaults,
} from "../src/catalog/cardRules";
import { externalUrlOf } from "../src/cards/externalUrl";

const card = (fields: Partial<CardForm>): CardForm => withCardDefaults(fields);

describe("lifecycle and flags", () => {
  it.each([
    [{ lifecycleState: "LIVE " }, "live"],
    [{ lifecycleState: "someday", currentCap: "12", maxCaps: "12" }, "finished"],
    [{ lifecycleState: "someday", currentCap: "12", maxCaps: "0" }, "paused"],
    [{ lifecycleState: "", currentCap: "abc", maxCaps: "3" }, "paused"],
  ])("resolves %j to %s", (fields, expected) => {
    expect(resolveLifecycle(card(fields))).toBe(expected);
  });

  it("keeps at most one flag, and completion only on a finished series", () => {
    expect(
      normalizeCardFlags(card({ lifecycleState: "live", finished: true, watching: true, pending: true })),
    ).toMatchObject({
      finished: false,
      watching: true,
      pending: false,
      lifecycleState: "live",
    });
    expect(normalizeCardFlags(card({ lifecycleState: "finished", finished: true, watching: true }))).toMatchObject({
      finished: true,
      watching: false,
    });
  });

  it("toggles secondary states as the pills do", () => {
    const completed = card({ lifecycleState: "finished", finished: true });
    expect(toggleSecondaryState(completed, "completed")).toMatchObject({
      finished: false,
      watching: false,
      pending: false,
    });
    const pendingPaused = card({ lifecycleState: "paused", pending: true });
    expect(toggleSecondaryState(pendingPaused, "watching")).toMatchObject({ watching: true, pending: false });
    // Completion is refused while the series is not finished.
    expect(toggleSecondaryState(card({ lifecycleState: "live" }), "completed").finished).toBe(false);
    // The argument is never changed.
    expect(pendingPaused.pending).toBe(true);
  });

  it("drops completion when the primary state leaves finished", () => {
    const next = applyPrimaryState(card({ lifecycleState: "finished", finished: true }), "live");
    expect(next).toMatchObject({ lifecycleState: "live", finished: false });
  });
});

describe("counter clamps", () => {
  it.each([
    [
      { maxCaps: "12", currentCap: "20", lastView: "30" },
      { maxCaps: "12", currentCap: "12", lastView: "12" },
    ],
    [
      { maxCaps: "", currentCap: "5", lastView: "9" },
      { maxCaps: "", currentCap: "5", lastView: "5" },
    ],
    [
      { maxCaps: "007", currentCap: "", lastView: "" },
      { maxCaps: "7", currentCap: "", lastView: "" },
    ],
    [
      { maxCaps: "0", currentCap: "4", lastView: "3" },
      { maxCaps: "0", currentCap: "0", lastView: "0" },
    ],
    [
      { maxCaps: "x", currentCap: "", lastView: "2" },
      { maxCaps: "0", currentCap: "", lastView: "0" },
    ],
  ])("clamps %j", (fields, expected) => {
    expect(clampSeriesCounters(card(fields))).toMatchObject(expected);
  });

  it("bounds a wanted watched episode by the counters that are set", () => {
    const c = card({ maxCaps: "12", currentCap: "8" });
    expect([-3, 4.7, 9, 20].map((v) => boundWatchedEpisodeOf(c, v))).toEqual([0, 4, 8, 8]);
    expect(boundWatchedEpisodeOf(card({}), 500)).toBe(500);
    expect(storedWatchedEpisode(card({ lastView: "" }))).toBe(0);
    expect(storedWatchedEpisode(card({ lastView: "15", maxCaps: "12" }))).toBe(12);
  });

  it("saves the counters the fields show when the total is typed digit by digit", () => {
    // The total passes through 1 on its way to 12; the released episode the field
    // shows (5) must be what is stored, in a new card as in an edit.
    const typed = card({ maxCaps: "12", currentCap: "5", lastView: "3", lifecycleState: "live" });
    expect(normalizeFormForKind("anime", typed)).toMatchObject({ maxCaps: "12", currentCap: "5", lastView: "3" });
    const stored = card({ maxCaps: "", currentCap: "5", lastView: "3", lifecycleState: "live" });
    expect(mergeStoredProgress(typed, stored, new Set(["maxCaps"]))).toMatchObject({ currentCap: "5", lastView: "3" });
  });

  it("keeps progress changed in the background unless the user touched it", () => {
    const form = card({ maxCaps: "12", currentCap: "6", lastView: "2", lifecycleState: "live", watching: true });
    const stored = card({ maxCaps: "12", currentCap: "7", lastView: "5", lifecycleState: "live", watching: true });
    expect(mergeStoredProgress(form, stored, new Set(["currentCap"]))).toMatchObject({
      currentCap: "6",
      lastView: "5",
    });
    expect(mergeStoredProgress(card({ ...form, lastView: "" }), stored, new Set(["lastView"])).lastView).toBe("5");
  });
});

describe("forms", () => {
  it("starts a new series watched and finished, other kinds at the defaults", () => {
    expect(newCardForm("ova")).toMatchObject({
      lifecycleState: "finished",
      watching: true,
      finished: false,
      lastView: "0",
    });
    expect(newCardForm("movie")).toEqual(withCardDefaults({}));
  });

  it("reads an existing node's form from its card and its title", () => {
    const source = {
      nodesById: { a: { id: "a", kind: "anime", title: "Alpha", imageSrc: "" } },
      detailsById: { a: { maxCaps: "3", name: null as unknown as string } },
    };
    expect(cardFormOfNode(source, "a")).toMatchObject({
      name: "Alpha",
      maxCaps: "3",
      lifecycleState: "",
      platform: "0",
    });
    expect(cardFormOfNode(source, "gone").name).toBe("");
  });

  it("collapses a playlist's name and keeps only storable pictures", () => {
    expect(normalizeFormForKind("playlist", card({ name: "  My   list \n" })).name).toBe("My list");
    const fp = `imgfp:${"a".repeat(64)}`;
    expect(
      [" data:image/png;base64,AA", "blob:app://x", fp, "https://x/y.png", null].map(storableImageDataUrl),
    ).toEqual([" data:image/png;base64,AA", "blob:app://x", fp, null, null]);
  });

  it("finds a form dirty only for real changes", () => {
    const initial = card({ name: "Alpha", imageDataUrl: null });
    expect(isFormDirty(card({ name: " Alpha ", imageDataUrl: "  " }), initial)).toBe(false);
    expect(
      isFormDirty(card({ name: "Alpha", genders: "Action, Drama" }), card({ name: "Alpha", genders: "accion,drama" })),
    ).toBe(true);
  });

  it("rewrites airing days as codes in week order", () => {
    // A day name counts as its day: the Monday stays when Friday is added.
    expect(toggleAiringDay("lunes, wed", "fri")).toBe("mon,wed,fri");
    expect(toggleAiringDay("sun,MON", "mon")).toBe("sun");
    expect([...activeAiringDays(" Tue ,martes,sat")]).toEqual(["tue", "sat"]);
  });
});

describe("genre text", () => {
  it.each([
    ["en_us", ["Action", "Drama", "Science Fiction"]],
    ["es_mx", ["Acción", "Drama", "Ciencia Ficción"]],
  ] as const)("reads catalog genres in either language into %s labels", (language, expected) => {
    expect(parseGenreTokens("accion,  Drama , drama\nCiencia   ficción", language)).toEqual(expected);
  });

  it("keeps other pieces as typed, once per key", () => {
    expect(parseGenreTokens("isekai, ISEKAI, Acción", "en_us")).toEqual(["isekai", "Action"]);
    expect(joinGenreTokens(["Action", "action", "Drama"])).toBe("Action, Drama");
  });

  it("suggests catalog genres not yet chosen, matched by the names the language shows", () => {
    expect(suggestGenres("en_us", "", ["Action", "Drama"])[0]).toBe("Martial Arts");
    expect(suggestGenres("es_mx", "", ["Action"])[0]).toBe("Artes Marciales");
    // "Infantil" and "Fantasía" hold "fant": in English only Fantasy does.
    expect(suggestGenres("en_us", "Fant", [])).toEqual(["Fantasy"]);
    expect(suggestGenres("es_mx", "fant", [])).toEqual(["Fantasía", "Infantil"]);
    expect(suggestGenres("es_mx", "fic", [])).toEqual(["Ciencia Ficción"]);
    expect(suggestGenres("en_us", "terror", [])).toEqual([]);
    expect(suggestGenres("es_mx", "horror", [])).toEqual([]);
  });

  it("names catalog genres in Spanish with their accents, and reads them without", () => {
    const spanish = (text: string) => parseGenreTokens(text, "es_mx");
    expect(spanish("Action, Fantasy, Music, Police, Psychological, Historical")).toEqual([
      "Acción",
      "Fantasía",
      "Música",
      "Policía",
      "Psicológico",
      "Histórico",
    ]);
    expect(parseGenreTokens("Accion, Fantasia, psicologico", "en_us")).toEqual(["Action", "Fantasy", "Psychological"]);
  });
});

describe("external addresses", () => {
  it.each([
    ["  example.com/watch?x=1 ", "https://example.com/watch?x=1"],
    ["http://example.com", "http://example.com/"],
    ["localhost:8080", null],
    ["127.0.0.1:8080", "https://127.0.0.1:8080/"],
    ["javascript:alert(1)", null],
    ["file:///etc/passwd", null],
    ["   ", null],
    // A text with a scheme that the URL reader refuses opens nothing, never
    // "https://https//...".
    ["https://1.2.3.4.5/", null],
    ["https://999.1.1.1/", null],
    ["https://xn--.com/", null],
    ["http://[::1/", null],
    ["HTTPS://a b/", null],
    ["example.com/a:b", "https://example.com/a:b"],
    ["1.2.3.4.5", null],
    // What the desktop opener refuses outside RFC 3986's set is escaped, or, in a
    // host, where it would be decoded again, refused.
    ["https://x/a|b?q=^{}`#|^`{", "https://x/a%7Cb?q=%5E%7B%7D%60#%7C%5E%60%7B"],
    ["https://good.com\\@evil.com/", "https://good.com/@evil.com/"],
    ["https://evil.com%5C.good.com/", null],
    ["https://a{b}.com/", null],
    ["https://a%7Bb.com/", null],
    ["a`b.com", null],
  ])("opens %j as %j", (text, expected) => {
    expect(externalUrlOf(text)).toBe(expected);
  });
});
