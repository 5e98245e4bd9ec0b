import type { ProgressEdits } from "../data/catalog";
import type { CatalogUiState } from "./state";
import { isSeriesKind, type CardForm } from "./types";

// One truth for a series' progress. The page saves its working copy whole, while
// the reminders write the same series rows themselves (attending, the catch-up of
// missed days, today's airing). The fields both write are merged three ways: the
// page keeps, per series, the values it believes the back end holds (the base) and
// the sequence number of the command that set them (data/sequence.ts).
// - A save sends, per series, the fields where the working copy differs from the
//   base (the page's own edits); the back end writes those and keeps the stored
//   value of every other. The base then holds the sent values.
// - An answer of command n carrying stored progress is taken field by field: a
//   field the page has not changed since its base takes the stored value; one the
//   user changed and has not sent keeps the user's value (it wins at the next
//   save). A series whose base comes from a command sent after n is left alone:
//   an answer read before a save never rolls back what that save sent.

export const PROGRESS_FIELDS = ["currentCap", "lastView", "lifecycleState", "finished", "watching", "pending"] as const;
export type ProgressField = (typeof PROGRESS_FIELDS)[number];
export type ProgressValues = Pick<CardForm, ProgressField>;

interface ProgressBase {
  sequence: number;
  values: ProgressValues;
}

const basesByState = new WeakMap<CatalogUiState, Map<string, ProgressBase>>();

function basesOf(state: CatalogUiState): Map<string, ProgressBase> {
  let bases = basesByState.get(state);
  if (!bases) {
    bases = new Map();
    basesByState.set(state, bases);
  }
  return bases;
}

function progressOf(card: Partial<CardForm>): ProgressValues {
  return {
    currentCap: card.currentCap ?? "",
    lastView: card.lastView ?? "",
    lifecycleState: card.lifecycleState ?? "",
    finished: card.finished === true,
    watching: card.watching === true,
    pending: card.pending === true,
  };
}

function sameValue(card: Partial<CardForm>, field: ProgressField, value: string | boolean): boolean {
  const held = card[field];
  return typeof value === "boolean" ? (held === true) === value : (held ?? "") === value;
}

// The series of the working copy, with their cards.
function* seriesCards(state: CatalogUiState): Generator<[string, CardForm]> {
  for (const id in state.detailsById) {
    if (isSeriesKind(state.nodesById[id]?.kind)) yield [id, state.detailsById[id]!];
  }
}

// After a load (the answer of command `sequence`): the base is what was loaded.
export function resetProgressBase(state: CatalogUiState, sequence: number): void {
  const bases = new Map<string, ProgressBase>();
  for (const [id, card] of seriesCards(state)) bases.set(id, { sequence, values: progressOf(card) });
  basesByState.set(state, bases);
}

// When save `sequence` is sent: the page's edits of each series, which the base
// then holds as sent. A series the back end has not been told about is all edits.
export function takeProgressEdits(state: CatalogUiState, sequence: number): ProgressEdits {
  const bases = basesOf(state);
  const edits: ProgressEdits = {};
  for (const [id, card] of seriesCards(state)) {
    const base = bases.get(id);
    const sent = progressOf(card);
    if (!base) {
      edits[id] = [...PROGRESS_FIELDS];
      bases.set(id, { sequence, values: sent });
      continue;
    }
    let edited: ProgressField[] | null = null;
    for (const field of PROGRESS_FIELDS) {
      if (base.values[field] === sent[field]) continue;
      (edited ??= []).push(field);
      (base.values as Record<ProgressField, string | boolean>)[field] = sent[field];
    }
    if (edited) {
      edits[id] = edited;
      base.sequence = sequence;
    }
  }
  return edits;
}

// A base value no card holds: the field counts as the page's edit until the back end
// answers it.
const UNSENT = "\u0000unsent";

// After a save that failed: the fields it carried count as the page's edits again,
// so that the next save sends them and no answer in between takes them back.
export function unsendProgressEdits(state: CatalogUiState, edits: ProgressEdits): void {
  const bases = basesOf(state);
  for (const [id, fields] of Object.entries(edits)) {
    const base = bases.get(id);
    if (!base) continue;
    for (const field of fields) (base.values as Record<string, unknown>)[field] = UNSENT;
  }
}

// Reads a series' stored progress from an answer; null when it is not a record.
export function readStoredProgress(value: unknown): ProgressValues | null {
  if (value === null || typeof value !== "object" || Array.isArray(value)) return null;
  const record = value as Record<string, unknown>;
  const text = (field: unknown) => (typeof field === "string" ? field : "");
  return {
    currentCap: text(record.currentCap),
    lastView: text(record.lastView),
    lifecycleState: text(record.lifecycleState),
    finished: record.finished === true,
    watching: record.watching === true,
    pending: record.pending === true,
  };
}

// Takes one series' stored progress from the answer of command `sequence`;
// answers whether its card changed.
export function adoptStoredProgress(
  state: CatalogUiState,
  id: string,
  stored: ProgressValues,
  sequence: number,
): boolean {
  const card = state.detailsById[id];
  if (!card || !isSeriesKind(state.nodesById[id]?.kind)) return false;
  const bases = basesOf(state);
  const base = bases.get(id);
  if (base && base.sequence > sequence) return false;
  let next: CardForm | null = null;
  for (const field of PROGRESS_FIELDS) {
    const untouched = !base || sameValue(card, field, base.values[field]);
    if (untouched && !sameValue(card, field, stored[field])) {
      next ??= { ...card };
      (next as unknown as Record<ProgressField, string | boolean>)[field] = stored[field];
    }
  }
  bases.set(id, { sequence, values: { ...stored } });
  // A new card object, as every other edit makes, so that views that compare
  // cards by identity draw it again.
  if (next) state.detailsById[id] = next;
  return next !== null;
}

// Takes every series' stored progress from a record of them by id (a save's
// detailsById, a reminder answer's series); answers whether any card changed.
export function adoptStoredProgressOf(state: CatalogUiState, byId: unknown, sequence: number): boolean {
  if (byId === null || typeof byId !== "object" || Array.isArray(byId)) return false;
  let changed = false;
  for (const [id, value] of Object.entries(byId as Record<string, unknown>)) {
    const stored = readStoredProgress(value);
    if (stored && adoptStoredProgress(state, id, stored, sequence)) changed = true;
  }
  return changed;
}
