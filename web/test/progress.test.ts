// @vitest-environment happy-dom
import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import type { ProgressEdit, ProgressEdits } from "../src/data/catalog";
import {
  adoptStoredProgress,
  adoptStoredProgressOf,
  resetProgressBase,
  stepSeriesCounter,
  resendProgressEdits,
  takeProgressEdits,
  unsendProgressEdits,
  type ProgressField,
  type ProgressValues,
} from "../src/catalog/progress";
import {
  applyCounterStep,
  COUNTER_STEPS,
  PROGRESS_FIELDS,
  withCardDefaults,
  type CounterStep,
} from "../src/catalog/cardRules";
import { appendNode, putCard, type CatalogUiState } from "../src/catalog/state";
import type { CardForm } from "../src/catalog/types";
import { catalogOf } from "./fixtures";

const SERIES = ["s1", "s2", "s3"];
const TEXT_FIELDS = ["currentCap", "lastView"] as const satisfies readonly ProgressField[];
const STATE_FIELDS = ["lifecycleState", "finished", "watching", "pending"] as const satisfies readonly ProgressField[];
const LIFECYCLES = ["live", "paused", "finished"];

function startValues(): ProgressValues {
  return { currentCap: "0", lastView: "0", lifecycleState: "live", finished: false, watching: true, pending: false };
}

function catalog(): CatalogUiState {
  return catalogOf(SERIES.map((id) => ({ id, kind: "anime", title: id, card: startValues() })));
}

const progressOf = (card: Partial<CardForm>): ProgressValues =>
  Object.fromEntries(PROGRESS_FIELDS.map((field) => [field, card[field]])) as ProgressValues;

// What the back end does with a step: the page's own rule, on the stored values.
const stepOn = (values: ProgressValues, step: CounterStep): ProgressValues =>
  progressOf(applyCounterStep({ ...withCardDefaults({}), ...values }, step));

// What the back end does with a save's edits of one series: runs them in order on
// the stored values, a named field taking the value of the card the save carries.
function runEdits(stored: ProgressValues, edits: readonly ProgressEdit[], sent: ProgressValues): ProgressValues {
  let values = { ...stored };
  for (const edit of edits) {
    if (typeof edit === "object") values = { ...values, ...edit };
    else if ((COUNTER_STEPS as readonly string[]).includes(edit)) values = stepOn(values, edit as CounterStep);
    else values = { ...values, [edit]: sent[edit as ProgressField] };
  }
  return values;
}

// What the user did since the last save left, in order: a field set, or a step.
type Action = { id: string; field: ProgressField; value: string | boolean } | { id: string; step: CounterStep };

type Command =
  | {
      sequence: number;
      kind: "save";
      sent: Record<string, ProgressValues>;
      edits: ProgressEdits;
      carries: Action[];
      fails: boolean;
    }
  | { sequence: number; kind: "reminder"; writes: [string, ProgressField, string | boolean][] };
type Answer =
  | { sequence: number; kind: "save" | "reminder"; series: Record<string, ProgressValues> }
  | { sequence: number; kind: "failed"; edits: ProgressEdits; carries: Action[] };

