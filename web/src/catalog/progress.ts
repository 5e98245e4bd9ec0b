import type { ProgressEdit, ProgressEdits } from "../data/catalog";
import { applyCounterStep, PROGRESS_FIELDS, withCardDefaults, type CounterStep, type ProgressField } from "./cardRules";
import { putCard, type CatalogUiState } from "./state";
import { isSeriesKind, type CardForm } from "./types";

// One truth for a series' progress. The page saves its working copy whole, while
// the reminders write the same series rows themselves (attending, the catch-up of
// missed days, today's airing). The fields both write are merged three ways: the
// page keeps, per series, the values it believes the back end holds (the base) and
// the sequence number of the command that set them (data/sequence.ts).
// - A save sends, per series, the fields where the working copy differs from the
//   base (the page's own edits); the back end writes those and keeps the stored
//   value of every other. The base then holds the sent values.
// - A counter step (+, -, Reset) is sent as the step itself, in the order it was
//   taken among the edits of its series: the fields the user had set before it go
//   ahead of it, with the values they had then. The back end runs them in that
//   order on the stored row, so a step taken while a reminder command ahead of it
//   changes the series ends as if the two had run one after the other, never as a
//   mix of both, and a step after a field the user set runs on that field. Until
//   its save leaves the step waits beside the base; the base with its edits run on
//   it is what the page expects the back end to hold.
// - An answer of command n carrying stored progress is taken field by field: a
//   field the page has not changed since its base takes the stored value (with the
//   waiting edits run on it); one the user changed and has not sent keeps the
//   user's value (it wins at the next save). A series whose base comes from a
//   command sent after n is left alone: an answer read before a save never rolls
//   back what that save sent.

export { PROGRESS_FIELDS, type ProgressField };
export type ProgressValues = Pick<CardForm, ProgressField>;

// An edit waiting for a save: a counter step, or a field set to a value.
type WaitingEdit = { step: CounterStep } | { field: ProgressField; value: string | boolean };

interface ProgressBase {
  sequence: number;
  // Counter steps taken since the last save left, and the fields set before each,
  // in order.
  edits: WaitingEdit[];
  // What the page expects the back end to hold once the edits have run: a card
  // field that differs from it is the user's edit.
  expected: ProgressValues;
}

// A base value no card holds: the field counts as the page's edit until a save
// sends it.
const UNSENT = "\u0000unsent";

const basesByState = new WeakMap<CatalogUiState, Map<string, ProgressBase>>();

// What each save sent, by series, for the save to be sent again when it fails.
const sentEdits = new WeakMap<ProgressEdits, Map<string, WaitingEdit[]>>();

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

function unsent(values: ProgressValues, fields: Iterable<string>): ProgressValues {
  const next = { ...values } as Record<string, unknown>;
  for (const field of fields) next[field] = UNSENT;
  return next as unknown as ProgressValues;
}

function settledBase(sequence: number, values: ProgressValues): ProgressBase {
  return { sequence, edits: [], expected: values };
}

// The fields of a series the user set since its base, with the values they hold.
function editedFields(base: ProgressBase, values: ProgressValues): WaitingEdit[] {
  return PROGRESS_FIELDS.filter((field) => base.expected[field] !== values[field]).map((field) => ({
    field,
    value: values[field],
  }));
}

// The series of the working copy, with their cards.
function* seriesCards(state: CatalogUiState): Generator<[string, CardForm]> {
  for (const id in state.detailsById) {
    if (isSeriesKind(state.nodesById[id]?.kind)) yield [id, state.detailsById[id]!];
  }
}

// The progress stored values give once the edits have run on them, as the back end
// runs them (the card's other fields, such as the total, as the card holds them).
function edited(card: CardForm, stored: ProgressValues, edits: readonly WaitingEdit[]): ProgressValues {
  if (edits.length === 0) return stored;
  let next: CardForm = { ...withCardDefaults(card), ...stored };
  for (const edit of edits)
    next = "step" in edit ? applyCounterStep(next, edit.step) : { ...next, [edit.field]: edit.value };
  return progressOf(next);
}

// A counter step on a series: the card shows it at once, and the next save sends
// it as a step, after the fields the user set before it. A series the back end has
// never seen takes the step as one more edit of its values: those are sent whole.
export function stepSeriesCounter(state: CatalogUiState, id: string, step: CounterStep): CardForm | null {
  const card = state.detailsById[id];
  if (!card || !isSeriesKind(state.nodesById[id]?.kind)) return null;
  const next = applyCounterStep(withCardDefaults(card), step);
  const base = basesOf(state).get(id);
  if (base) {
    base.edits.push(...editedFields(base, progressOf(card)), { step });
    base.expected = progressOf(next);
  }
  putCard(state, id, next);
  return next;
}

