// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import {
  adoptStoredProgress,
  adoptStoredProgressOf,
  resetProgressBase,
  takeProgressEdits,
  unsendProgressEdits,
  type ProgressField,
  type ProgressValues,
} from "../src/catalog/progress";
import type { CatalogUiState } from "../src/catalog/state";
import { catalogOf } from "./fixtures";

const SERIES = ["s1", "s2", "s3"];
const TEXT_FIELDS = ["currentCap", "lastView", "lifecycleState"] as const satisfies readonly ProgressField[];
type TextField = (typeof TEXT_FIELDS)[number];

function startValues(): ProgressValues {
  return { currentCap: "0", lastView: "0", lifecycleState: "live", finished: false, watching: true, pending: false };
}

function catalog(): CatalogUiState {
  return catalogOf(SERIES.map((id) => ({ id, kind: "anime", title: id, card: startValues() })));
}

type Command =
  | {
      sequence: number;
      kind: "save";
      sent: Record<string, ProgressValues>;
      edits: Record<string, string[]>;
      carries: Map<string, string>;
    }
  | { sequence: number; kind: "reminder"; writes: [string, TextField, string][] };
type Answer = { sequence: number; kind: "save" | "reminder"; series: Record<string, ProgressValues> };

// A run of random steps against a fake back end that writes a save's edited fields
// and keeps every other stored field, and a model in which no write is lost: a
// stored field ends with the last write the back end ran, where a user's edit runs
// with the first save sent after it.
function run(seed: number, steps: number): void {
  const random = (n: number) => (seed = (seed * 48271) % 2147483647) % n;
  const state = catalog();
  const stored: Record<string, ProgressValues> = Object.fromEntries(SERIES.map((id) => [id, startValues()]));
  const model: Record<string, ProgressValues> = Object.fromEntries(SERIES.map((id) => [id, startValues()]));
  // User edits made since the last save was sent, by "series/field".
  let unsent = new Map<string, string>();
  const queue: Command[] = [];
  const answers: Answer[] = [];
  let sequence = 1;
  let unique = 0;
  // When each value was stored, by step; a value not stored yet (a user's edit on
  // its way) counts as newer than all.
  const storedAt = new Map<string, number>();
  let step = 0;
  const age = (value: string) => storedAt.get(value) ?? (value.startsWith("u") ? Infinity : 0);
  resetProgressBase(state, sequence);

  const sendSave = () => {
    sequence += 1;
    const sent: Record<string, ProgressValues> = {};
    for (const id of SERIES) sent[id] = { ...(state.detailsById[id] as ProgressValues) };
    queue.push({ sequence, kind: "save", sent, edits: takeProgressEdits(state, sequence), carries: unsent });
    unsent = new Map();
  };
  const execute = () => {
    const command = queue.shift()!;
    if (command.kind === "save") {
      for (const [id, fields] of Object.entries(command.edits))
        for (const field of fields) {
          const value = command.sent[id]![field as ProgressField];
          (stored[id] as Record<string, unknown>)[field] = value;
          if (typeof value === "string" && !storedAt.has(value)) storedAt.set(value, step);
        }
      for (const [key, value] of command.carries) {
        const [id, field] = key.split("/") as [string, TextField];
        model[id]![field] = value;
      }
    } else {
      for (const [id, field, value] of command.writes) {
        stored[id]![field] = value;
        model[id]![field] = value;
        storedAt.set(value, step);
      }
    }
    const series: Record<string, ProgressValues> = {};
    const concerned = command.kind === "save" ? SERIES : SERIES.filter(() => random(2) === 0);
    for (const id of concerned) series[id] = { ...stored[id]! };
    if (command.kind === "reminder") for (const [id] of command.writes) series[id] = { ...stored[id]! };
    answers.push({ sequence: command.sequence, kind: command.kind, series });
  };
  const deliver = () => {
    const answer = answers.shift()!;
    const before = SERIES.map((id) => ({ ...(state.detailsById[id] as ProgressValues) }));
    adoptStoredProgressOf(state, answer.series, answer.sequence);
    // An answer never takes a card back to a value stored before the one it shows.
    SERIES.forEach((id, index) => {
      for (const field of TEXT_FIELDS) {
        const [was, now] = [before[index]![field], (state.detailsById[id] as ProgressValues)[field]];
        if (age(now) < age(was)) expect({ seed, id, field, was, now }).toBe("no roll-back");
      }
    });
  };

  for (; step < steps; step += 1) {
    switch (random(5)) {
      case 0: {
        const id = SERIES[random(SERIES.length)]!;
        const field = TEXT_FIELDS[random(TEXT_FIELDS.length)]!;
        const value = `u${(unique += 1)}`;
        state.detailsById[id] = { ...state.detailsById[id]!, [field]: value };
        unsent.set(`${id}/${field}`, value);
        break;
      }
      case 1:
        sendSave();
        break;
      case 2: {
        sequence += 1;
        const writes: [string, TextField, string][] = [];
        for (let k = 0; k <= random(2); k += 1)
          writes.push([SERIES[random(SERIES.length)]!, TEXT_FIELDS[random(TEXT_FIELDS.length)]!, `b${(unique += 1)}`]);
        queue.push({ sequence, kind: "reminder", writes });
        break;
      }
      case 3:
        if (queue.length > 0) execute();
        break;
      default:
        if (answers.length > 0) deliver();
    }
  }
  // Quiet: everything runs and is answered, and a last save sends what is left.
  const settle = () => {
    while (queue.length > 0 || answers.length > 0) {
      while (queue.length > 0) execute();
      while (answers.length > 0) deliver();
    }
  };
  settle();
  sendSave();
  settle();
  for (const id of SERIES) {
    const shown = state.detailsById[id] as ProgressValues;
    for (const field of TEXT_FIELDS) {
      expect({ seed, id, field, stored: stored[id]![field] }).toEqual({ seed, id, field, stored: model[id]![field] });
      expect({ seed, id, field, shown: shown[field] }).toEqual({ seed, id, field, shown: stored[id]![field] });
    }
  }
}

