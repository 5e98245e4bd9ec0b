import { hasDesktopHost } from "../invoke";
import {
  loadCatalogDebugInfo,
  loadCatalogSnapshot,
  newSaveId,
  saveCatalogSnapshot,
  storePicture,
  storeImageDataUrl,
  type ProgressEdits,
  type StoredImageResult,
} from "../data/catalog";
import { answerSequence } from "../data/sequence";
import { startupAnswer } from "../data/startup";
import {
  forgetRefusedWrites,
  noteWritesChanged,
  refusedWrites,
  trackWrite,
  writesInFlight,
  writesSettled,
  type RefusedWriteKind,
} from "../data/writes";
import { saveFailureOf, type SaveFailure } from "../data/saveFailure";
import { probeWholePicture, readFileAsDataUrl } from "../editor/pictureHeader";
import { markStartup } from "../startupMarks";
import { clearImageUrlCaches, parseImageFingerprint } from "../images";
import { getActiveLanguage } from "../i18n/translate";
import { afterPaint, requestRender } from "../render";
import { prepareCatalogTitleRanks, prepareCatalogTitleRanksAtOnce, WHOLE_ORDER_TITLES } from "./search";
import { yieldToPage } from "../slices";
import { appState } from "../store";
import {
  adoptStoredProgressOf,
  resendProgressEdits,
  resetProgressBase,
  takeProgressEdits,
  unsendProgressEdits,
} from "./progress";
import {
  applyLoadedSnapshot,
  buildPersistSnapshot,
  mergePersistResult,
  normalizeSnapshotInSlices,
  recordImagePath,
  setImageUploadPending,
  snapshotCounts,
  updateNode,
  type CatalogUiState,
} from "./state";

const afterScheduledSave: (() => Promise<void> | void)[] = [];

// Lets the reminders runtime reload today's list after the saves that can change it.
export function onScheduledSaveSettled(listener: () => Promise<void> | void): void {
  afterScheduledSave.push(listener);
}

export async function loadCatalogFromSqlite(state: CatalogUiState = appState.catalog): Promise<void> {
  if (!hasDesktopHost()) return;
  const load = appState.catalogLoad;
  try {
    const info = await startupAnswer(loadCatalogDebugInfo);
    console.info("catalog_debug_info", info);
    const reply = await startupAnswer(loadCatalogSnapshot);
    markStartup("catalog-answer");
    const sequence = answerSequence(reply);
    const readOnly = recordOf(reply).readOnlyReason;
    load.readOnlyFor = typeof readOnly === "string" ? readOnly : null;
    applyLoadedSnapshot(state, await normalizeSnapshotInSlices(reply));
    resetProgressBase(state, sequence);
    await prepareTitleOrder(state);
    load.status = "loaded";
    load.heldSaves = 0;
  } catch (error) {
    console.error("catalog_load_snapshot failed", error);
    if (load.status !== "loaded") load.status = "failed";
  }
}

// Orders the loaded catalog's titles: a catalog of up to WHOLE_ORDER_TITLES cards in a
// task of its own before the page is drawn from it, a larger one once that page has
// been painted.
async function prepareTitleOrder(state: CatalogUiState): Promise<void> {
  if (Object.keys(state.nodesById).length > WHOLE_ORDER_TITLES) {
    prepareTitleOrderAfterPaint(state);
    return;
  }
  await yieldToPage();
  try {
    prepareCatalogTitleRanksAtOnce(state.nodesById, getActiveLanguage());
  } catch (error) {
    console.error("preparing the title order failed", error);
  }
  await yieldToPage();
}

function prepareTitleOrderAfterPaint(state: CatalogUiState): void {
  afterPaint()
    .then(() => prepareCatalogTitleRanks(state.nodesById, getActiveLanguage()))
    .catch((error) => console.error("preparing the title order failed", error));
}

// Tries the load again from the notice shown after a failed load.
export async function retryCatalogLoad(): Promise<void> {
  const load = appState.catalogLoad;
  if (load.retrying) return;
  load.retrying = true;
  requestRender();
  try {
    await loadCatalogFromSqlite();
  } finally {
    load.retrying = false;
    requestRender();
  }
}

