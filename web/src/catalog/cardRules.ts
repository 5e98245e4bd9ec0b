import { isSeriesKind, type CardForm, type CatalogNode } from "./types";
import { collapseWhitespace } from "../text";

// The card rules, in one place: the defaults of a card form and how a card is read
// (its counters, lifecycle and shown state), then the rules that change a card.

export type Lifecycle = "live" | "paused" | "finished";
export type DisplayState = Lifecycle | "completed" | "watching" | "pending";

export const CARD_FORM_DEFAULTS: Readonly<CardForm> = Object.freeze({
  name: "",
  genders: "",
  tags: "",
  lifecycleState: "paused",
  currentCap: "",
  airingDays: "",
  eqToMonL: "",
  nextCap: "",
  maxCaps: "",
  lastView: "",
  prequels: "",
  sequels: "",
  uniqueRelation: "",
  imgUrl: "",
  platform: "0",
  source: "",
  durationMinutes: "",
  releaseYear: "",
  saga: "",
  chronologyNote: "",
  removed: false,
  finished: false,
  watching: false,
  pending: false,
  imageDataUrl: null,
});

// Completes a partial card field by field; fields the card already has stay as they are,
// and fields the page does not know travel along untouched.
// Read once: a catalog load fills in the defaults of thousands of cards, and a plain
// indexed loop over them runs several times faster than iterating entries while the
// page's script is still cold.
const CARD_FORM_DEFAULT_KEYS = Object.keys(CARD_FORM_DEFAULTS);
const CARD_FORM_DEFAULT_VALUES = Object.values(CARD_FORM_DEFAULTS);

export function withCardDefaults(card: Partial<CardForm> | null | undefined): CardForm {
  return fillCardDefaults({ ...(card ?? {}) });
}

// The same completion made on the card itself, for a card the caller owns.
function fillCardDefaults(card: Record<string, unknown>): CardForm {
  for (let index = 0; index < CARD_FORM_DEFAULT_KEYS.length; index += 1) {
    const key = CARD_FORM_DEFAULT_KEYS[index]!;
    if (card[key] === undefined) card[key] = CARD_FORM_DEFAULT_VALUES[index];
  }
  return card as unknown as CardForm;
}

// A card read from a catalog load, as one object holding every field of the form in
// the order the back end writes them (and reads them fastest): all cards of a catalog
// then share one shape whose fields lie in the object itself, which takes a third
// less memory than a parsed object completed field by field. `keep` gives the one
// copy the catalog keeps of a text that many cards hold (a state, a genre, an
// episode number), and a name the same as `title` is kept as the title itself.
// Fields the page does not know travel along after the others.
function loadedField(value: unknown, fallback: unknown, keep: (text: unknown) => unknown): unknown {
  return value === undefined ? fallback : keep(value);
}

// How many fields of the form a card holds.
function knownFieldCount(card: Record<string, unknown>): number {
  let count = 0;
  for (let index = 0; index < CARD_FORM_DEFAULT_KEYS.length; index += 1) {
    if (card[CARD_FORM_DEFAULT_KEYS[index]!] !== undefined) count += 1;
  }
  return count;
}

function copyUnknownFields(card: Record<string, unknown>, loaded: Record<string, unknown>): void {
  let count = 0;
  for (const _key in card) count += 1;
  if (count === knownFieldCount(card)) return;
  for (const key of Object.keys(card)) {
    if (Object.hasOwn(CARD_FORM_DEFAULTS, key)) continue;
    // A parsed "__proto__" is a field like any other, not the object's prototype.
    Object.defineProperty(loaded, key, { value: card[key], writable: true, enumerable: true, configurable: true });
  }
}

