import { describe, expect, it } from "vitest";
import { TEXT_ROWS } from "../src/i18n/rows";
import { fillPlaceholders, normalizeLanguage, placeholdersOf, TEXT_TABLES, translate } from "../src/i18n/translate";
import { escapeAttribute, escapeHtml, truncateText } from "../src/text";

// Texts that read the same in both languages on purpose: names, codes, loanwords
// that Mexican Spanish keeps, and pure placeholders.
const SAME_IN_BOTH = new Set([
  "app.brand",
  "catalog.toolbar.filters.kind.anime",
  "catalog.toolbar.filters.kind.ova",
  "catalog.toolbar.filters.kind.spinoff",
  "profile.stats.total",
  "profile.streak.days",
  "profile.recent.ep",
  "calendar.dayAnimesCount",
  "button.newAnimeShort",
  "button.newOva",
  "button.newSpinOff",
  "field.saga",
  "notifications.confirm.delete.suffix",
  "notifications.confirm.deleteMany.suffix",
  "catalog.badge.anime",
  "catalog.badge.lastView",
  "profile.stats.animes",
  "profile.stats.eps",
  "field.platformOptionAnimeflv",
  "field.platformOptionCrunchyroll",
  "settings.search.hardware.label",
  "settings.search.provider.meta",
  "settings.search.provider.kind.npu",
  "settings.search.provider.kind.gpu",
  "settings.search.provider.kind.cpu",
]);

describe("text tables", () => {
  it("hold the same keys in the same order, each once", () => {
    const en = [...TEXT_TABLES.en_us.keys()];
    const es = [...TEXT_TABLES.es_mx.keys()];
    expect(es).toEqual(en);
    expect(new Set(en).size).toBe(TEXT_ROWS.length);
    expect(en.length).toBe(415);
  });

  it("give every Spanish text the placeholders of its English text", () => {
    const mismatched = TEXT_ROWS.filter(
      ([, en, es]) => placeholdersOf(en).sort().join() !== placeholdersOf(es).sort().join(),
    );
    expect(mismatched).toEqual([]);
  });

  it("never leave a Spanish text empty or copied from English", () => {
    const untranslated = TEXT_ROWS.filter(([key, en, es]) => es.trim() === "" || (es === en && !SAME_IN_BOTH.has(key)));
    expect(untranslated.map(([key]) => key)).toEqual([]);
  });

  it("fill placeholders and keep unknown ones", () => {
    expect(translate("notifications.toastBody", { title: "Frieren" }, "es_mx")).toBe(
      "Frieren sigue pendiente en los recordatorios de hoy.",
    );
    expect(translate("profile.heatmap.daysLabel", {})).toBe("{count} days active this year");
    expect(translate("profile.heatmap.daysLabel")).toBe("{count} days active this year");
    expect(fillPlaceholders("{a} and {b}", { a: 1 })).toBe("1 and {b}");
  });
});

describe("Spanish spelling", () => {
  // The accents and opening marks a reader notices first; a table edited by hand
  // (or through a keyboard without them) loses exactly these.
  it.each([
    ["nav.catalog", "Catálogo"],
    ["language.en_us", "Inglés (Estados Unidos)"],
    ["language.es_mx", "Español (México)"],
    ["calendar.view.day", "Día"],
    ["profile.heatmap.daysLabel", "{count} días activos este año"],
    ["notifications.meta.lastNotified", "Último aviso: {value}"],
    ["confirmDelete.title", "¿Eliminar {title}?"],
    ["confirmDelete.text", "Esta acción no se puede deshacer."],
    ["backendError.title", "Se detectó un error de backend"],
    ["field.gendersPlaceholder", "acción, comedia"],
    ["settings.wallpaperGallery", "Galería"],
  ])("%s reads %j", (key, text) => expect(TEXT_TABLES.es_mx.get(key)).toBe(text));

  it("opens every question it closes", () => {
    const unopened = TEXT_ROWS.filter(([, , es]) => /\?\s*$/.test(es) && es.trim() !== "?" && !es.includes("¿"));
    // A question split across rows opens in its first row (prefix, target, suffix).
    expect(unopened.map(([key]) => key).filter((key) => !/\.(suffix)$/.test(key))).toEqual([]);
  });
});

describe("counted texts", () => {
  it.each([
    ["en_us", 1, "1 time per day"],
    ["en_us", 2, "2 times per day"],
    ["es_mx", 1, "1 vez al día"],
    ["es_mx", 4, "4 veces al día"],
  ] as const)("in %s, %i reads %j", (language, count, text) =>
    expect(translate("settings.notificationFrequencyOption", { count }, language)).toBe(text),
  );

  it("choose the form in the hint as well, and keep a choice whose count is missing", () => {
    expect(translate("settings.notificationFrequencyHint", { count: 1 }, "en_us")).toBe(
      "Schedules reminders 1 time per day at regular usage hours.",
    );
    expect(fillPlaceholders("{n} {n:file|files}, {m:one|many}", { n: 0 }, "en_us")).toBe("0 files, {m:one|many}");
  });

  it("name the genre field's content as genres in English", () => {
    expect(translate("field.genders", undefined, "en_us")).toBe("Genres");
    expect(translate("field.gendersPlaceholder", undefined, "en_us")).toBe("action, comedy");
  });
});

describe("language codes", () => {
  it.each([
    ["ES", "es_mx"],
    ["es-ES", "es_mx"],
    ["es_AR", "es_mx"],
    ["es", "es_mx"],
    ["EN-gb", "en_us"],
    ["es_mx", "es_mx"],
    ["fr-FR", null],
    ["", null],
    [undefined, null],
  ])("normalizeLanguage(%j) = %j", (input, expected) => expect(normalizeLanguage(input)).toBe(expected));
});

describe("text helpers", () => {
  it("escape markup characters", () => {
    expect(escapeHtml(`<img src=x onerror="a()"> & co`)).toBe(`&lt;img src=x onerror="a()"&gt; &amp; co`);
    expect(escapeAttribute(`"><script>`)).toBe("&quot;&gt;&lt;script&gt;");
  });

  it.each([
    ["x".repeat(22), 22, "x".repeat(22)],
    ["x".repeat(23), 22, `${"x".repeat(19)}...`],
    [`${"a".repeat(18)}  b${"c".repeat(10)}`, 22, `${"a".repeat(18)}...`],
    ["y".repeat(130), 120, `${"y".repeat(117)}...`],
    ["  spaced \n  out  ", 22, "spaced out"],
    ["abcdef", 2, ".."],
  ])("truncateText(%j, %i)", (text, max, expected) => expect(truncateText(text, max)).toBe(expected));
});