// Saves are coalesced: a change made while no save is on its way is sent at the end of
// its task (the changes of one task go together), so a lone edit is stored at once; the
// changes made while a save is on its way wait, and go together once it has been
// answered and no change has come for SAVE_QUIET_MS (at the latest SAVE_MAX_WAIT_MS
// after the first of them). So a burst of counter clicks shorter than a second costs
// two saves, and the back end never has more than one save to do.
// Saves go one after another, and each is built from the working copy when it leaves,
// so it carries every change asked for before it. flushCatalogSaves sends a waiting
// save as soon as the one on its way is answered; the window calls it before it
// closes, so that no change is lost.
// A save that fails may still have been stored: its answer can be lost on its way
// after the commit. So it is held and sent again as it was, under its id, before
// any later save: the back end applies a save once, and answers one it has applied
// with the catalog as stored, so a counter step never counts twice. Meanwhile its
// progress edits count as the page's again (progress.ts), so that no answer takes
// them back. It leaves again at the next change (the changes since follow it at
// once when it is stored) or after a back-off (RETRY_FIRST_MS, doubling up to
// RETRY_MAX_MS), whichever comes first. Only the first failure of a run of them
// opens the error report.
const SAVE_QUIET_MS = 250;
const SAVE_MAX_WAIT_MS = 1000;
const RETRY_FIRST_MS = 1000;
const RETRY_MAX_MS = 30_000;
// The close tries a busy catalog again after this pause (each try itself waits the
// back end's busy time-out for the lock).
const CLOSE_RETRY_MS = 500;

interface WaitingSave {
  state: CatalogUiState;
  done: Promise<void>;
  resolve: () => void;
  timer: ReturnType<typeof setTimeout> | undefined;
  firstAskedAt: number;
  // Its wait is over: it leaves as soon as no save is on its way.
  due: boolean;
}

let waitingSave: WaitingSave | null = null;
let saveOnItsWay: Promise<void> | null = null;

// A save as it leaves, and as it is sent again after a failure: with the working
// copy as it is then, and the progress edits it first took.
interface SentSave {
  state: CatalogUiState;
  saveId: string;
  edits: ProgressEdits | null;
}

// The save that failed, until it is stored; its back-off has ended once due.
let heldSave: SentSave | null = null;
let heldSaveDue = false;
// Changes were asked for while a save was held, and wait for it.
let changedSinceHeld = false;

// The failure of the last save answered, while no later save has succeeded.
let lastFailure: SaveFailure | null = null;
let retryDelay = 0;
let retryTimer: ReturnType<typeof setTimeout> | undefined;
// Counts the saves answered, so that the close knows a save was tried after it began.
let savesAnswered = 0;

function noteSaveStored(): void {
  noteWritesChanged();
  clearTimeout(retryTimer);
  retryDelay = 0;
  lastFailure = null;
  if (appState.catalogLoad.saveRefusedFor !== null) {
    appState.catalogLoad.saveRefusedFor = null;
    requestRender();
  }
}

function noteSaveFailed(error: unknown): void {
  noteWritesChanged();
  lastFailure = saveFailureOf(error);
  // A busy catalog is not refused: it only waits for another program.
  if (!lastFailure.busy) {
    appState.catalogLoad.saveRefusedFor = lastFailure.reason;
    requestRender();
  }
  clearTimeout(retryTimer);
  retryDelay = Math.min(RETRY_MAX_MS, retryDelay === 0 ? RETRY_FIRST_MS : retryDelay * 2);
  retryTimer = setTimeout(sendHeldSave, retryDelay);
}

function sendHeldSave(): void {
  heldSaveDue = true;
  sendDueSave();
}

// Everything asked for so far has been answered once this settles.
function allSaved(): Promise<void> {
  return waitingSave?.done ?? saveOnItsWay ?? Promise.resolve();
}

