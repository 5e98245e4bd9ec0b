import { translate, type Language } from "../i18n/translate";
import { normalizeForSearch, normalizeLinesForSearch } from "../normalize";
import { runInSlices } from "../slices";
import { readCounterStrict, readDetailNumber, resolveDisplayState, resolveLifecycle } from "./cardRules";
import type { CatalogToolbarState } from "./toolbarState";
import { isSeriesKind, type CardForm, type CatalogNode } from "./types";

// The catalog's search, filters and sort: scoring a query against each card, the
// title order and the kept orders that make a keystroke cheap. It is one file because
// the caches (title ranks, the base order, the search index) are checked and patched
// by the scoring and the sort together, and split apart they would have to be shared
// as mutable state across modules.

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

function tokensOf(normalized: string): string[] {
  return normalized.split(" ").filter((token) => token !== "");
}

// True when `token` (no spaces) is one of the space-separated words of `text`. The
// text is searched in place: a keystroke checks thousands of cards, and splitting
// each card's text into a set of words would cost more than the search itself.
function hasWord(text: string, token: string): boolean {
  for (let at = text.indexOf(token); at >= 0; at = text.indexOf(token, at + 1)) {
    const end = at + token.length;
    if ((at === 0 || text.charCodeAt(at - 1) === 32) && (end === text.length || text.charCodeAt(end) === 32))
      return true;
  }
  return false;
}

// Both scores compare the normalised query with the normalised title and keyword
// text; the filter computes that target once per card and shares it.
function titleScoreOf(a: string, queryTokens: readonly string[], b: string): number {
  if (a === "" || b === "") return 0;
  if (a === b) return 100;
  if (b.startsWith(a)) return 88;
  if (b.includes(a)) return 74;
  if (queryTokens.length === 0) return 0;
  let hits = 0;
  for (const token of queryTokens) if (hasWord(b, token)) hits += 1;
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
  return 0.75 * titleScoreOf(a, queryTokens, b) + 0.25 * keywordScoreOf(queryTokens, b);
}

export function titleMatchScore(query: string, title: string, keywords: string): number {
  const a = normalizeForSearch(query);
  const b = normalizeForSearch(`${title} ${keywords}`);
  return titleScoreOf(a, tokensOf(a), b);
}

export function keywordMatchScore(query: string, title: string, keywords: string): number {
  return keywordScoreOf(tokensOf(normalizeForSearch(query)), normalizeForSearch(`${title} ${keywords}`));
}

export function searchScore(query: string, title: string, keywords: string): number {
  const a = normalizeForSearch(query);
  return scoreOf(a, tokensOf(a), normalizeForSearch(`${title} ${keywords}`));
}

// The words of a series' state, each after a blank.
function stateWords(card: CardForm, language: Language): string {
  const lifecycle = resolveLifecycle(card);
  let words = ` ${translate(LIFECYCLE_LABEL_KEYS[lifecycle]!, undefined, language)} ${lifecycle}`;
  const display = resolveDisplayState(card);
  const displayKey = DISPLAY_LABEL_KEYS[display];
  if (displayKey) words += ` ${translate(displayKey, undefined, language)} ${display}`;
  return words;
}

function partText(part: unknown): string {
  return part === undefined || part === null ? "" : String(part);
}

// The extra words of a card joined by blanks, before the trim. Built by adding texts
// rather than joining a list: the search texts of a large playlist are made at once,
// and each list and each joined copy would be one more piece of garbage per card.
function untrimmedKeywordText(node: CatalogNode, card: CardForm, language: Language): string {
  let text = partText(card.genders) + " " + partText(card.tags);
  if (isSeriesKind(node.kind)) text += stateWords(card, language);
  text +=
    " " +
    partText(card.prequels) +
    " " +
    partText(card.sequels) +
    " " +
    partText(card.uniqueRelation) +
    " " +
    partText(card.source) +
    " " +
    partText(card.imgUrl) +
    " " +
    partText(card.saga) +
    " " +
    partText(card.chronologyNote) +
    " " +
    partText(card.releaseYear) +
    " " +
    partText(card.durationMinutes);
  if (node.kind === "movie") text += " movie pelicula film";
  else if (node.kind === "ova") text += " ova original video animation";
  else if (node.kind === "spinoff") text += " spinoff spin off spin-off";
  return text;
}

