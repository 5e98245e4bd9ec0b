import type { CardForm } from "./types";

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