function sendDueSave(): void {
  if (saveOnItsWay) return;
  const waiting = waitingSave?.due ? waitingSave : null;
  const held = heldSave;
  if (held) {
    if (!heldSaveDue && !waiting) return;
    heldSaveDue = false;
    if (waiting) {
      waitingSave = null;
      changedSinceHeld = true;
    }
    // The changes made since the held save first left follow it once it is stored.
    sendSave(held, (stored) => {
      if (!stored || !changedSinceHeld) return waiting?.resolve();
      changedSinceHeld = false;
      if (!waitingSave && waiting) waitingSave = waiting;
      else if (!waitingSave) void persistCatalogSnapshot(held.state);
      else if (waiting) void waitingSave.done.then(waiting.resolve);
    });
    return;
  }
  if (!waiting) return;
  waitingSave = null;
  sendSave({ state: waiting.state, saveId: newSaveId(), edits: null }, () => waiting.resolve());
}

function sendSave(save: SentSave, answered: (stored: boolean) => void): void {
  // The desktop host writes the arguments as JSON when the call is made, so the snapshot
  // (the working copy itself, not a copy) is read here and now: edits made from here
  // on belong to the next save.
  const snapshot = buildPersistSnapshot(save.state);
  let sentAs = 0;
  let stored = false;
  const sent = saveCatalogSnapshot(
    snapshot,
    (sequence) => {
      sentAs = sequence;
      if (save.edits) return resendProgressEdits(save.state, save.edits, sequence);
      save.edits = takeProgressEdits(save.state, sequence);
      return save.edits;
    },
    save.saveId,
    { suppressErrorReport: lastFailure !== null },
  ).then(
    (reply) => {
      stored = true;
      heldSave = null;
      noteSaveStored();
      mergePersistResult(save.state, reply);
      // The save answers every series' progress as stored.
      if (adoptStoredProgressOf(save.state, recordOf(reply).detailsById, sentAs)) requestRender();
    },
    (error: unknown) => {
      heldSave = save;
      if (save.edits) unsendProgressEdits(save.state, save.edits);
      console.error("catalog_persist_snapshot failed", error, snapshotCounts(snapshot));
      noteSaveFailed(error);
    },
  );
  noteWritesChanged();
  saveOnItsWay = sent.then(() => {
    savesAnswered += 1;
    saveOnItsWay = null;
    noteWritesChanged();
    answered(stored);
    sendDueSave();
  });
}

function recordOf(value: unknown): Record<string, unknown> {
  return value !== null && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
}

function endWait(save: WaitingSave): void {
  clearTimeout(save.timer);
  save.due = true;
  sendDueSave();
}

// Asks for a save of the whole working copy. The returned promise settles once a
// save carrying every change made so far has been answered; it never rejects.
export function persistCatalogSnapshot(state: CatalogUiState = appState.catalog): Promise<void> {
  if (!hasDesktopHost()) return Promise.resolve();
  const load = appState.catalogLoad;
  if (load.status !== "loaded") {
    // Without a loaded catalog the working copy is not the user's catalog; saving it
    // would delete everything stored. The catalog view tells the user why.
    load.heldSaves += 1;
    console.warn("catalog save held back: the catalog has not been loaded", { status: load.status });
    requestRender();
    return allSaved();
  }
  if (waitingSave && waitingSave.state !== state) endWait(waitingSave);
  if (waitingSave?.due) return waitingSave.done;
  if (!waitingSave) {
    let resolve: () => void = () => {};
    const done = new Promise<void>((settle) => (resolve = settle));
    waitingSave = { state, done, resolve, timer: undefined, firstAskedAt: Date.now(), due: false };
    noteWritesChanged();
  }
  const save = waitingSave;
  clearTimeout(save.timer);
  if (!saveOnItsWay) {
    // At the end of this task, before any other: a timer would let other tasks (an
    // answer taken in, a long piece of work) run before the edit is on its way, and a
    // page that then stops would lose it. Each call of the task ends the same wait;
    // those that come after the save has left change nothing.
    queueMicrotask(() => endWait(save));
    return save.done;
  }
  const wait = Math.max(0, Math.min(SAVE_QUIET_MS, save.firstAskedAt + SAVE_MAX_WAIT_MS - Date.now()));
  save.timer = setTimeout(() => endWait(save), wait);
  return save.done;
}

