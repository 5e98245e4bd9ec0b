import { translate, type Language } from "../i18n/translate";
import { normalizeForSearch } from "../normalize";
import { readCounterStrict, readDetailNumber, resolveDisplayState, resolveLifecycle } from "./cardRules";
import type { CatalogToolbarState } from "./toolbarState";
import { isSeriesKind, type CardForm, type CatalogNode } from "./types";

export interface SearchSource {
  nodesById: Record<string, CatalogNode>;
  detailsById: Record<string, CardForm>;
}

const LIFECYCLE_LABEL_KEYS: Record<string, string> = {
  live: "catalog.status.live",
  paused: "catalog.status.paused",
  finished: "catalog.status.finished",
};

const DISPLAY_LABEL_KEYS: Record<string, string> = {
  watching: "catalog.status.watching",
  pending: "catalog.status.pending",
  completed: "catalog.status.completed",
};

// Typing re-scores every card of the playlist at each key, while card texts rarely
// change; remembering the normalised form of each text keeps a keystroke cheap.
const normalizedCache = new Map<string, string>();
const NORMALIZED_CACHE_LIMIT = 20_000;

function normalizeCached(text: string): string {
  let normalized = normalizedCache.get(text);
  if (normalized === undefined) {
    if (normalizedCache.size >= NORMALIZED_CACHE_LIMIT) normalizedCache.clear();
    normalized = normalizeForSearch(text);
    normalizedCache.set(text, normalized);
  }
  return normalized;
}

const tokenSetCache = new Map<string, Set<string>>();

function tokenSetOf(normalized: string): Set<string> {
  let tokens = tokenSetCache.get(normalized);
  if (tokens === undefined) {
    if (tokenSetCache.size >= NORMALIZED_CACHE_LIMIT) tokenSetCache.clear();
    tokens = new Set(tokensOf(normalized));
    tokenSetCache.set(normalized, tokens);
  }
  return tokens;
}

function tokensOf(normalized: string): string[] {
  return normalized.split(" ").filter((token) => token !== "");
}

// Both scores compare the normalised query with the normalised title and keyword
// text; the filter computes that target once per card and shares it.
function titleScoreOf(a: string, b: string): number {
  if (a === "" || b === "") return 0;
  if (a === b) return 100;
  if (b.startsWith(a)) return 88;
  if (b.includes(a)) return 74;
  const queryTokens = tokensOf(a);
  if (queryTokens.length === 0) return 0;
  const targetTokens = tokenSetOf(b);
  const hits = queryTokens.filter((token) => targetTokens.has(token)).length;
  return (hits / queryTokens.length) * 58;
}

function keywordScoreOf(queryTokens: readonly string[], b: string): number {
  if (queryTokens.length === 0 || b === "") return 0;
  let sum = 0;
  for (const token of queryTokens) {
    if (b.includes(token)) sum += 1;
    const bonus =
      (token === "pelicula" && (b.includes("movie") || b.includes("film"))) ||
      (token === "spinoff" && (b.includes("spin off") || b.includes("spin-off"))) ||
      (token === "ova" && b.includes("ova"));
    if (bonus) sum += 0.6;
  }
  return Math.min((sum / queryTokens.length) * 42, 42);
}

function scoreOf(a: string, queryTokens: readonly string[], b: string): number {
  return 0.75 * titleScoreOf(a, b) + 0.25 * keywordScoreOf(queryTokens, b);
}

export function titleMatchScore(query: string, title: string, keywords: string): number {
  return titleScoreOf(normalizeForSearch(query), normalizeForSearch(`${title} ${keywords}`));
}

export function keywordMatchScore(query: string, title: string, keywords: string): number {
  return keywordScoreOf(tokensOf(normalizeForSearch(query)), normalizeForSearch(`${title} ${keywords}`));
}

export function searchScore(query: string, title: string, keywords: string): number {
  const a = normalizeForSearch(query);
  return scoreOf(a, tokensOf(a), normalizeForSearch(`${title} ${keywords}`));
}

function stateWords(card: CardForm, language: Language): string[] {
  const lifecycle = resolveLifecycle(card);
  const words = [translate(LIFECYCLE_LABEL_KEYS[lifecycle]!, undefined, language), lifecycle];
  const display = resolveDisplayState(card);
  const displayKey = DISPLAY_LABEL_KEYS[display];
  if (displayKey) words.push(translate(displayKey, undefined, language), display);
  return words;
}

// The extra words a card is found by besides its title.
export function searchKeywordText(node: CatalogNode, card: CardForm | undefined, language: Language): string {
  if (!card) return "";
  const parts = [card.genders, card.tags];
  if (isSeriesKind(node.kind)) parts.push(...stateWords(card, language));
  parts.push(
    card.prequels,
    card.sequels,
    card.uniqueRelation,
    card.source,
    card.imgUrl,
    card.saga,
    card.chronologyNote,
    card.releaseYear,
    card.durationMinutes,
  );
  if (node.kind === "movie") parts.push("movie pelicula film");
  else if (node.kind === "ova") parts.push("ova original video animation");
  else if (node.kind === "spinoff") parts.push("spinoff spin off spin-off");
  return parts
    .map((part) => (part === undefined || part === null ? "" : String(part)))
    .join(" ")
    .trim();
}