// A run of random steps against a fake back end that runs a save's edits in order on
// the stored row (steps on what is stored, fields as sent) and keeps every other
// stored field,
// and a model in which no write is lost: a stored field ends with the last write
// the back end ran, where a user's action runs, in the order it was made, with
// the first save sent after it that gets through. Saves fail now and then (the
// back end writes nothing), series are added, and the user moves counters, sets
// counters and flips states while reminders write the same fields.
function run(start: number, steps: number): void {
  let seed = start;
  const trace = (...what: unknown[]) => process.env.PROGRESS_TRACE && console.log(...what);
  const random = (n: number) => (seed = (seed * 48271) % 2147483647) % n;
  const state = catalog();
  const series = [...SERIES];
  const stored: Record<string, ProgressValues> = Object.fromEntries(SERIES.map((id) => [id, startValues()]));
  const model: Record<string, ProgressValues> = Object.fromEntries(SERIES.map((id) => [id, startValues()]));
  let unsent: Action[] = [];
  const queue: Command[] = [];
  const answers: Answer[] = [];
  let sequence = 1;
  let unique = 0;
  // When each counter value was stored in its field, by step; a value not stored
  // yet (a user's edit on its way) counts as newer than all. Values are unique numbers a hundred
  // apart: the user's from 1000 up, the back end's from 100000 up (a step's result
  // is neither).
  const storedAt = new Map<string, number>();
  let step = 0;
  const userValues = new Set<string>();
  const age = (key: string) => storedAt.get(key) ?? (userValues.has(key) ? Infinity : -1);
  resetProgressBase(state, sequence);

  const apply = (values: Record<string, ProgressValues>, action: Action) => {
    if ("step" in action) values[action.id] = stepOn(values[action.id]!, action.step);
    else (values[action.id] as Record<string, unknown>)[action.field] = action.value;
  };
  const sendSave = () => {
    sequence += 1;
    const sent: Record<string, ProgressValues> = {};
    for (const id of series) sent[id] = progressOf(state.detailsById[id]!);
    const edits = takeProgressEdits(state, sequence);
    trace("save", sequence, JSON.stringify(edits), JSON.stringify(sent));
    queue.push({ sequence, kind: "save", sent, edits, carries: unsent, fails: random(6) === 0 });
    unsent = [];
  };
  const execute = () => {
    const command = queue.shift()!;
    trace("execute", command.sequence, command.kind === "save" && command.fails ? "fails" : "");
    if (command.kind === "save" && command.fails) {
      answers.push({ sequence: command.sequence, kind: "failed", edits: command.edits, carries: command.carries });
      return;
    }
    if (command.kind === "save") {
      for (const [id, edits] of Object.entries(command.edits)) {
        stored[id] = runEdits(stored[id] ?? startValues(), edits, command.sent[id]!);
        for (const field of TEXT_FIELDS) {
          const key = `${field}:${stored[id]![field]}`;
          if (age(key) === Infinity && !storedAt.has(key)) storedAt.set(key, step);
        }
      }
      for (const action of command.carries) {
        model[action.id] ??= startValues();
        apply(model, action);
      }
    } else {
      for (const [id, field, value] of command.writes) {
        (stored[id] as Record<string, unknown>)[field] = value;
        (model[id] as Record<string, unknown>)[field] = value;
        if (typeof value === "string") storedAt.set(`${field}:${value}`, step);
      }
    }
    const answered: Record<string, ProgressValues> = {};
    const concerned = command.kind === "save" ? Object.keys(stored) : Object.keys(stored).filter(() => random(2) === 0);
    for (const id of concerned) answered[id] = { ...stored[id]! };
    if (command.kind === "reminder") for (const [id] of command.writes) answered[id] = { ...stored[id]! };
    answers.push({ sequence: command.sequence, kind: command.kind, series: answered });
  };
  const deliver = () => {
    const answer = answers.shift()!;
    trace("answer", JSON.stringify(answer));
    if (answer.kind === "failed") {
      unsendProgressEdits(state, answer.edits);
      unsent = [...answer.carries, ...unsent];
      return;
    }
    const before = series.map((id) => progressOf(state.detailsById[id]!));
    adoptStoredProgressOf(state, answer.series, answer.sequence);
    // An answer never takes a card back to a value stored before the one it shows.
    series.forEach((id, index) => {
      for (const field of TEXT_FIELDS) {
        const [was, now] = [before[index]![field], state.detailsById[id]![field]];
        const [wasKey, nowKey] = [`${field}:${was}`, `${field}:${now}`];
        if (storedAt.has(nowKey) && age(nowKey) < age(wasKey))
          expect({ start, id, field, was, now }).toBe("no roll-back");
      }
    });
  };
  const userSets = (id: string, field: ProgressField, value: string | boolean) => {
    trace("set", id, field, value);
    if (typeof value === "string") userValues.add(`${field}:${value}`);
    putCard(state, id, { ...state.detailsById[id]!, [field]: value });
    unsent.push({ id, field, value });
  };

  for (; step < steps; step += 1) {
    const id = series[random(series.length)]!;
    const card = state.detailsById[id]!;
    switch (random(8)) {
      case 0: {
        userSets(id, TEXT_FIELDS[random(TEXT_FIELDS.length)]!, String(1000 + 100 * (unique += 1)));
        break;
      }
      case 1: {
        // A state changed once between two saves (a second change could take it back
        // to the value the page last saw, which is no edit at all).
        const field = STATE_FIELDS[random(STATE_FIELDS.length)]!;
        if (unsent.some((action) => action.id === id && "field" in action && action.field === field)) break;
        if (field === "lifecycleState")
          userSets(id, field, LIFECYCLES.filter((lifecycle) => lifecycle !== card.lifecycleState)[random(2)]!);
        else userSets(id, field, !card[field]);
        break;
      }
      case 2: {
        // A counter step, whatever else waits to be sent or is on its way.
        const counterStep = COUNTER_STEPS[random(COUNTER_STEPS.length)]!;
        trace("step", id, counterStep);
        stepSeriesCounter(state, id, counterStep);
        unsent.push({ id, step: counterStep });
        break;
      }
      case 3:
        // One save at a time, as the page sends them: the next leaves once the
        // last has been answered.
        if (!queue.some((c) => c.kind === "save") && !answers.some((a) => a.kind !== "reminder")) sendSave();
        break;
      case 4: {
        sequence += 1;
        const writes: [string, ProgressField, string | boolean][] = [];
        const known = Object.keys(stored);
        for (let k = 0; k <= random(2); k += 1) {
          const target = known[random(known.length)]!;
          const field = PROGRESS_FIELDS[random(PROGRESS_FIELDS.length)]!;
          const value =
            field === "lifecycleState"
              ? LIFECYCLES[random(3)]!
              : typeof startValues()[field] === "boolean"
                ? random(2) === 0
                : String(100000 + 100 * (unique += 1));
          writes.push([target, field, value]);
        }
        trace("reminder", sequence, JSON.stringify(writes));
        queue.push({ sequence, kind: "reminder", writes });
        break;
      }
      case 5:
        if (queue.length > 0) execute();
        break;
      case 6:
        if (random(4) === 0) {
          // A new series, with values of its own.
          const added = `n${(unique += 1)}`;
          const values = {
            ...startValues(),
            currentCap: String(1000 + 100 * (unique += 1)),
            watching: random(2) === 0,
          };
          appendNode(state, { id: added, kind: "anime", title: added, imageSrc: "" }, "home", withCardDefaults(values));
          series.push(added);
          for (const field of PROGRESS_FIELDS) unsent.push({ id: added, field, value: values[field] });
        }
        break;
      default:
        if (answers.length > 0) deliver();
    }
  }
  // Quiet: everything runs and is answered, and last saves (that get through) send
  // what is left.
  const settle = () => {
    while (queue.length > 0 || answers.length > 0) {
      while (queue.length > 0) execute();
      while (answers.length > 0) deliver();
    }
  };
  for (const command of queue) if (command.kind === "save") command.fails = false;
  settle();
  for (let round = 0; round < 3; round += 1) {
    sendSave();
    (queue.at(-1) as { fails: boolean }).fails = false;
    settle();
  }
  for (const id of series) {
    const shown = state.detailsById[id]!;
    for (const field of PROGRESS_FIELDS) {
      expect({ start, id, field, stored: stored[id]?.[field] }).toEqual({
        start,
        id,
        field,
        stored: model[id]?.[field],
      });
      expect({ start, id, field, shown: shown[field] }).toEqual({ start, id, field, shown: stored[id]![field] });
    }
  }
}

