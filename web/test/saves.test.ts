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
    });
    const outcome = outcomes.shift();
    if (outcome !== undefined) throw outcome;
    return snapshot;
  });
  const persist = await import("../src/catalog/persist");
  const { appState } = await import("../src/store");
  const { withCardDefaults } = await import("../src/catalog/cardRules");
  const { resetProgressBase } = await import("../src/catalog/progress");
  const reports: string[] = [];
  (await import("../src/invoke")).setErrorReportSink((report) => reports.push(report));
  const state = appState.catalog;
  state.nodesById.a1 = { id: "a1", kind: "anime", title: "One", imageSrc: "" };
  state.childrenByPlaylistId.home = ["a1"];
  state.parentById.a1 = "home";
  state.detailsById.a1 = withCardDefaults({ currentCap: "20", lastView: "20" });
  resetProgressBase(state, 0);
  appState.catalogLoad.status = "loaded";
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
  it("is sent again on a back-off from 1 s doubling to 30 s, and at once by the next edit, with its edits", async () => {
    const { sent, step, reports } = await setUp(Array(9).fill(BUSY));
    step("21");
    await vi.advanceTimersByTimeAsync(0);
    expect(sent).toEqual([{ at: 0, currentCap: "21", edits: { a1: ["currentCap"] } }]);

    // No answer stored: each try is the whole working copy with the unsent edit.
    await vi.advanceTimersByTimeAsync(1000 + 2000 + 4000 + 8000 + 16000 + 30000 + 30000 + 100);
    // (Each try leaves on the task after its timer: a millisecond later.)
    const seconds = () => sent.map((save) => Math.round(save.at / 100) / 10);
    expect(seconds()).toEqual([0, 1, 3, 7, 15, 31, 61, 91]);
    expect(sent.every((save) => save.currentCap === "21")).toBe(true);
    expect(sent.every((save) => JSON.stringify(save.edits) === '{"a1":["currentCap"]}')).toBe(true);

    // An edit does not wait for the back-off.
    await vi.advanceTimersByTimeAsync(4900);
    step("22");
    await vi.advanceTimersByTimeAsync(0);
    expect(sent.at(-1)).toMatchObject({ currentCap: "22", edits: { a1: ["currentCap"] } });
    expect(seconds().at(-1)).toBe(96);

    // Stored at last: no more tries, and one report for the whole run of failures.
    await vi.advanceTimersByTimeAsync(30100);
    expect(seconds().at(-1)).toBe(126);
    expect(sent.at(-1)!.currentCap).toBe("22");
    await vi.advanceTimersByTimeAsync(120000);
    expect(sent).toHaveLength(10);
    expect(reports).toHaveLength(1);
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
      // The flush tried once more itself before it answered.
      await expect(flushed).resolves.toEqual({ stored: false });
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

describe("a lone edit's save", () => {
  it("is on its way when the edit's task ends, before any timer, with every change of that task", async () => {
    const { sent, step } = await setUp([]);
    step("21");
    step("22");
    // No timer has run: only what the task queued at its end.
    for (let turn = 0; turn < 20 && sent.length === 0; turn += 1) await Promise.resolve();
    expect(sent).toEqual([{ at: 0, currentCap: "22", edits: { a1: ["currentCap"] } }]);
    await vi.advanceTimersByTimeAsync(2000);
    expect(sent).toHaveLength(1);
  });
});
