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
    expect(en.length).toBe(446);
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
  ])("%s reads %j", (key, text) => expect(translate(key, undefined, "es_mx")).toBe(text));

  it("opens every question it closes", () => {
    const unopened = TEXT_ROWS.filter(([, , es]) => /\?\s*$/.test(es) && es.trim() !== "?" && !es.includes("¿"));
    // A question split across rows opens in its first row (prefix, target, suffix).
    expect(unopened.map(([key]) => key).filter((key) => !/\.(suffix)$/.test(key))).toEqual([]);
  });
});

describe("counted texts", () => {
  // Each text that holds a count, read with 0, 1, 2 and 21 in both languages.
  const COUNTED: [key: string, language: "en_us" | "es_mx", texts: [string, string, string, string]][] = [
    [
      "profile.heatmap.daysLabel",
      "en_us",
      ["0 days active this year", "1 day active this year", "2 days active this year", "21 days active this year"],
    ],
    [
      "profile.heatmap.daysLabel",
      "es_mx",
      ["0 días activos este año", "1 día activo este año", "2 días activos este año", "21 días activos este año"],
    ],
    ["calendar.dayAnimesCount", "en_us", ["0 animes", "1 anime", "2 animes", "21 animes"]],
    ["calendar.dayAnimesCount", "es_mx", ["0 animes", "1 anime", "2 animes", "21 animes"]],
    [
      "notifications.confirm.attendMany.target",
      "en_us",
      ["0 pending notifications", "1 pending notification", "2 pending notifications", "21 pending notifications"],
    ],
    [
      "notifications.confirm.attendMany.target",
      "es_mx",
      [
        "0 notificaciones pendientes",
        "1 notificación pendiente",
        "2 notificaciones pendientes",
        "21 notificaciones pendientes",
      ],
    ],
    [
      "notifications.confirm.attendMany.suffix",
      "es_mx",
      ["como atendidas?", "como atendida?", "como atendidas?", "como atendidas?"],
    ],
    [
      "notifications.confirm.deleteMany.target",
      "en_us",
      ["0 notifications", "1 notification", "2 notifications", "21 notifications"],
    ],
    [
      "notifications.confirm.deleteMany.target",
      "es_mx",
      ["0 notificaciones", "1 notificación", "2 notificaciones", "21 notificaciones"],
    ],
    [
      "notifications.toastMoreBody",
      "en_us",
      [
        "0 more reminders are pending in the app.",
        "1 more reminder is pending in the app.",
        "2 more reminders are pending in the app.",
        "21 more reminders are pending in the app.",
      ],
    ],
    [
      "notifications.toastMoreBody",
      "es_mx",
      [
        "0 recordatorios más siguen pendientes en la app.",
        "1 recordatorio más sigue pendiente en la app.",
        "2 recordatorios más siguen pendientes en la app.",
        "21 recordatorios más siguen pendientes en la app.",
      ],
    ],
    ["notifications.pendingSummary", "es_mx", ["0 pendientes", "1 pendiente", "2 pendientes", "21 pendientes"]],
    [
      "settings.notificationFrequencyOption",
      "en_us",
      ["0 times per day", "1 time per day", "2 times per day", "21 times per day"],
    ],
    [
      "settings.notificationFrequencyOption",
      "es_mx",
      ["0 veces al día", "1 vez al día", "2 veces al día", "21 veces al día"],
    ],
  ];

  it.each(COUNTED)("%s in %s follows the plural rule", (key, language, texts) => {
    expect([0, 1, 2, 21].map((count) => translate(key, { count }, language))).toEqual(texts);
  });

  // A count beside a word that changes with it needs a choice; these texts read the
  // same for every count (a unit letter, a fraction, a label before the number, an
  // English word without a plural).
  const COUNT_NEUTRAL = new Set([
    "profile.streak.days en_us",
    "profile.streak.days es_mx",
    "profile.pins.modalCount en_us",
    "profile.pins.modalCount es_mx",
    "notifications.meta.deliveries en_us",
    "notifications.meta.deliveries es_mx",
    "notifications.pendingSummary en_us",
  ]);

  it("give every other text with a count a plural choice", () => {
    const unchosen = TEXT_ROWS.flatMap(([key, en, es]) =>
      [`${key} en_us`, `${key} es_mx`].filter(
        (name, i) => !COUNT_NEUTRAL.has(name) && [en, es][i]!.includes("{count}") && ![en, es][i]!.includes("{count:"),
      ),
    );
    expect(unchosen).toEqual([]);
  });

  it("choose the form in the hint as well, and read the other form while the count is missing", () => {
    expect(translate("settings.notificationFrequencyHint", { count: 1 }, "en_us")).toBe(
      "Schedules reminders 1 time per day at regular usage hours.",
    );
    expect(fillPlaceholders("{n} {n:file|files}, {m:one|many}", { n: 1 }, "en_us")).toBe("1 file, many");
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