describe("a series' progress", () => {
  it("loses no write of the page or the back end in random interleavings", () => {
    const rounds = Number(process.env.PROGRESS_ROUNDS ?? 300);
    if (process.env.PROGRESS_SEED) return run(Number(process.env.PROGRESS_SEED), 60);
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
  it("sends counter steps as steps, among the fields set before and after them", () => {
    const state = catalog();
    resetProgressBase(state, 1);
    const stored = (fields: Partial<ProgressValues>): ProgressValues => ({ ...startValues(), ...fields });
    putCard(state, "s1", { ...state.detailsById.s1!, currentCap: "10", lastView: "5" });
    resetProgressBase(state, 1);

    // + twice: the card shows 7 at once, the save sends the two steps.
    stepSeriesCounter(state, "s1", "watched+1");
    stepSeriesCounter(state, "s1", "watched+1");
    expect(state.detailsById.s1!.lastView).toBe("7");
    // An attend's answer read before that save: the steps run on what it stored.
    adoptStoredProgress(state, "s1", stored({ currentCap: "10", lastView: "10" }), 2);
    expect(state.detailsById.s1!.lastView).toBe("10");
    expect(takeProgressEdits(state, 3)).toEqual({ s1: ["watched+1", "watched+1"] });

    // A step after a field set but not sent yet goes after it, as a step; a field
    // the step changed after it was set goes with the value it was set to.
    putCard(state, "s1", { ...state.detailsById.s1!, currentCap: "12", lastView: "3" });
    stepSeriesCounter(state, "s1", "watched+1");
    putCard(state, "s1", { ...state.detailsById.s1!, watching: false });
    expect(takeProgressEdits(state, 4)).toEqual({ s1: ["currentCap", { lastView: "3" }, "watched+1", "watching"] });

    // A failed save: its steps wait again, and are sent again as steps.
    stepSeriesCounter(state, "s1", "restart");
    const failed = takeProgressEdits(state, 5);
    expect(failed).toEqual({ s1: ["restart"] });
    unsendProgressEdits(state, failed);
    adoptStoredProgress(state, "s1", stored({ currentCap: "12", lastView: "11", lifecycleState: "finished" }), 6);
    expect(state.detailsById.s1).toMatchObject({ lastView: "0", lifecycleState: "finished", watching: true });
    expect(takeProgressEdits(state, 7)).toEqual({ s1: ["restart"] });
  });

  it("sends a failed save's own edits again with their values, and leaves the later ones for the next save", () => {
    const state = catalog();
    putCard(state, "s1", { ...state.detailsById.s1!, currentCap: "10", lastView: "5" });
    resetProgressBase(state, 1);
    // Typed 3, then the save failed; a + after it shows 4.
    putCard(state, "s1", { ...state.detailsById.s1!, lastView: "3" });
    const failed = takeProgressEdits(state, 2);
    expect(failed).toEqual({ s1: ["lastView"] });
    unsendProgressEdits(state, failed);
    stepSeriesCounter(state, "s1", "watched+1");
    expect(state.detailsById.s1!.lastView).toBe("4");
    // Sent again, the typed value goes as it was typed (the card holds 4 by now);
    // the step waits for the next save, and the resend's answer shows it on top.
    expect(resendProgressEdits(state, failed, 3)).toEqual({ s1: [{ lastView: "3" }] });
    adoptStoredProgress(state, "s1", { ...startValues(), currentCap: "10", lastView: "3" }, 3);
    expect(state.detailsById.s1!.lastView).toBe("4");
    expect(takeProgressEdits(state, 4)).toEqual({ s1: ["watched+1"] });
  });

  // One series stored with 5 of 10 episodes seen; what the user and the back end do
  // in turn, and what the series ends as once the last save got through (the card
  // then shows the same). Each step the user took is counted once, on what the
  // back end had stored when the save ran.
  type Turn =
    | { set: Partial<ProgressValues> }
    | { step: CounterStep }
    | { reminder: Partial<ProgressValues>; answered?: boolean }
    | "save"
    | "save fails";
  it.each<[string, Turn[], Partial<ProgressValues>]>([
    [
      "a field set, then a step, then the back end's advance",
      [{ set: { currentCap: "12" } }, { step: "watched+1" }, { reminder: { lastView: "10" } }, "save"],
      { currentCap: "12", lastView: "11" },
    ],
    [
      "a field set, then a step, then the back end's advance, answered before the save",
      [{ set: { currentCap: "12" } }, { step: "watched+1" }, { reminder: { lastView: "10" }, answered: true }, "save"],
      { currentCap: "12", lastView: "11" },
    ],
    [
      "a failed save, then a step and the back end's advance",
      [{ set: { currentCap: "12" } }, "save fails", { step: "watched+1" }, { reminder: { lastView: "10" } }, "save"],
      { currentCap: "12", lastView: "11" },
    ],
    [
      "a step, a failed save, a field set and a step, then the back end's advance",
      [
        { step: "watched+1" },
        "save fails",
        { set: { watching: false } },
        { step: "watched+1" },
        { reminder: { lastView: "7" } },
        "save",
      ],
      { lastView: "9", watching: false },
    ],
    [
      "a step in flight after the back end's advance, a field set and a step in the next save",
      [
        { step: "watched+1" },
        { reminder: { lastView: "8" } },
        "save",
        { set: { currentCap: "12" } },
        { step: "watched+1" },
        "save",
      ],
      { currentCap: "12", lastView: "10" },
    ],
    [
      "steps on a counter the user typed, after the back end's advance",
      [{ reminder: { lastView: "10" } }, { set: { lastView: "3" } }, { step: "watched+1" }, "save"],
      { lastView: "4" },
    ],
    [
      "a Reset of a series the user finished, which the user then set live",
      [{ set: { lifecycleState: "finished" } }, { step: "restart" }, { set: { lifecycleState: "live" } }, "save"],
      { lifecycleState: "live", lastView: "0", watching: true },
    ],
  ])("keeps the order of the user's edits: %s", (_name, turns, expected) => {
    const state = catalog();
    const start = { ...startValues(), currentCap: "10", lastView: "5" };
    putCard(state, "s1", { ...state.detailsById.s1!, ...start });
    let stored = start;
    let sequence = 1;
    resetProgressBase(state, sequence);
    // Saves on their way, run in the order sent once the turns are over.
    const sent: { sequence: number; edits: ProgressEdits; values: ProgressValues }[] = [];
    const runSaves = () => {
      for (const save of sent.splice(0)) {
        stored = runEdits(stored, save.edits.s1 ?? [], save.values);
        adoptStoredProgress(state, "s1", stored, save.sequence);
      }
    };
    for (const turn of turns) {
      if (turn === "save" || turn === "save fails") {
        sequence += 1;
        const values = progressOf(state.detailsById.s1!);
        const edits = takeProgressEdits(state, sequence);
        if (turn === "save") sent.push({ sequence, edits, values });
        else unsendProgressEdits(state, edits);
      } else if ("set" in turn) {
        putCard(state, "s1", { ...state.detailsById.s1!, ...turn.set });
      } else if ("step" in turn) {
        stepSeriesCounter(state, "s1", turn.step);
      } else {
        sequence += 1;
        stored = { ...stored, ...turn.reminder };
        if (turn.answered) adoptStoredProgress(state, "s1", stored, sequence);
      }
    }
    runSaves();
    expect(stored).toMatchObject(expected);
    expect(progressOf(state.detailsById.s1!)).toEqual(stored);
  });

  it("names the shared fields and steps as the back end does", () => {
    const fixture = JSON.parse(
      readFileSync(
        path.join(path.dirname(fileURLToPath(import.meta.url)), "../../tests/fixtures/progress/shared_fields.json"),
        "utf8",
      ),
    ) as { fields: string[]; steps: string[] };
    expect([...PROGRESS_FIELDS]).toEqual(fixture.fields);
    expect([...COUNTER_STEPS]).toEqual(fixture.steps);
  });
});
