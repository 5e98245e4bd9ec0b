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
// text; the filter computes that target once per card and shares it. The target's
// tokens are only needed when the query is not found whole, so they come on demand.
function titleScoreOf(
  a: string,
  queryTokens: readonly string[],
  b: string,
  targetTokens: () => ReadonlySet<string>,
): number {
  if (a === "" || b === "") return 0;
  if (a === b) return 100;
  if (b.startsWith(a)) return 88;
  if (b.includes(a)) return 74;
  if (queryTokens.length === 0) return 0;
  const tokens = targetTokens();
  let hits = 0;
  for (const token of queryTokens) if (tokens.has(token)) hits += 1;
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

function scoreOf(
  a: string,
  queryTokens: readonly string[],
  b: string,
  targetTokens: () => ReadonlySet<string> = () => tokenSetOf(b),
): number {
  return 0.75 * titleScoreOf(a, queryTokens, b, targetTokens) + 0.25 * keywordScoreOf(queryTokens, b);
}

export function titleMatchScore(query: string, title: string, keywords: string): number {
  const a = normalizeForSearch(query);
  const b = normalizeForSearch(`${title} ${keywords}`);
  return titleScoreOf(a, tokensOf(a), b, () => tokenSetOf(b));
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

// The toolbar's filters in the form every card is checked against: their texts
// normalised and their minimums read once per render rather than once per card.
interface FilterPlan {
  kind: string;
  inLiveOnly: boolean;
  status: string;
  genders: string;
  tags: string;
  minimums: { field: "lastView" | "maxCaps" | "currentCap"; minimum: number }[];
  // False when every filter is at its default and no card can be dropped by them.
  active: boolean;
}

function filterPlanOf(toolbar: CatalogToolbarState): FilterPlan {
  const filters = toolbar.advancedFilters;
  const minimums: FilterPlan["minimums"] = [];
  const fields = [
    ["lastView", filters.lastViewMin],
    ["maxCaps", filters.maxCapsMin],
    ["currentCap", filters.currentCapMin],
  ] as const;
  for (const [field, text] of fields) {
    const minimum = readCounterStrict(text) ?? 0;
    if (minimum > 0) minimums.push({ field, minimum });
  }
  const plan = {
    kind: filters.kind,
    inLiveOnly: filters.inLiveOnly,
    status: filters.status,
    genders: normalizeForSearch(filters.genders),
    tags: normalizeForSearch(filters.tags),
    minimums,
    active: true,
  };
  plan.active =
    plan.kind !== "all" ||
    plan.inLiveOnly ||
    plan.status !== "all" ||
    plan.genders !== "" ||
    plan.tags !== "" ||
    minimums.length > 0;
  return plan;
}

function passesFilters(node: CatalogNode, card: CardForm | undefined, plan: FilterPlan): boolean {
  const series = isSeriesKind(node.kind);
  if (plan.kind !== "all" && plan.kind !== node.kind) return false;
  if (plan.inLiveOnly && series && resolveLifecycle(card) !== "live") return false;
  if (plan.status !== "all") {
    if (!series) return false;
    const finishedAndCompleted = resolveLifecycle(card) === "finished" && card?.finished === true;
    if (plan.status === "finished" && !finishedAndCompleted) return false;
    if (plan.status === "active" && finishedAndCompleted) return false;
  }
  if (plan.genders !== "" && !normalizeCached(card?.genders ?? "").includes(plan.genders)) return false;
  if (plan.tags !== "" && !normalizeCached(card?.tags ?? "").includes(plan.tags)) return false;
  if (series) {
    for (const { field, minimum } of plan.minimums) if (readDetailNumber(card?.[field]) < minimum) return false;
  }
  return true;
}

// The normalised title and keyword text of a card, kept with its node while what it
// is made of stays the same: the title and kind (edited in place), the card (a new
// object after every edit) and the language of the state words. Typing re-scores
// every card at each key, and this spares rebuilding and normalising its text.
interface SearchTarget {
  title: string;
  kind: string;
  card: CardForm | undefined;
  language: Language;
  text: string;
  tokens: ReadonlySet<string> | null;
}

const searchTargets = new WeakMap<CatalogNode, SearchTarget>();

function searchTargetOf(node: CatalogNode, card: CardForm | undefined, language: Language): SearchTarget {
  const known = searchTargets.get(node);
  if (
    known &&
    known.title === node.title &&
    known.kind === node.kind &&
    known.card === card &&
    known.language === language
  ) {
    return known;
  }
  const target: SearchTarget = {
    title: node.title,
    kind: node.kind,
    card,
    language,
    text: normalizeForSearch(`${node.title} ${searchKeywordText(node, card, language)}`),
    tokens: null,
  };
  searchTargets.set(node, target);
  return target;
}

// Builds the search text of every card ahead of the first keystroke, so that the
// first letter typed into a freshly opened playlist of thousands does not pay for it.
export function prepareSearchTargets(source: SearchSource, childIds: readonly string[], language: Language): void {
  for (const id of childIds) {
    const node = source.nodesById[id];
    if (node) searchTargetOf(node, source.detailsById[id], language);
  }
}

function targetScore(normalizedQuery: string, queryTokens: readonly string[], target: SearchTarget): number {
  return scoreOf(normalizedQuery, queryTokens, target.text, () => (target.tokens ??= new Set(tokensOf(target.text))));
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
  const plan = filterPlanOf(toolbar);
  const numericField =
    toolbar.sortBy === "last_view_desc" ? "lastView" : toolbar.sortBy === "max_caps_desc" ? "maxCaps" : null;
  const allNodes: CatalogNode[] = [];
  for (const id of childIds) {
    const node = source.nodesById[id];
    if (node) allNodes.push(node);
  }
  const ranks = numericField === null ? titleRanks(allNodes, collator, language) : null;

  // Each entry carries its sort keys, so that the sort compares plain numbers.
  const entries: { node: CatalogNode; playlist: number; score: number; key: number; index: number }[] = [];
  for (let index = 0; index < childIds.length; index += 1) {
    const id = childIds[index]!;
    const node = source.nodesById[id];
    if (!node) continue;
    const card = source.detailsById[id];
    if (plan.active && !passesFilters(node, card, plan)) continue;
    let score = 0;
    if (query !== "") {
      score = targetScore(normalizedQuery, queryTokens, searchTargetOf(node, card, language));
      if (score <= 0) continue;
    }
    let key: number;
    if (numericField !== null) key = -readDetailNumber(card?.[numericField]);
    else {
      const rank = ranks!.get(node.title) ?? 0;
      key = toolbar.sortBy === "title_desc" ? -rank : rank;
    }
    entries.push({ node, playlist: node.kind === "playlist" ? 0 : 1, score, key, index });
  }

  entries.sort((a, b) => {
    if (a.playlist !== b.playlist) return a.playlist - b.playlist;
    if (query !== "" && a.score !== b.score) return b.score - a.score;
    if (a.key !== b.key) return a.key - b.key;
    return a.index - b.index;
  });
  return entries.map((entry) => entry.node);
}