export function loadedCard(
  card: Record<string, unknown>,
  title: string | undefined,
  keep: (text: unknown) => unknown,
): CardForm {
  const d = CARD_FORM_DEFAULTS;
  const name = card.name;
  const loaded = {
    name: title !== undefined && name === title ? title : loadedField(name, d.name, keep),
    genders: loadedField(card.genders, d.genders, keep),
    tags: loadedField(card.tags, d.tags, keep),
    lifecycleState: loadedField(card.lifecycleState, d.lifecycleState, keep),
    currentCap: loadedField(card.currentCap, d.currentCap, keep),
    airingDays: loadedField(card.airingDays, d.airingDays, keep),
    removed: loadedField(card.removed, d.removed, keep),
    finished: loadedField(card.finished, d.finished, keep),
    watching: loadedField(card.watching, d.watching, keep),
    pending: loadedField(card.pending, d.pending, keep),
    eqToMonL: loadedField(card.eqToMonL, d.eqToMonL, keep),
    nextCap: loadedField(card.nextCap, d.nextCap, keep),
    maxCaps: loadedField(card.maxCaps, d.maxCaps, keep),
    lastView: loadedField(card.lastView, d.lastView, keep),
    prequels: loadedField(card.prequels, d.prequels, keep),
    sequels: loadedField(card.sequels, d.sequels, keep),
    uniqueRelation: loadedField(card.uniqueRelation, d.uniqueRelation, keep),
    imgUrl: loadedField(card.imgUrl, d.imgUrl, keep),
    platform: loadedField(card.platform, d.platform, keep),
    source: loadedField(card.source, d.source, keep),
    durationMinutes: loadedField(card.durationMinutes, d.durationMinutes, keep),
    releaseYear: loadedField(card.releaseYear, d.releaseYear, keep),
    saga: loadedField(card.saga, d.saga, keep),
    chronologyNote: loadedField(card.chronologyNote, d.chronologyNote, keep),
    imageDataUrl: loadedField(card.imageDataUrl, d.imageDataUrl, keep),
    // A field added to the form and left out here would be dropped at every load.
  } satisfies Record<keyof CardForm, unknown>;
  copyUnknownFields(card, loaded);
  return loaded as CardForm;
}

// Whether a card has every field of the defaults.
export function isCompleteCard(card: Partial<CardForm>): boolean {
  const fields = card as Record<string, unknown>;
  for (let index = 0; index < CARD_FORM_DEFAULT_KEYS.length; index += 1) {
    if (fields[CARD_FORM_DEFAULT_KEYS[index]!] === undefined) return false;
  }
  return true;
}

function leadingInteger(text: unknown): number | null {
  if (typeof text !== "string" && typeof text !== "number") return null;
  const trimmed = String(text).trim();
  if (trimmed === "") return null;
  const match = /^[+-]?\d+/.exec(trimmed);
  if (!match) return null;
  return Number.parseInt(match[0], 10);
}

// The strict reading of a counter: unset for an empty, unreadable or negative text.
export function readCounterStrict(text: unknown): number | null {
  const value = leadingInteger(text);
  return value === null || value < 0 ? null : value;
}

// The lenient reading: unset for the empty text, 0 for anything unreadable or negative.
export function readCounterLenient(text: unknown): number | null {
  if (text === undefined || text === null || String(text).trim() === "") return null;
  return readCounterStrict(text) ?? 0;
}

// A detail number for filters and sorts: missing, unreadable or negative reads as 0.
export function readDetailNumber(text: unknown): number {
  return readCounterStrict(text) ?? 0;
}

export function resolveLifecycle(card: Partial<CardForm> | null | undefined): Lifecycle {
  if (!card) return "paused";
  const stated = String(card.lifecycleState ?? "")
    .trim()
    .toLowerCase();
  if (stated === "live" || stated === "paused" || stated === "finished") return stated;
  const current = readCounterStrict(card.currentCap);
  const max = readCounterStrict(card.maxCaps);
  if (current !== null && max !== null && max > 0 && current >= max) return "finished";
  return "paused";
}

export function resolveDisplayState(card: Partial<CardForm> | null | undefined): DisplayState {
  const lifecycle = resolveLifecycle(card);
  if (card?.finished === true && lifecycle === "finished") return "completed";
  if (card?.watching === true) return "watching";
  if (card?.pending === true) return "pending";
  return lifecycle;
}

// The card rules that change a card. Each takes a card and gives a new record back;
// the argument is never changed, so a form can be compared with the card it came from.

export type SecondaryState = "watching" | "pending" | "completed";

