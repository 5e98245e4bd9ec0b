import {
  CARD_FORM_DEFAULTS,
  readCounterLenient,
  resolveLifecycle,
  withCardDefaults,
  type Lifecycle,
} from "../catalog/cardRules";
import { isSeriesKind, type CardForm, type CatalogNode } from "../catalog/types";
import { parseAiringDaysLenient } from "../calendar/airingDays";
import { DAY_CODES, type DayCode } from "../calendar/days";
import { collapseWhitespace } from "../text";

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

const PROGRESS_FIELDS = ["lastView", "currentCap", "finished", "watching", "pending", "lifecycleState"] as const;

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

export { DAY_CODES, type DayCode };

// The days an airing text names, read as the calendar and the reminders read it, so
// a stored "lunes" lights the Monday pill instead of vanishing at the next click.
export function activeAiringDays(text: string): Set<DayCode> {
  return new Set(parseAiringDaysLenient(text));
}

// Toggles one day and writes the days back as codes in week order.
export function toggleAiringDay(text: string, day: DayCode): string {
  const days = activeAiringDays(text);
  if (days.has(day)) days.delete(day);
  else days.add(day);
  return DAY_CODES.filter((code) => days.has(code)).join(",");
}