// Ends the wait of a waiting save; settles when every save asked for so far has been
// answered.
export function flushCatalogSaves(): Promise<void> {
  if (waitingSave) endWait(waitingSave);
  return allSaved();
}

// What the close learns from the page: whether every change is stored, and when not,
// what was refused, one English line each (the program says them on stderr when a
// signal ends it).
export interface FlushAnswer {
  stored: boolean;
  notStored?: string[];
}

// A write the disk refused for good, by what it held for the user.
export interface NotStoredWrite {
  kind: RefusedWriteKind | "catalog";
  reason: string;
}

const KIND_LINES: Readonly<Record<NotStoredWrite["kind"], string>> = {
  catalog: "the latest changes to the catalog",
  settings: "a change to the settings",
  reminders: "a change to the reminders",
  picture: "a card's picture",
};

// What is refused now: the catalog's last save when the disk refused it (a busy
// catalog only waits), then the user's other refused writes.
export function notStoredWrites(): NotStoredWrite[] {
  const catalog: NotStoredWrite[] =
    lastFailure && !lastFailure.busy ? [{ kind: "catalog", reason: lastFailure.reason }] : [];
  return [...catalog, ...refusedWrites()];
}

function flushAnswer(): FlushAnswer {
  const refused = notStoredWrites();
  if (refused.length === 0) return { stored: true };
  return {
    stored: false,
    notStored: refused.map(({ kind, reason }) => (reason === "" ? KIND_LINES[kind] : `${KIND_LINES[kind]}: ${reason}`)),
  };
}

// Whether anything the user did is not stored yet: a save waiting, on its way or
// refused, a write in flight or refused.
export function writesWaiting(): boolean {
  return (
    waitingSave !== null ||
    saveOnItsWay !== null ||
    heldSave !== null ||
    lastFailure !== null ||
    writesInFlight() > 0 ||
    refusedWrites().length > 0
  );
}

// The user chose to close the window without the refused writes: nothing is tried
// again, and nothing counts as waiting any more.
export function abandonRefusedWrites(): void {
  clearTimeout(retryTimer);
  lastFailure = null;
  heldSave = null;
  heldSaveDue = false;
  forgetRefusedWrites();
}

// Settles once every write the page started has been answered: the saves, and every
// other write command (a picture being stored, a reminder attended, the
// preferences), with the saves those lead to (a stored picture is attached to its
// card by a save). The window calls it (as window.__brivantaFlushWrites) before it
// closes, and goes only once it has settled and answered stored: true.
// A catalog save that failed is tried again at once, and for as long as the catalog
// is only busy (another program holds its write lock), as a slow disk is waited
// for. A save the disk refuses (full, read-only) or that fails otherwise on that try
// answers stored: false, with the reason shown in the window, which stays open. So
// does a refused write of the user's settings, reminders or pictures.
export async function flushAllWrites(): Promise<FlushAnswer> {
  const answeredBefore = savesAnswered;
  for (;;) {
    if (lastFailure && !waitingSave && !saveOnItsWay) sendHeldSave();
    await flushCatalogSaves();
    await writesSettled();
    // What an answer starts (its own then-callbacks) runs after the answer has
    // settled here: one task later it has asked for its save, if any.
    await new Promise((resolve) => setTimeout(resolve, 0));
    if (waitingSave || saveOnItsWay || writesInFlight() > 0) continue;
    if (!lastFailure) return flushAnswer();
    if (savesAnswered === answeredBefore) continue;
    if (!lastFailure.busy) {
      requestRender();
      return flushAnswer();
    }
    await new Promise((resolve) => setTimeout(resolve, CLOSE_RETRY_MS));
  }
}

// Settles when every save asked for so far has been answered, without hurrying one.
export function catalogSavesSettled(): Promise<void> {
  return allSaved();
}