function passesFilters(node: CatalogNode, card: CardForm | undefined, toolbar: CatalogToolbarState): boolean {
  const filters = toolbar.advancedFilters;
  const series = isSeriesKind(node.kind);
  if (filters.kind !== "all" && filters.kind !== node.kind) return false;
  if (filters.inLiveOnly && series && resolveLifecycle(card) !== "live") return false;
  if (filters.status !== "all") {
    if (!series) return false;
    const finishedAndCompleted = resolveLifecycle(card) === "finished" && card?.finished === true;
    if (filters.status === "finished" && !finishedAndCompleted) return false;
    if (filters.status === "active" && finishedAndCompleted) return false;
  }
  const genders = normalizeForSearch(filters.genders);
  if (genders !== "" && !normalizeForSearch(card?.genders ?? "").includes(genders)) return false;
  const tags = normalizeForSearch(filters.tags);
  if (tags !== "" && !normalizeForSearch(card?.tags ?? "").includes(tags)) return false;
  if (series) {
    const minimums: [string, string | undefined][] = [
      [filters.lastViewMin, card?.lastView],
      [filters.maxCapsMin, card?.maxCaps],
      [filters.currentCapMin, card?.currentCap],
    ];
    for (const [minimumText, value] of minimums) {
      const minimum = readCounterStrict(minimumText) ?? 0;
      if (minimum > 0 && readDetailNumber(value) < minimum) return false;
    }
  }
  return true;
}

export interface CatalogSorter {
  compare(a: string, b: string): number;
}

const collators = new Map<Language, CatalogSorter>();

// The locale-aware title comparison at base sensitivity: letter case and accents ignored.
export function titleCollator(language: Language): CatalogSorter {
  let collator = collators.get(language);
  if (!collator) {
    collator = new Intl.Collator(language === "es_mx" ? "es-MX" : "en-US", { sensitivity: "base" });
    collators.set(language, collator);
  }
  return collator;
}

// The title order of a set of cards, remembered while the titles stay the same (as
// they do while the user types a search), so that sorting compares integers.
let rankCache: { signature: string; ranks: Map<string, number> } | null = null;

function titleRanks(nodes: readonly CatalogNode[], collator: CatalogSorter, language: Language): Map<string, number> {
  const signature = `${language}\u0000${nodes.map((node) => node.title).join("\u0000")}`;
  if (rankCache?.signature === signature) return rankCache.ranks;
  const titles = [...new Set(nodes.map((node) => node.title))].sort((a, b) => collator.compare(a, b));
  const ranks = new Map<string, number>();
  titles.forEach((title, index) => {
    // Titles the collator holds equal share a rank, so the playlist order decides.
    const previous = index > 0 ? titles[index - 1]! : null;
    ranks.set(title, previous !== null && collator.compare(previous, title) === 0 ? ranks.get(previous)! : index);
  });
  rankCache = { signature, ranks };
  return ranks;
}

// The cards of one playlist after the toolbar's filters, search and sort.
export function filterAndSortCards(
  source: SearchSource,
  childIds: readonly string[],
  toolbar: CatalogToolbarState,
  language: Language,
  collator: CatalogSorter = titleCollator(language),
): CatalogNode[] {
  const query = toolbar.searchQuery.trim();
  const normalizedQuery = normalizeForSearch(query);
  const queryTokens = tokensOf(normalizedQuery);
  const entries: { node: CatalogNode; score: number; index: number }[] = [];
  childIds.forEach((id, index) => {
    const node = source.nodesById[id];
    if (!node) return;
    const card = source.detailsById[id];
    if (!passesFilters(node, card, toolbar)) return;
    let score = 0;
    if (query !== "") {
      score = scoreOf(normalizedQuery, queryTokens, normalizeCached(`${node.title} ${searchKeywordText(node, card, language)}`));
      if (score <= 0) return;
    }
    entries.push({ node, score, index });
  });

  const numeric = (id: string, field: "lastView" | "maxCaps") => readDetailNumber(source.detailsById[id]?.[field]);
  const byTitle = toolbar.sortBy !== "last_view_desc" && toolbar.sortBy !== "max_caps_desc";
  const allNodes = childIds.map((id) => source.nodesById[id]).filter((node): node is CatalogNode => node !== undefined);
  const ranks = byTitle ? titleRanks(allNodes, collator, language) : null;
  const rank = (node: CatalogNode) => ranks!.get(node.title) ?? 0;
  entries.sort((a, b) => {
    const playlistOrder = Number(b.node.kind === "playlist") - Number(a.node.kind === "playlist");
    if (playlistOrder !== 0) return playlistOrder;
    if (query !== "" && a.score !== b.score) return b.score - a.score;
    let order: number;
    switch (toolbar.sortBy) {
      case "title_desc":
        order = rank(b.node) - rank(a.node);
        break;
      case "last_view_desc":
        order = numeric(b.node.id, "lastView") - numeric(a.node.id, "lastView");
        break;
      case "max_caps_desc":
        order = numeric(b.node.id, "maxCaps") - numeric(a.node.id, "maxCaps");
        break;
      default:
        order = rank(a.node) - rank(b.node);
    }
    return order !== 0 ? order : a.index - b.index;
  });
  return entries.map((entry) => entry.node);
}
