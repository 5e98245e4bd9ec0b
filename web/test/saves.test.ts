// @vitest-environment happy-dom
// A catalog save that fails is never dropped: the edits stay the page's, a new save
// leaves on a back-off and at the next edit, and the close's flush waits out a busy
// catalog and says so when the disk refuses the write for good.
import { render } from "lit-html";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, removeFakeHost } from "./fixtures";

const BUSY =
  "catalog_persist_snapshot failed: cannot start write transaction: database is locked\n\nStack backtrace:\n0: x";
const READ_ONLY =
  "catalog_persist_snapshot failed: cannot save catalog: the folder is read-only (the stored catalog stays as it was)";

interface Sent {
  at: number;
  currentCap: string;
  edits: unknown;
  saveId: unknown;
}

// The page's modules, with a loaded catalog of one series "a1" that has 20 episodes
// seen of `currentCap`.
async function loadOneSeries(currentCap: string) {
  const persist = await import("../src/catalog/persist");
  const { appState } = await import("../src/store");
  const { withCardDefaults } = await import("../src/catalog/cardRules");
  const { resetProgressBase } = await import("../src/catalog/progress");
  const state = appState.catalog;
  state.nodesById.a1 = { id: "a1", kind: "anime", title: "One", imageSrc: "" };
  state.childrenByPlaylistId.home = ["a1"];
  state.parentById.a1 = "home";
  state.detailsById.a1 = withCardDefaults({ currentCap, lastView: "20" });
  resetProgressBase(state, 0);
  appState.catalogLoad.status = "loaded";
  return { persist, appState, state };
}

// A fake back end whose saves answer with the next outcome of `outcomes` (an error
// text rejects; once they run out, saves are stored).
async function setUp(outcomes: string[]) {
  const sent: Sent[] = [];
  const start = Date.now();
  installFakeHost(async (name, args) => {
    if (name !== "catalog_persist_snapshot") return null;
    const snapshot = args!.snapshot as { detailsById: Record<string, { currentCap: string }> };
    sent.push({
      at: Date.now() - start,
      currentCap: snapshot.detailsById.a1!.currentCap,
      edits: args!.progressEdits,
      saveId: args!.saveId,
    });
    const outcome = outcomes.shift();
    if (outcome !== undefined) throw outcome;
    return snapshot;
  });
  const { persist, appState, state } = await loadOneSeries("20");
  const reports: string[] = [];
  (await import("../src/invoke")).setErrorReportSink((report) => reports.push(report));
  // The counter's +: a new card object, as the editor makes.
  const step = (value: string) => {
    state.detailsById.a1 = { ...state.detailsById.a1!, currentCap: value };
    void persist.persistCatalogSnapshot();
  };
  return { sent, persist, appState, reports, step };
}

beforeEach(() => {
  vi.resetModules();
  vi.useFakeTimers();
  vi.spyOn(console, "error").mockImplementation(() => {});
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  removeFakeHost();
});

