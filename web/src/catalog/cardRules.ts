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

// The same completion made on the card itself, for a card the caller owns (one just
// parsed from a reply): no copy of thousands of cards at a catalog load.
export function fillCardDefaults(card: Record<string, unknown>): CardForm {
  for (let index = 0; index < CARD_FORM_DEFAULT_KEYS.length; index += 1) {
    const key = CARD_FORM_DEFAULT_KEYS[index]!;
    if (card[key] === undefined) card[key] = CARD_FORM_DEFAULT_VALUES[index];
  }
  return card as unknown as CardForm;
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