// The extra words a card is found by besides its title.
export function searchKeywordText(node: CatalogNode, card: CardForm | undefined, language: Language): string {
  if (!card) return "";
  return untrimmedKeywordText(node, card, language).trim();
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

// The normalised title and keyword text of a card.
// The title and keyword text of a card before normalising, which trims and collapses
// the blanks, so the keyword text needs no trim of its own.
function rawSearchText(node: CatalogNode, card: CardForm | undefined, language: Language): string {
  return card ? node.title + " " + untrimmedKeywordText(node, card, language) : node.title;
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

// Titles are sorted with the collator's own comparison, handed to the sort as it
// stands: the engine compares ASCII titles natively on a fast path, which costs half
// of what a comparison function of the page's own costs, even one that compares
// lower-case forms.

function compareOf(collator: CatalogSorter): (a: string, b: string) => number {
  return collator instanceof Intl.Collator ? collator.compare : (a, b) => collator.compare(a, b);
}

// Ranks of distinct titles sorted in collator order: titles the collator holds equal
// share a rank, so the playlist order decides between them.
function ranksOfSorted(sorted: readonly string[], collator: CatalogSorter): Map<string, number> {
  const compare = compareOf(collator);
  const ranks = new Map<string, number>();
  for (let index = 0; index < sorted.length; index += 1) {
    const title = sorted[index]!;
    const previous = index > 0 ? sorted[index - 1]! : null;
    ranks.set(title, previous !== null && compare(previous, title) === 0 ? ranks.get(previous)! : index);
  }
  return ranks;
}

function rankTitles(titles: readonly string[], collator: CatalogSorter): Map<string, number> {
  const sorted = [...new Set(titles)];
  sorted.sort(compareOf(collator));
  return ranksOfSorted(sorted, collator);
}

// The same, a step at a time: runs of titles sorted each at once, then merged.
const RANK_RUN = 1024;
const MERGE_STEP = 2048;

function* rankTitleSteps(
  titles: () => readonly string[],
  collator: CatalogSorter,
): Generator<void, Map<string, number>> {
  const compare = compareOf(collator);
  let from = [...new Set(titles())];
  const count = from.length;
  yield;
  for (let start = 0; start < count; start += RANK_RUN) {
    const run = from.slice(start, start + RANK_RUN).sort(compare);
    for (let at = 0; at < run.length; at += 1) from[start + at] = run[at]!;
    yield;
  }
  let to = new Array<string>(count);
  for (let width = RANK_RUN; width < count; width *= 2) {
    for (let left = 0; left < count; left += 2 * width) {
      const middle = Math.min(left + width, count);
      const end = Math.min(left + 2 * width, count);
      let i = left;
      let j = middle;
      for (let at = left; at < end; at += 1) {
        to[at] = j >= end || (i < middle && compare(from[i]!, from[j]!) <= 0) ? from[i++]! : from[j++]!;
        if (at % MERGE_STEP === MERGE_STEP - 1) yield;
      }
    }
    [from, to] = [to, from];
    yield;
  }
  return ranksOfSorted(from, collator);
}

// The title order of every card of the catalog, made once the catalog has loaded, so
// that the first opening of a large playlist sorts by plain integers instead of
// comparing thousands of titles. A list whose titles all stand in it takes its ranks
// from it (the order of a part is the order of the whole); a title added or changed
// since, or another language, sorts as before. Up to WHOLE_ORDER_TITLES titles the
// order is made in one task, before the catalog's first screen is drawn (one sort of
// 10,000 titles takes 10-20 ms), so that a playlist opened as soon as it is drawn
// finds it; a larger catalog is ordered in slices once that screen has been painted.
interface CatalogRanks {
  language: Language;
  collator: CatalogSorter;
  ranks: Map<string, number>;
}

export const WHOLE_ORDER_TITLES = 20_000;

let catalogRanks: CatalogRanks | null = null;

function catalogTitles(nodesById: Readonly<Record<string, CatalogNode>>): string[] {
  return Object.values(nodesById).map((node) => node.title);
}

export function prepareCatalogTitleRanksAtOnce(
  nodesById: Readonly<Record<string, CatalogNode>>,
  language: Language,
): void {
  const collator = titleCollator(language);
  catalogRanks = { language, collator, ranks: rankTitles(catalogTitles(nodesById), collator) };
}

export async function prepareCatalogTitleRanks(
  nodesById: Readonly<Record<string, CatalogNode>>,
  language: Language,
): Promise<void> {
  const collator = titleCollator(language);
  const ranks = await runInSlices(rankTitleSteps(() => catalogTitles(nodesById), collator));
  catalogRanks = { language, collator, ranks };
}

// The title order of the cards of a few lists (the playlists last shown), remembered
// while their titles stay the same, as they do while the user types a search or
// goes back and forth, so that sorting compares integers.
interface RankEntry {
  language: Language;
  collator: CatalogSorter;
  titles: string[];
  ranks: Map<string, number>;
}

const RANK_CACHE_SIZE = 4;
const rankCache: RankEntry[] = [];

function sameTitles(entry: RankEntry, nodes: readonly CatalogNode[]): boolean {
  if (entry.titles.length !== nodes.length) return false;
  for (let index = 0; index < nodes.length; index += 1) if (entry.titles[index] !== nodes[index]!.title) return false;
  return true;
}

function titleRanks(nodes: readonly CatalogNode[], collator: CatalogSorter, language: Language): Map<string, number> {
  const at = rankCache.findIndex(
    (entry) => entry.language === language && entry.collator === collator && sameTitles(entry, nodes),
  );
  if (at >= 0) {
    const [entry] = rankCache.splice(at, 1);
    rankCache.unshift(entry!);
    return entry!.ranks;
  }
  const whole = catalogRanks;
  if (
    whole !== null &&
    whole.language === language &&
    whole.collator === collator &&
    nodes.every((node) => whole.ranks.has(node.title))
  ) {
    return whole.ranks;
  }
  const titles = nodes.map((node) => node.title);
  const ranks = rankTitles(titles, collator);
  rankCache.unshift({ language, collator, titles, ranks });
  rankCache.length = Math.min(rankCache.length, RANK_CACHE_SIZE);
  return ranks;
}

// What a search needs of the cards of one base order: their search texts joined
// into one text (each followed by a line break, which no normalised text holds), so
// that finding a word in every card is one native scan, and the cards each word
// seen so far occurs in. A query typed key by key asks mostly for words it asked
// for before; only a new word costs a scan, and scoring then visits only the cards
// that hold one of the query's words. The joined text is the only copy of the
// texts kept: a card's own text is cut from it when scoring needs it.
interface SearchIndex {
  joined: string;
  count: number;
  // Where each card's text starts in `joined`, and one entry past the end.
  starts: Int32Array;
  // What each text was made of, card by card (`nodes` is the base order's own
  // list): the index of the next base order (after an edit, or
  // another filter) takes the texts of the cards that did not change from here
  // instead of building them again.
  nodes: readonly CatalogNode[];
  cards: readonly (CardForm | undefined)[];
  titles: string[];
  kinds: string[];
  language: Language;
  words: Map<string, WordHits>;
  // The last results, by normalised query: erasing a key shows one of them again.
  results: Map<string, CatalogNode[]>;
}

interface WordHits {
  // Per card: 0 where its text lacks the word, 1 where it holds it, 2 where it
  // starts with it.
  marks: Uint8Array;
  // The cards that hold it, in order.
  cards: Int32Array;
}

const WORD_CACHE_SIZE = 64;
const RESULT_CACHE_SIZE = 32;

// The index built last, whose texts the next one reuses.
let lastIndex: SearchIndex | null = null;

// The texts of a base order's cards while its index is being built, a slice of
// cards at a time.
interface IndexBuild {
  // The texts made so far, a slice of cards at a time: each slice's texts joined by
  // line breaks, and each card's text length.
  slices: string[];
  lengths: number[];
  // Where each card of the last index stands in it.
  reusable: Map<CatalogNode, number> | null;
}

function indexBuildOf(base: BaseOrder): IndexBuild {
  if (base.build) return base.build;
  const previous = lastIndex && lastIndex.language === base.language ? lastIndex : null;
  let reusable: Map<CatalogNode, number> | null = null;
  if (previous) {
    reusable = new Map();
    for (let at = 0; at < previous.count; at += 1) reusable.set(previous.nodes[at]!, at);
  }
  return (base.build = { slices: [], lengths: [], reusable });
}

// Adds the texts of the next `limit` cards of the base order to its build. The
// cards' raw texts are joined by line breaks and normalised together, line by line,
// which gives each card the text normalizeForSearch gives it alone, and a few large
// copies of the slice instead of several small ones per card. A text taken from the
// last index is normalised already, and normalising it again leaves it as it is.
function buildTexts(base: BaseOrder, build: IndexBuild, limit: number): void {
  const previous = lastIndex;
  const from = build.lengths.length;
  const end = Math.min(base.order.length, from + limit);
  if (end <= from) return;
  let raw = "";
  for (let at = from; at < end; at += 1) {
    const node = base.order[at]!;
    const card = base.orderCards[at];
    const was = build.reusable?.get(node);
    const text =
      previous !== null &&
      was !== undefined &&
      previous.titles[was] === node.title &&
      previous.kinds[was] === node.kind &&
      previous.cards[was] === card
        ? previous.joined.slice(previous.starts[was]!, previous.starts[was + 1]! - 1)
        : rawSearchText(node, card, base.language);
    raw = at === from ? text : raw + "\n" + text;
  }
  let slice = normalizeLinesForSearch(raw);
  let lines = 1;
  for (let at = raw.indexOf("\n"); at >= 0; at = raw.indexOf("\n", at + 1)) lines += 1;
  // A card's own text that holds a line break: each text of the slice normalised alone.
  if (lines !== end - from) {
    const texts: string[] = [];
    for (let at = from; at < end; at += 1) {
      texts.push(normalizeForSearch(rawSearchText(base.order[at]!, base.orderCards[at], base.language)));
    }
    slice = texts.join("\n");
  }
  let start = 0;
  for (let next = slice.indexOf("\n"); next >= 0; next = slice.indexOf("\n", start)) {
    build.lengths.push(next - start);
    start = next + 1;
  }
  build.lengths.push(slice.length - start);
  build.slices.push(slice);
}

function finishIndex(base: BaseOrder, build: IndexBuild): SearchIndex {
  const { lengths } = build;
  const starts = new Int32Array(lengths.length + 1);
  let offset = 0;
  for (let index = 0; index < lengths.length; index += 1) {
    starts[index] = offset;
    offset += lengths[index]! + 1;
  }
  starts[lengths.length] = offset;
  const index: SearchIndex = {
    joined: build.slices.join("\n"),
    count: lengths.length,
    starts,
    nodes: base.order,
    // A copy: an edit takes new cards into the base order's own list in place.
    cards: [...base.orderCards],
    titles: base.order.map((node) => node.title),
    kinds: base.order.map((node) => node.kind),
    language: base.language,
    words: new Map(),
    results: new Map(),
  };
  base.build = null;
  lastIndex = index;
  return index;
}

// The search text of one card of an index.
function indexText(index: SearchIndex, card: number): string {
  return index.joined.slice(index.starts[card]!, index.starts[card + 1]! - 1);
}

// Keeps a small map to its last `limit` entries, the most recently used last.
function remember<T>(map: Map<string, T>, key: string, value: T, limit: number): T {
  map.delete(key);
  map.set(key, value);
  if (map.size > limit) map.delete(map.keys().next().value!);
  return value;
}

function wordHits(index: SearchIndex, word: string): WordHits {
  const known = index.words.get(word);
  if (known) return remember(index.words, word, known, WORD_CACHE_SIZE);
  const { joined, starts } = index;
  const count = index.count;
  const marks = new Uint8Array(count);
  let cards = new Int32Array(64);
  let found = 0;
  let card = 0;
  // A word never holds a line break, so a match never runs from one card into the
  // next; after one, the scan goes on at the next card.
  for (let at = joined.indexOf(word); at >= 0; at = joined.indexOf(word, starts[card]!)) {
    while (starts[card + 1]! <= at) card += 1;
    marks[card] = at === starts[card] ? 2 : 1;
    if (found === cards.length) {
      const grown = new Int32Array(Math.min(count, found * 2));
      grown.set(cards);
      cards = grown;
    }
    cards[found] = card;
    found += 1;
    card += 1;
    if (card >= count) break;
  }
  return remember(index.words, word, { marks, cards: cards.subarray(0, found) }, WORD_CACHE_SIZE);
}

// The words whose presence adds the bonus of a query word (see keywordScoreOf).
function bonusWords(token: string): string[] {
  if (token === "pelicula") return ["movie", "film"];
  if (token === "spinoff") return ["spin off", "spin-off"];
  if (token === "ova") return ["ova"];
  return [];
}

// The cards that hold at least one of the words, in order.
function cardsHoldingAny(lists: readonly WordHits[]): Int32Array {
  if (lists.length === 1) return lists[0]!.cards;
  let total = 0;
  for (const list of lists) total += list.cards.length;
  const all = new Int32Array(total);
  let at = 0;
  for (const list of lists) {
    all.set(list.cards, at);
    at += list.cards.length;
  }
  all.sort();
  let kept = 0;
  for (let read = 0; read < total; read += 1) {
    if (kept === 0 || all[kept - 1] !== all[read]) all[kept++] = all[read]!;
  }
  return all.subarray(0, kept);
}

interface Scored {
  cards: Int32Array;
  scores: Float64Array;
}

// The search scores of the cards that hold one of the query's words (every other
// card scores 0): the same numbers scoreOf gives card by card, from the same
// operations in the same order.
function scoreCards(index: SearchIndex, a: string, queryTokens: readonly string[]): Scored {
  if (a === "" || queryTokens.length === 0) return { cards: new Int32Array(0), scores: new Float64Array(0) };
  const whole = wordHits(index, a).marks;
  const tokenCount = queryTokens.length;
  const tokenHits = queryTokens.map((token) => wordHits(index, token));
  const tokenMarks = tokenHits.map((hits) => hits.marks);
  const bonusHits = queryTokens.map((token) => bonusWords(token).map((word) => wordHits(index, word)));
  // At most two words give a token its bonus; an absent one reads as "nowhere".
  const none = new Uint8Array(index.count);
  const bonusFirst = bonusHits.map((list) => list[0]?.marks ?? none);
  const bonusSecond = bonusHits.map((list) => list[1]?.marks ?? none);
  const cards = cardsHoldingAny([...tokenHits, ...bonusHits.flat()]);
  const scores = new Float64Array(cards.length);
  for (let at = 0; at < cards.length; at += 1) {
    const card = cards[at]!;
    const length = index.starts[card + 1]! - 1 - index.starts[card]!;
    let title: number;
    const w = whole[card]!;
    if (w !== 0) title = w === 2 ? (length === a.length ? 100 : 88) : 74;
    else {
      const b = indexText(index, card);
      let hits = 0;
      for (let k = 0; k < tokenCount; k += 1) if (tokenMarks[k]![card] !== 0 && hasWord(b, queryTokens[k]!)) hits += 1;
      title = (hits / tokenCount) * 58;
    }
    let sum = 0;
    for (let k = 0; k < tokenCount; k += 1) {
      if (tokenMarks[k]![card] !== 0) sum += 1;
      if (bonusFirst[k]![card] !== 0 || bonusSecond[k]![card] !== 0) sum += 0.6;
    }
    const keyword = length === 0 ? 0 : Math.min((sum / tokenCount) * 42, 42);
    scores[at] = 0.75 * title + 0.25 * keyword;
  }
  return { cards, scores };
}

// The cards of one playlist after the filters and the sort, before any search,
// remembered with what they were made of: the list, each card's node, title, kind
// and card object (a new object after every edit), the filters, the sort and the
// language. A keystroke checks that nothing changed, which costs far less than
// filtering and sorting thousands of cards again, and then only scores them.
interface BaseOrder {
  ids: string[];
  nodes: (CatalogNode | undefined)[];
  titles: string[];
  kinds: string[];
  cards: (CardForm | undefined)[];
  criteria: string;
  language: Language;
  collator: CatalogSorter;
  // The kept cards in order, with their cards and, once a search needs it, the
  // index of their search texts (`build` while it is being built).
  order: CatalogNode[];
  orderCards: (CardForm | undefined)[];
  search: SearchIndex | null;
  build: IndexBuild | null;
}

let baseOrder: BaseOrder | null = null;

function criteriaOf(toolbar: CatalogToolbarState): string {
  return JSON.stringify([toolbar.sortBy, toolbar.advancedFilters]);
}

// The positions whose card alone changed since the base order was built (an empty
// list when nothing did), or null when anything else changed: the criteria, the
// list, a node, a title or a kind.
function editedCardsSince(
  base: BaseOrder,
  source: SearchSource,
  childIds: readonly string[],
  criteria: string,
  language: Language,
  collator: CatalogSorter,
): number[] | null {
  if (base.criteria !== criteria || base.language !== language || base.collator !== collator) return null;
  if (base.ids.length !== childIds.length) return null;
  const edited: number[] = [];
  for (let index = 0; index < childIds.length; index += 1) {
    const id = childIds[index]!;
    const node = source.nodesById[id];
    if (
      base.ids[index] !== id ||
      base.nodes[index] !== node ||
      (node !== undefined && (base.titles[index] !== node.title || base.kinds[index] !== node.kind))
    ) {
      return null;
    }
    if (base.cards[index] !== source.detailsById[id]) edited.push(index);
  }
  return edited;
}

// Past this many edited cards the base order is built again rather than patched.
const PATCHED_CARDS_LIMIT = 32;

// Takes new cards into a base order whose order cannot depend on them (a title order
// without filters): an edit of one card (a counter click) then costs a pass over the
// list instead of a new order, and only the search index, which holds the card's
// text, is built again when it is next needed. Answers false when the order must be
// built again.
function takeEditedCards(
  base: BaseOrder,
  source: SearchSource,
  edited: readonly number[],
  toolbar: CatalogToolbarState,
): boolean {
  if (edited.length > PATCHED_CARDS_LIMIT) return false;
  if (toolbar.sortBy === "last_view_desc" || toolbar.sortBy === "max_caps_desc") return false;
  if (filterPlanOf(toolbar).active) return false;
  for (const index of edited) {
    const card = source.detailsById[base.ids[index]!];
    base.cards[index] = card;
    const node = base.nodes[index];
    const at = node === undefined ? -1 : base.order.indexOf(node);
    if (at >= 0) base.orderCards[at] = card;
  }
  base.search = null;
  base.build = null;
  return true;
}

// The positions of the cards in their shown order: playlists first, then by key,
// then in playlist order. The keys are integers, and a title's rank or an episode
// number spans a range no wider than a few times the list, so a counting sort
// orders thousands of cards in linear time; wider ranges take a comparison sort.
function sortedPositions(nodes: readonly CatalogNode[], keys: readonly number[]): Int32Array {
  const count = nodes.length;
  const positions = new Int32Array(count);
  if (count === 0) return positions;
  let low = keys[0]!;
  let high = low;
  for (const key of keys) {
    if (key < low) low = key;
    if (key > high) high = key;
  }
  const span = high - low + 1;
  if (span > 4 * count + 64) {
    const order = Array.from({ length: count }, (_, at) => at);
    const playlist = (at: number) => (nodes[at]!.kind === "playlist" ? 0 : 1);
    order.sort((a, b) => playlist(a) - playlist(b) || keys[a]! - keys[b]! || a - b);
    positions.set(order);
    return positions;
  }
  const buckets = new Int32Array(2 * span + 1);
  const bucketOf = new Int32Array(count);
  for (let at = 0; at < count; at += 1) {
    const bucket = (nodes[at]!.kind === "playlist" ? 0 : span) + keys[at]! - low;
    bucketOf[at] = bucket;
    buckets[bucket + 1]! += 1;
  }
  for (let bucket = 1; bucket < buckets.length; bucket += 1) buckets[bucket]! += buckets[bucket - 1]!;
  for (let at = 0; at < count; at += 1) positions[buckets[bucketOf[at]!]!++] = at;
  return positions;
}

function buildBaseOrder(
  source: SearchSource,
  childIds: readonly string[],
  toolbar: CatalogToolbarState,
  criteria: string,
  language: Language,
  collator: CatalogSorter,
): BaseOrder {
  const plan = filterPlanOf(toolbar);
  const numericField =
    toolbar.sortBy === "last_view_desc" ? "lastView" : toolbar.sortBy === "max_caps_desc" ? "maxCaps" : null;
  const ids = [...childIds];
  const nodes = ids.map((id) => source.nodesById[id]);
  const cards = ids.map((id) => source.detailsById[id]);
  const present = nodes.filter((node): node is CatalogNode => node !== undefined);
  const ranks = numericField === null ? titleRanks(present, collator, language) : null;

  // Each kept card carries its sort key, an integer, so that sorting compares plain numbers.
  const kept: CatalogNode[] = [];
  const keptCards: (CardForm | undefined)[] = [];
  const keys: number[] = [];
  for (let index = 0; index < ids.length; index += 1) {
    const node = nodes[index];
    if (!node) continue;
    const card = cards[index];
    if (plan.active && !passesFilters(node, card, plan)) continue;
    let key: number;
    if (numericField !== null) key = -readDetailNumber(card?.[numericField]);
    else {
      const rank = ranks!.get(node.title) ?? 0;
      key = toolbar.sortBy === "title_desc" ? -rank : rank;
    }
    kept.push(node);
    keptCards.push(card);
    keys.push(key);
  }
  const sorted = sortedPositions(kept, keys);
  return {
    ids,
    nodes,
    titles: nodes.map((node) => node?.title ?? ""),
    kinds: nodes.map((node) => node?.kind ?? ""),
    cards,
    criteria,
    language,
    collator,
    order: Array.from(sorted, (at) => kept[at]!),
    orderCards: Array.from(sorted, (at) => keptCards[at]),
    search: null,
    build: null,
  };
}

function baseSearchIndex(base: BaseOrder): SearchIndex {
  if (base.search) return base.search;
  const build = indexBuildOf(base);
  buildTexts(base, build, base.order.length);
  return (base.search = finishIndex(base, build));
}

// Builds the search texts of the list last shown, `limit` cards at a time: true
// while some are left. Once all are built, their index is made, so that the first
// keystroke does not pay for it.
export function prepareSearchSlice(limit: number): boolean {
  const base = baseOrder;
  if (!base || base.search) return false;
  const build = indexBuildOf(base);
  buildTexts(base, build, limit);
  if (build.lengths.length < base.order.length) return true;
  base.search = finishIndex(base, build);
  return false;
}

// The cards of one playlist after the toolbar's filters, search and sort: playlists
// first, then by search score when there is a query, then by the chosen order, then
// in playlist order.
export function filterAndSortCards(
  source: SearchSource,
  childIds: readonly string[],
  toolbar: CatalogToolbarState,
  language: Language,
  collator: CatalogSorter = titleCollator(language),
): CatalogNode[] {
  const criteria = criteriaOf(toolbar);
  let base = baseOrder;
  const edited = base ? editedCardsSince(base, source, childIds, criteria, language, collator) : null;
  if (!base || edited === null || (edited.length > 0 && !takeEditedCards(base, source, edited, toolbar))) {
    base = buildBaseOrder(source, childIds, toolbar, criteria, language, collator);
    baseOrder = base;
  }
  const query = toolbar.searchQuery.trim();
  if (query === "") return [...base.order];

  const normalizedQuery = normalizeForSearch(query);
  const index = baseSearchIndex(base);
  const known = index.results.get(normalizedQuery);
  if (known) return [...remember(index.results, normalizedQuery, known, RESULT_CACHE_SIZE)];

  const { cards, scores } = scoreCards(index, normalizedQuery, tokensOf(normalizedQuery));
  // The base order already holds playlists first and then the chosen order, so a
  // stable grouping by score, highest first, within each of the two gives the result.
  const groups = [new Map<number, CatalogNode[]>(), new Map<number, CatalogNode[]>()];
  for (let at = 0; at < cards.length; at += 1) {
    const score = scores[at]!;
    if (score <= 0) continue;
    const node = base.order[cards[at]!]!;
    const group = groups[node.kind === "playlist" ? 0 : 1]!;
    const list = group.get(score);
    if (list) list.push(node);
    else group.set(score, [node]);
  }
  const result: CatalogNode[] = [];
  for (const group of groups) {
    for (const score of [...group.keys()].sort((x, y) => y - x)) {
      for (const node of group.get(score)!) result.push(node);
    }
  }
  remember(index.results, normalizedQuery, result, RESULT_CACHE_SIZE);
  return [...result];
}