describe("a failed save", () => {
  it("is sent again under its id on a back-off from 1 s doubling to 30 s, and at once by the next edit", async () => {
    const { sent, step, reports } = await setUp(Array(9).fill(BUSY));
    step("21");
    await vi.advanceTimersByTimeAsync(0);
    expect(sent).toEqual([{ at: 0, currentCap: "21", edits: { a1: ["currentCap"] }, saveId: expect.any(String) }]);
    const first = sent[0]!.saveId as string;
    expect(first).toMatch(/^[0-9a-f-]{36}$/);

    // No answer stored: each try is the same save, under the same id (its answer may
    // only have been lost), with its edit and the value it was set to.
    await vi.advanceTimersByTimeAsync(1000 + 2000 + 4000 + 8000 + 16000 + 30000 + 30000 + 100);
    // (Each try leaves on the task after its timer: a millisecond later.)
    const seconds = () => sent.map((save) => Math.round(save.at / 100) / 10);
    expect(seconds()).toEqual([0, 1, 3, 7, 15, 31, 61, 91]);
    expect(sent.every((save) => save.currentCap === "21" && save.saveId === first)).toBe(true);
    expect(sent.slice(1).every((save) => JSON.stringify(save.edits) === '{"a1":[{"currentCap":"21"}]}')).toBe(true);

    // An edit does not wait for the back-off: the failed save goes at once, with the
    // working copy as it stands but only its own edit.
    await vi.advanceTimersByTimeAsync(4900);
    step("22");
    await vi.advanceTimersByTimeAsync(0);
    expect(sent.at(-1)).toMatchObject({ currentCap: "22", edits: { a1: [{ currentCap: "21" }] }, saveId: first });
    expect(seconds().at(-1)).toBe(96);

    // Stored at last: the edit made since follows at once as a save of its own, and
    // no more tries; one report for the whole run of failures.
    await vi.advanceTimersByTimeAsync(30100);
    expect(seconds().slice(-2)).toEqual([126, 126]);
    expect(sent.at(-1)).toMatchObject({ currentCap: "22", edits: { a1: ["currentCap"] } });
    expect(sent.at(-1)!.saveId).not.toBe(first);
    await vi.advanceTimersByTimeAsync(120000);
    expect(sent).toHaveLength(11);
    expect(reports).toHaveLength(1);
  });
});

describe("a save whose answer was lost after it was stored", () => {
  it("is sent again under its id, so the back end runs its counter step once", async () => {
    // A back end that applies a save once by its id, as the real one does, and loses
    // the first answer on its way back.
    const stored = { lastView: 20, lastApplied: "" };
    const sent: { saveId: unknown; edits: unknown }[] = [];
    let loseAnswers = 1;
    installFakeHost(async (name, args) => {
      if (name !== "catalog_persist_snapshot") return null;
      sent.push({ saveId: args!.saveId, edits: args!.progressEdits });
      const snapshot = args!.snapshot as { detailsById: Record<string, Record<string, unknown>> };
      if (args!.saveId !== stored.lastApplied) {
        for (const edit of (args!.progressEdits as Record<string, unknown[]>).a1 ?? [])
          if (edit === "watched+1") stored.lastView += 1;
        stored.lastApplied = args!.saveId as string;
      }
      if (loseAnswers-- > 0) throw "the answer was lost on its way to the page";
      const card = { ...snapshot.detailsById.a1!, lastView: String(stored.lastView) };
      return { ...snapshot, detailsById: { ...snapshot.detailsById, a1: card } };
    });
    const { persist, state } = await loadOneSeries("30");
    const { stepSeriesCounter } = await import("../src/catalog/progress");

    stepSeriesCounter(state, "a1", "watched+1");
    void persist.persistCatalogSnapshot();
    await vi.advanceTimersByTimeAsync(0);
    expect(stored.lastView).toBe(21);
    expect(state.detailsById.a1!.lastView).toBe("21");

    // A second + while the first save waits to be sent again: the first goes again
    // under its id, and the second follows it as a save of its own.
    stepSeriesCounter(state, "a1", "watched+1");
    void persist.persistCatalogSnapshot();
    const flushed = persist.flushAllWrites();
    await vi.advanceTimersByTimeAsync(0);
    await expect(flushed).resolves.toEqual({ stored: true });
    expect(sent.map((save) => save.edits)).toEqual([
      { a1: ["watched+1"] },
      { a1: ["watched+1"] },
      { a1: ["watched+1"] },
    ]);
    expect(sent[1]!.saveId).toBe(sent[0]!.saveId);
    expect(sent[2]!.saveId).not.toBe(sent[0]!.saveId);
    expect(stored.lastView).toBe(22);
    expect(state.detailsById.a1!.lastView).toBe("22");
  });
});