describe("a series' progress", () => {
  it("loses no write of the page or the back end in random interleavings", () => {
    const rounds = Number(process.env.PROGRESS_ROUNDS ?? 300);
    for (let seed = 1; seed <= rounds; seed += 1) run(seed, 60);
  });

  it("adopts stored values in untouched fields, keeps the user's unsent ones, and ignores answers read before a save", () => {
    const state = catalog();
    resetProgressBase(state, 1);
    const stored = (fields: Partial<ProgressValues>): ProgressValues => ({ ...startValues(), ...fields });

    // An attend finished the series: the card shows what the back end stored.
    expect(
      adoptStoredProgress(state, "s1", stored({ lastView: "12", lifecycleState: "finished", finished: true }), 2),
    ).toBe(true);
    expect(state.detailsById.s1).toMatchObject({ lastView: "12", lifecycleState: "finished", finished: true });
    // A save of another card sends no edit of it.
    expect(takeProgressEdits(state, 3)).toEqual({});

    // The user's click is sent with save 5; a list read by command 4 still says 0.
    state.detailsById.s2 = { ...state.detailsById.s2!, lastView: "1" };
    expect(takeProgressEdits(state, 5)).toEqual({ s2: ["lastView"] });
    expect(adoptStoredProgress(state, "s2", stored({ currentCap: "3" }), 4)).toBe(false);
    expect(state.detailsById.s2).toMatchObject({ lastView: "1", currentCap: "0" });
    // Save 5's answer brings the counter the command wrote.
    expect(adoptStoredProgress(state, "s2", stored({ currentCap: "3", lastView: "1" }), 5)).toBe(true);
    expect(state.detailsById.s2).toMatchObject({ lastView: "1", currentCap: "3" });

    // An unsent edit survives a reminder answer and is sent as an edit afterwards.
    state.detailsById.s3 = { ...state.detailsById.s3!, lastView: "7" };
    adoptStoredProgress(state, "s3", stored({ lastView: "4", currentCap: "9" }), 6);
    expect(state.detailsById.s3).toMatchObject({ lastView: "7", currentCap: "9" });
    expect(takeProgressEdits(state, 7)).toEqual({ s3: ["lastView"] });

    // A save that failed: what it carried is sent again, and no answer takes it back.
    state.detailsById.s1 = { ...state.detailsById.s1!, currentCap: "13" };
    const failed = takeProgressEdits(state, 9);
    expect(failed).toEqual({ s1: ["currentCap"] });
    unsendProgressEdits(state, failed);
    adoptStoredProgress(state, "s1", stored({ lastView: "12", lifecycleState: "finished", finished: true }), 10);
    expect(state.detailsById.s1).toMatchObject({ currentCap: "13" });
    expect(takeProgressEdits(state, 11)).toEqual({ s1: ["currentCap"] });

    // Answers about series the page does not hold change nothing.
    expect(adoptStoredProgressOf(state, { gone: stored({}), s1: "not a record" }, 8)).toBe(false);
  });
});
