import { TEXT_ROWS } from "./rows";

export const SUPPORTED_LANGUAGES = ["en_us", "es_mx"] as const;
export type Language = (typeof SUPPORTED_LANGUAGES)[number];

export type TextTable = ReadonlyMap<string, string>;

export const TEXT_TABLES: Readonly<Record<Language, TextTable>> = {
  en_us: new Map(TEXT_ROWS.map(([key, en]) => [key, en])),
  es_mx: new Map(TEXT_ROWS.map(([key, , es]) => [key, es])),
};

let activeLanguage: Language = "en_us";

export function getActiveLanguage(): Language {
  return activeLanguage;
}

export function setActiveLanguage(language: Language): void {
  activeLanguage = language;
}

export function isSupportedLanguage(value: unknown): value is Language {
  return typeof value === "string" && (SUPPORTED_LANGUAGES as readonly string[]).includes(value);
}

const PLACEHOLDER = /\{([A-Za-z0-9_]+)\}/g;

export function placeholdersOf(text: string): string[] {
  return [...text.matchAll(PLACEHOLDER)].map((match) => match[1]!);
}

// The words that agree with a count: "{count:time|times}" is the first form when the
// language's plural rule calls the count "one", the second otherwise, and the second
// while no count is given ("{count} days", as a text without a count reads). It is no
// placeholder of its own, so both languages still name the same placeholders.
const PLURAL_CHOICE = /\{([A-Za-z0-9_]+):([^{}|]*)\|([^{}|]*)\}/g;

const pluralRules = new Map<string, Intl.PluralRules>();

function pluralCategory(count: number, language: Language): Intl.LDMLPluralRule {
  const locale = dateLocaleFor(language);
  let rules = pluralRules.get(locale);
  if (!rules) pluralRules.set(locale, (rules = new Intl.PluralRules(locale)));
  return rules.select(count);
}

// Replaces every placeholder named in the parameters (others stay as written) and
// every plural choice. The result is plain text: the markup layer escapes it.
export function fillPlaceholders(
  text: string,
  params: Record<string, unknown>,
  language: Language = activeLanguage,
): string {
  const has = (name: string) => Object.prototype.hasOwnProperty.call(params, name);
  return text
    .replace(PLURAL_CHOICE, (_whole, name: string, one: string, other: string) => {
      if (!has(name)) return other;
      const count = Number(params[name]);
      return Number.isFinite(count) && pluralCategory(count, language) === "one" ? one : other;
    })
    .replace(PLACEHOLDER, (whole, name: string) => (has(name) ? String(params[name]) : whole));
}

export type TextKey = string;

export function translate(key: TextKey, params?: Record<string, unknown>, language: Language = activeLanguage): string {
  const text = TEXT_TABLES[language]?.get(key) ?? TEXT_TABLES.en_us.get(key) ?? key;
  return fillPlaceholders(text, params ?? {}, language);
}

export function normalizeLanguage(value: unknown): Language | null {
  if (typeof value !== "string" || value === "") return null;
  const code = value.trim().toLowerCase().replace("-", "_");
  if (isSupportedLanguage(code)) return code;
  const base = code.split("_")[0];
  if (base === "es") return "es_mx";
  if (base === "en") return "en_us";
  return null;
}

export function detectBrowserLanguage(): Language {
  if (typeof navigator === "undefined") return "en_us";
  return normalizeLanguage(navigator.language) ?? normalizeLanguage(navigator.languages?.[0]) ?? "en_us";
}

export function dateLocaleFor(language: string): string {
  return language === "es_mx" ? "es-MX" : "en-US";
}