describe("the close's flush", () => {
  it("waits while another program holds the catalog, and answers stored once the save went through", async () => {
    const { sent, step, persist } = await setUp([BUSY, BUSY, BUSY]);
    step("21");
    await vi.advanceTimersByTimeAsync(0);
    let answer: unknown = null;
    void persist.flushAllWrites().then((flushed) => (answer = flushed));
    await vi.advanceTimersByTimeAsync(1000);
    expect(answer).toBeNull();
    await vi.advanceTimersByTimeAsync(1000);
    expect(answer).toEqual({ stored: true });
    expect(sent.length).toBe(4);
    expect(sent.at(-1)!.currentCap).toBe("21");
  });

  it.each([
    ["the folder is read-only", READ_ONLY, "the folder is read-only", "la carpeta es de solo lectura"],
    [
      "the catalog is a newer version's",
      "catalog_persist_snapshot failed: cannot save catalog: the catalog was written by a newer version of brivanta (the stored catalog stays as it was)",
      "the catalog was written by a newer version of brivanta",
      "el catálogo lo escribió una versión más nueva de brivanta",
    ],
    ["a failure that gives no reason", "catalog_persist_snapshot failed: CHECK constraint failed", null, null],
  ])(
    "answers not stored when %s, shows why in both languages, and clears once a save is stored",
    async (_, error, english, spanish) => {
      const { sent, step, persist, appState } = await setUp([error, error]);
      const { saveRefusedNoticeTemplate } = await import("../src/views/catalog");
      const { setActiveLanguage } = await import("../src/i18n/translate");
      step("21");
      await vi.advanceTimersByTimeAsync(0);
      const flushed = persist.flushAllWrites();
      await vi.advanceTimersByTimeAsync(0);
      // The flush tried once more itself before it answered, and names what the
      // disk refused.
      const what = "the latest changes to the catalog";
      await expect(flushed).resolves.toEqual({ stored: false, notStored: [english ? `${what}: ${english}` : what] });
      expect(sent).toHaveLength(2);

      const host = document.createElement("div");
      const shown = () => {
        render(saveRefusedNoticeTemplate(appState.catalogLoad), host);
        return host.textContent!.replace(/\s+/g, " ").trim();
      };
      setActiveLanguage("en_us");
      expect(shown()).toBe(
        spanish
          ? `Your latest changes are not saved. The catalog cannot be written: ${english}. Your changes stay in this window and are saved as soon as it can be written again.`
          : "Your latest changes are not saved. Saving the catalog failed. Your changes stay in this window and are saved as soon as the catalog can be written again.",
      );
      setActiveLanguage("es_mx");
      expect(shown()).toBe(
        spanish
          ? `Tus últimos cambios no están guardados. No se puede escribir el catálogo: ${spanish}. Tus cambios siguen en esta ventana y se guardarán en cuanto se pueda volver a escribir.`
          : "Tus últimos cambios no están guardados. No se pudo guardar el catálogo. Tus cambios siguen en esta ventana y se guardarán en cuanto se pueda volver a escribir el catálogo.",
      );
      setActiveLanguage("en_us");

      // The folder takes writes again: the back-off's save stores the edit.
      await vi.advanceTimersByTimeAsync(3000);
      expect(sent).toHaveLength(3);
      expect(sent.at(-1)!.currentCap).toBe("21");
      expect(appState.catalogLoad.saveRefusedFor).toBeNull();
      expect(shown()).toBe("");
      const again = persist.flushAllWrites();
      await vi.advanceTimersByTimeAsync(0);
      await expect(again).resolves.toEqual({ stored: true });
    },
  );
});