export const PRIMARY_STATES: readonly Lifecycle[] = ["live", "paused", "finished"];
export const SECONDARY_STATES: readonly SecondaryState[] = ["watching", "pending", "completed"];

export function isPrimaryState(value: unknown): value is Lifecycle {
  return typeof value === "string" && (PRIMARY_STATES as readonly string[]).includes(value);
}

export function isSecondaryState(value: unknown): value is SecondaryState {
  return typeof value === "string" && (SECONDARY_STATES as readonly string[]).includes(value);
}

// Leaves at most one of the three flags, and the completion flag only on a finished
// series; the resolved lifecycle is written back.
export function normalizeCardFlags(card: CardForm): CardForm {
  const next = { ...card };
  const lifecycle = resolveLifecycle(card);
  if (lifecycle !== "finished") next.finished = false;
  if (lifecycle === "finished" && next.finished) {
    next.watching = false;
    next.pending = false;
  } else if (next.watching) {
    next.pending = false;
  }
  next.lifecycleState = lifecycle;
  return next;
}

export function applyPrimaryState(card: CardForm, state: Lifecycle): CardForm {
  const next = { ...card, lifecycleState: state };
  if (state !== "finished") next.finished = false;
  return normalizeCardFlags(next);
}

export function toggleSecondaryState(card: CardForm, state: SecondaryState): CardForm {
  const lifecycle = resolveLifecycle(card);
  const next = { ...card };
  if (state === "completed") {
    if (lifecycle === "finished") {
      const exactlyCompleted = next.finished && !next.watching && !next.pending;
      if (exactlyCompleted) next.finished = false;
      else Object.assign(next, { finished: true, watching: false, pending: false });
    }
  } else {
    const other = state === "watching" ? "pending" : "watching";
    const exactly = next[state] && !next[other] && !next.finished;
    if (exactly) next[state] = false;
    else Object.assign(next, { [state]: true, [other]: false, finished: false });
  }
  return normalizeCardFlags(next);
}

// Bounds the three counters by each other (episodes seen <= released <= total) and
// rewrites every set counter in plain decimal.
export function clampSeriesCounters(card: CardForm): CardForm {
  const next = { ...card };
  const max = readCounterLenient(card.maxCaps);
  if (max !== null) next.maxCaps = String(max);
  let current = readCounterLenient(card.currentCap);
  if (current !== null) {
    if (max !== null) current = Math.min(current, max);
    next.currentCap = String(current);
  }
  let seen = readCounterLenient(card.lastView);
  if (seen !== null) {
    if (max !== null) seen = Math.min(seen, max);
    if (current !== null) seen = Math.min(seen, current);
    next.lastView = String(seen);
  }
  return normalizeCardFlags(next);
}

// The watched episode a series may hold: a whole number, at least 0, at most the
// episode count and the latest released episode where those are set.
export function boundWatchedEpisodeOf(card: CardForm | undefined, wanted: number): number {
  let value = Number.isFinite(wanted) ? Math.trunc(Math.max(0, wanted)) : 0;
  const max = readCounterLenient(card?.maxCaps);
  const current = readCounterLenient(card?.currentCap);
  if (max !== null) value = Math.min(value, max);
  if (current !== null) value = Math.min(value, current);
  return value;
}

// The watched episode stored on a card: 0 when empty, unreadable or negative.
export function storedWatchedEpisode(card: CardForm | undefined): number {
  const text = (card?.lastView ?? "").trim();
  const parsed = /^\d+/.exec(text);
  return boundWatchedEpisodeOf(card, parsed ? Number.parseInt(parsed[0], 10) : 0);
}

// The starting form of a new node: a new series is being watched and finished by default.
export function newCardForm(kind: string): CardForm {
  const form = withCardDefaults({});
  if (!isSeriesKind(kind)) return form;
  return { ...form, lifecycleState: "finished", watching: true, pending: false, finished: false, lastView: "0" };
}

export interface CardSource {
  nodesById: Readonly<Record<string, CatalogNode>>;
  detailsById: Readonly<Record<string, Partial<CardForm>>>;
}