if (typeof window !== "undefined") {
  Object.assign(window, {
    __brivantaFlushWrites: flushAllWrites,
    __brivantaSavesSettled: catalogSavesSettled,
  });
}

// Asks for a save at once (it leaves at the end of this task with every change of
// it, and a close from here on finds it waiting), then lets the reminders reload
// (edits can change today's list).
export async function schedulePersist(state: CatalogUiState = appState.catalog): Promise<void> {
  await persistCatalogSnapshot(state);
  for (const listener of afterScheduledSave) {
    try {
      await listener();
    } catch (error) {
      console.error("reload after save failed", error);
    }
  }
}

// Stores a picked picture and answers with its stored reference.
export async function persistImageDataUrl(
  dataUrl: string,
  state: CatalogUiState = appState.catalog,
): Promise<string | null> {
  if (!hasDesktopHost() || !dataUrl.trim().toLowerCase().startsWith("data:image/")) return null;
  return adoptStoredImage(await storeImageDataUrl(dataUrl), state);
}

// Stores a picture given as its encoded bytes (the card editor's cut) and
// answers with its stored reference.
export async function persistPicture(picture: Blob, state: CatalogUiState = appState.catalog): Promise<string | null> {
  if (!hasDesktopHost()) return null;
  return adoptStoredImage(await storePicture(picture), state);
}

// Notes where a stored picture's file lies, so that its reference shows at once.
function adoptStoredImage(result: StoredImageResult | null | undefined, state: CatalogUiState): string | null {
  const imageSrc = typeof result?.imageSrc === "string" ? result.imageSrc : null;
  const fingerprint = parseImageFingerprint(imageSrc);
  const path = typeof result?.absolutePath === "string" ? result.absolutePath.trim() : "";
  if (fingerprint && path !== "") {
    recordImagePath(state, fingerprint, path);
    clearImageUrlCaches();
  }
  return imageSrc;
}

export function applyNodeImageSource(
  id: string,
  source: string | null,
  state: CatalogUiState = appState.catalog,
): void {
  setImageUploadPending(state, id, false);
  const trimmed = (source ?? "").trim();
  if (!state.nodesById[id] || trimmed === "") {
    requestRender();
    return;
  }
  updateNode(state, id, { imageSrc: trimmed });
  requestRender();
  void schedulePersist(state);
}

// A picture picked in a form that stores it only after the node is saved: the file,
// its preview URL, and once its upload has ended, the stored source (if any).
export interface PendingImage {
  file: Blob;
  preview: string;
  settled: boolean;
  storedSource: string | null;
  upload: Promise<void> | null;
}

// A file that holds no whole picture is never stored, even when the form was saved
// before its check had refused it.
async function uploadPendingImage(pending: PendingImage, state: CatalogUiState): Promise<void> {
  let source: string | null = null;
  try {
    const whole = (await probeWholePicture(pending.file)) !== null;
    const dataUrl = whole ? await readFileAsDataUrl(pending.file).catch(() => "") : "";
    if (dataUrl !== "") source = await persistImageDataUrl(dataUrl, state);
  } catch (error) {
    console.error("persistImageDataUrl failed", error);
  }
  pending.settled = true;
  pending.storedSource = source;
}

// Stores a pending picture for a node that was just saved and gives the node its
// stored source; meanwhile the node's card shows its upload mark.
export function attachPendingImage(
  id: string,
  pending: PendingImage | null,
  state: CatalogUiState = appState.catalog,
): void {
  if (!id || !pending) return;
  if (pending.settled) {
    if (pending.storedSource) applyNodeImageSource(id, pending.storedSource, state);
    return;
  }
  setImageUploadPending(state, id, true);
  requestRender();
  // The upload counts as a write from the start (the picture is read before it is
  // stored), so that a close waits for it and for the save that attaches it.
  pending.upload ??= trackWrite(uploadPendingImage(pending, state));
  void pending.upload.then(() => {
    if (pending.storedSource) applyNodeImageSource(id, pending.storedSource, state);
    else {
      setImageUploadPending(state, id, false);
      requestRender();
    }
    URL.revokeObjectURL(pending.preview);
  });
}