// A refused write of the user's settings or reminders is no settled write: the
// flush names it with the catalog's, the close's question lists them and, answered
// "close", drops them; a later write of the same kind that is stored clears it.
describe("writes refused for good, other than the catalog's", () => {
  async function setUpRefusals(outcomes: Record<string, string[]>) {
    const calls: { name: string; args: unknown }[] = [];
    installFakeHost(async (name, args) => {
      calls.push({ name, args });
      const outcome = outcomes[name]?.shift();
      if (outcome !== undefined) throw outcome;
      return null;
    });
    const persist = await import("../src/catalog/persist");
    const closeChoice = await import("../src/closeChoice");
    const waiting = await import("../src/data/writesWaiting");
    const { savePreferences } = await import("../src/data/preferences");
    const { markReminderAttended } = await import("../src/data/reminders");
    (await import("../src/invoke")).setErrorReportSink(() => {});
    waiting.installWritesWaitingReport();
    closeChoice.installCloseChoice();
    const waitingSaid = () =>
      calls.filter((call) => call.name === "plugin:window|writes_waiting").map((call) => call.args);
    // The flush waits a task before it answers.
    const flush = async () => {
      const answer = persist.flushAllWrites();
      await vi.advanceTimersByTimeAsync(0);
      return answer;
    };
    return { flush, closeChoice, savePreferences, markReminderAttended, waitingSaid };
  }

  const FULL =
    "save_preferences failed: cannot save preferences: the disk is full (the stored catalog stays as it was)";
  const NEWER =
    "notifications_mark_attended failed: cannot update reminders: the catalog was written by a newer version of brivanta (the stored catalog stays as it was)";

  it("are named by the flush, asked about, and dropped only on the user's word", async () => {
    const { flush, closeChoice, savePreferences, markReminderAttended, waitingSaid } = await setUpRefusals({
      save_preferences: [FULL],
      notifications_mark_attended: [NEWER],
    });
    await expect(savePreferences({ language: "es_mx" })).rejects.toBe(FULL);
    await expect(markReminderAttended("r1")).rejects.toBe(NEWER);
    await expect(flush()).resolves.toEqual({
      stored: false,
      notStored: [`a change to the settings: ${FULL}`, `a change to the reminders: ${NEWER}`],
    });

    // Waiting for more than a second: the window is told, with why.
    await vi.advanceTimersByTimeAsync(1000);
    expect(waitingSaid()).toEqual([{ waiting: true, reason: "Changes in brivanta are not saved yet" }]);

    // The question names both in plain words; Escape keeps the window.
    const asked = closeChoice.chooseClose();
    const host = document.createElement("div");
    const shown = () => {
      render(closeChoice.closeChoiceTemplate(), host);
      return host.textContent!.replace(/\s+/g, " ").trim();
    };
    expect(shown()).toContain(
      "A change to your settings — the disk is full A change to your reminders — the catalog was written by a newer version of brivanta",
    );
    (await import("../src/escapeOrder")).closeTopLayer();
    await expect(asked).resolves.toBe("keep");
    expect(shown()).toBe("");
    expect((await flush()).stored).toBe(false);

    // "Close without these changes": nothing waits any more.
    const again = closeChoice.chooseClose();
    render(closeChoice.closeChoiceTemplate(), host);
    host.querySelector<HTMLButtonElement>("[data-close-choice-discard]")!.click();
    await expect(again).resolves.toBe("close");
    await expect(flush()).resolves.toEqual({ stored: true });
    expect(waitingSaid().at(-1)).toEqual({ waiting: false });
  });

  it("clear once a write of the same kind is stored", async () => {
    const { flush, savePreferences, waitingSaid } = await setUpRefusals({ save_preferences: [FULL] });
    await expect(savePreferences({ language: "es_mx" })).rejects.toBe(FULL);
    expect((await flush()).stored).toBe(false);
    await savePreferences({ language: "es_mx" });
    await expect(flush()).resolves.toEqual({ stored: true });
    // Stored within the second: the window was never told.
    await vi.advanceTimersByTimeAsync(2000);
    expect(waitingSaid()).toEqual([]);
  });
});

describe("a lone edit's save", () => {
  it("is on its way when the edit's task ends, before any timer, with every change of that task", async () => {
    const { sent, step } = await setUp([]);
    step("21");
    step("22");
    // No timer has run: only what the task queued at its end.
    for (let turn = 0; turn < 20 && sent.length === 0; turn += 1) await Promise.resolve();
    expect(sent).toEqual([{ at: 0, currentCap: "22", edits: { a1: ["currentCap"] }, saveId: expect.any(String) }]);
    await vi.advanceTimersByTimeAsync(2000);
    expect(sent).toHaveLength(1);
  });
});