// After a load (the answer of command `sequence`): the base is what was loaded.
export function resetProgressBase(state: CatalogUiState, sequence: number): void {
  const bases = new Map<string, ProgressBase>();
  for (const [id, card] of seriesCards(state)) bases.set(id, settledBase(sequence, progressOf(card)));
  basesByState.set(state, bases);
}

// An edit as a save sends it: a field set to the value the card holds goes by its
// name alone.
function sentEdit(edit: WaitingEdit, card: ProgressValues): ProgressEdit {
  if ("step" in edit) return edit.step;
  return card[edit.field] === edit.value ? edit.field : { [edit.field]: edit.value };
}

// A field set again before a step ran on it is sent once, with its last value.
function withoutOverwrittenFields(edits: readonly WaitingEdit[]): WaitingEdit[] {
  return edits.filter((edit, at) => {
    if ("step" in edit) return true;
    for (const later of edits.slice(at + 1)) {
      if ("step" in later) return true;
      if (later.field === edit.field) return false;
    }
    return true;
  });
}

// When save `sequence` is sent: the page's edits of each series in order, its steps
// and the fields set before and after them, which the base then holds as sent. A
// series the back end has not been told about is all edits.
export function takeProgressEdits(state: CatalogUiState, sequence: number): ProgressEdits {
  const bases = basesOf(state);
  const edits: ProgressEdits = {};
  const sent = new Map<string, WaitingEdit[]>();
  for (const [id, card] of seriesCards(state)) {
    const base = bases.get(id);
    const values = progressOf(card);
    const waiting = base
      ? withoutOverwrittenFields([...base.edits, ...editedFields(base, values)])
      : PROGRESS_FIELDS.map((field) => ({ field, value: values[field] }));
    if (waiting.length === 0) continue;
    edits[id] = waiting.map((edit) => sentEdit(edit, values));
    sent.set(id, waiting);
    bases.set(id, settledBase(sequence, values));
  }
  sentEdits.set(edits, sent);
  return edits;
}

// After a save that failed (the back end wrote none of it): its edits wait again,
// with the values they were sent with and ahead of any made since, so that the next
// save sends them in the order they were made and no answer in between takes them
// back.
export function unsendProgressEdits(state: CatalogUiState, edits: ProgressEdits): void {
  const bases = basesOf(state);
  for (const [id, failed] of sentEdits.get(edits) ?? []) {
    const base = bases.get(id);
    if (base) bases.set(id, { ...base, edits: [...failed, ...base.edits] });
  }
}

// When a failed save is sent again under its id (the back end applies a save once):
// its edits, which wait at the front of their series' edits since they were unsent,
// are its own again, with the base's sequence that of the command `sequence` now
// sending them; the edits made since stay waiting for the next save. Answers the
// edits to send: each field with the value it was set to, as the card may hold a
// later one by now, and only for series the working copy still holds.
export function resendProgressEdits(state: CatalogUiState, edits: ProgressEdits, sequence: number): ProgressEdits {
  const bases = basesOf(state);
  const resent: ProgressEdits = {};
  for (const [id, failed] of sentEdits.get(edits) ?? []) {
    const base = bases.get(id);
    if (!base || !isSeriesKind(state.nodesById[id]?.kind)) continue;
    const waitingAhead = failed.every((edit, at) => base.edits[at] === edit);
    bases.set(id, { ...base, sequence, edits: waitingAhead ? base.edits.slice(failed.length) : base.edits });
    resent[id] = failed.map((edit) => ("step" in edit ? edit.step : { [edit.field]: edit.value }));
  }
  return resent;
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

const adoptListeners: ((id: string, card: CardForm) => void)[] = [];

// Lets an open form follow the stored progress of the series it edits.
export function onStoredProgressAdopted(listener: (id: string, card: CardForm) => void): void {
  adoptListeners.push(listener);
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
  const edits = base?.edits ?? [];
  const shown = edited(card, stored, edits);
  let next: CardForm | null = null;
  const touched: ProgressField[] = [];
  for (const field of PROGRESS_FIELDS) {
    if (base && !sameValue(card, field, base.expected[field])) {
      // The user's edit stays an edit until a save sends it, also when the stored
      // value happens to match it now (a later write could change it again).
      touched.push(field);
    } else if (!sameValue(card, field, shown[field])) {
      next ??= { ...card };
      (next as unknown as Record<ProgressField, string | boolean>)[field] = shown[field];
    }
  }
  bases.set(id, { sequence, edits, expected: unsent(shown, touched) });
  if (!next) return false;
  // A new card object, as every other edit makes, so that views that compare
  // cards by identity draw it again.
  putCard(state, id, next);
  for (const listener of adoptListeners) listener(id, next);
  return true;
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