// The form of an existing node: its card where it has a field, its title as the name.
export function cardFormOfNode(source: CardSource, id: string): CardForm {
  const card = (source.detailsById[id] ?? {}) as Record<string, unknown>;
  const form: Record<string, unknown> = {};
  for (const [key, fallback] of Object.entries(CARD_FORM_DEFAULTS)) {
    const value = card[key];
    if (value !== undefined && value !== null) form[key] = value;
    else if (key === "name") form[key] = source.nodesById[id]?.title ?? "";
    else if (key === "lifecycleState") form[key] = "";
    else form[key] = fallback;
  }
  form.imageDataUrl = typeof card.imageDataUrl === "string" ? card.imageDataUrl : null;
  return form as unknown as CardForm;
}

export function normalizeFormForKind(kind: string, form: CardForm): CardForm {
  if (kind === "playlist") return { ...form, name: collapseWhitespace(form.name) };
  if (isSeriesKind(kind)) return clampSeriesCounters(form);
  return { ...form };
}

// Only a picture the page can still store, or one the editor has already stored,
// travels with a stored form.
export function storableImageDataUrl(value: string | null | undefined): string | null {
  if (typeof value !== "string") return null;
  const lower = value.trim().toLowerCase();
  return lower.startsWith("data:image/") || lower.startsWith("blob:") || lower.startsWith("imgfp:") ? value : null;
}

// The fields of a series that the page and the back end both write (the back end
// keeps the same list; a test checks both against one file).
export const PROGRESS_FIELDS = ["currentCap", "lastView", "lifecycleState", "finished", "watching", "pending"] as const;
export type ProgressField = (typeof PROGRESS_FIELDS)[number];

// The counter dialog's steps, which a save sends as steps (not as the values they
// gave on the page's card) and the back end runs on the stored row.
export const COUNTER_STEPS = ["watched+1", "watched-1", "restart"] as const;
export type CounterStep = (typeof COUNTER_STEPS)[number];

// A step on a card, as the back end runs it (and nothing more, so that both give
// the same card): +1 and -1 move the watched episode within its bounds; restart
// starts the series over, a finished series being watched again (also when it
// already was, where a toggle would have cleared the flag) and any other one paused.
export function applyCounterStep(card: CardForm, step: CounterStep): CardForm {
  if (step !== "restart") {
    const wanted = storedWatchedEpisode(card) + (step === "watched+1" ? 1 : -1);
    return { ...card, lastView: String(boundWatchedEpisodeOf(card, wanted)) };
  }
  const next = { ...card, lastView: "0", finished: false, pending: false };
  if (resolveLifecycle(card) === "finished") return { ...next, watching: true };
  return { ...next, lifecycleState: "paused", watching: false };
}

// Saves a series edit without undoing progress that changed while the form was open
// (reminders move counters in the background): every progress field the user did not
// touch is taken from the card as it is stored now.
export function mergeStoredProgress(
  form: CardForm,
  stored: Partial<CardForm> | undefined,
  touched: ReadonlySet<string>,
): CardForm {
  let next = clampSeriesCounters(form);
  if (!stored) return next;
  const storedCard = withCardDefaults(stored);
  for (const field of ["lastView", "currentCap"] as const) {
    const storedText = String(storedCard[field] ?? "").trim();
    if (next[field].trim() === "" && storedText !== "") next = { ...next, [field]: storedText };
  }
  next = clampSeriesCounters(next);
  const taken: Record<string, unknown> = {};
  for (const field of PROGRESS_FIELDS) if (!touched.has(field)) taken[field] = storedCard[field];
  return clampSeriesCounters({ ...next, ...taken });
}

function comparable(value: unknown, key: string): unknown {
  if (key === "imageDataUrl") {
    const text = typeof value === "string" ? value.trim() : "";
    return text === "" ? null : text;
  }
  return typeof value === "string" ? value.trim() : value;
}

// Whether a form differs from the one the editor opened with.
export function isFormDirty(form: CardForm, initial: CardForm): boolean {
  const a = withCardDefaults(form) as unknown as Record<string, unknown>;
  const b = withCardDefaults(initial) as unknown as Record<string, unknown>;
  return Object.keys(CARD_FORM_DEFAULTS).some((key) => comparable(a[key], key) !== comparable(b[key], key));
}
