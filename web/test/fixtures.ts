import { expect, vi } from "vitest";
import { withCardDefaults } from "../src/catalog/cardRules";
import type { CardForm, CatalogNode } from "../src/catalog/types";
import { createInitialCatalogState, type CatalogUiState } from "../src/catalog/state";

export interface NodeSpec {
  id: string;
  kind: string;
  title: string;
  card?: Partial<CardForm>;
  children?: NodeSpec[];
}

// Builds a working copy from a small tree under "home".
export function catalogOf(children: NodeSpec[]): CatalogUiState {
  const state = createInitialCatalogState();
  const add = (parent: string, spec: NodeSpec) => {
    const node: CatalogNode = { id: spec.id, kind: spec.kind, title: spec.title, imageSrc: "" };
    state.nodesById[spec.id] = node;
    state.parentById[spec.id] = parent;
    state.childrenByPlaylistId[parent]!.push(spec.id);
    if (spec.card) state.detailsById[spec.id] = withCardDefaults(spec.card);
    if (spec.kind === "playlist") {
      state.childrenByPlaylistId[spec.id] = [];
      for (const child of spec.children ?? []) add(spec.id, child);
    }
  };
  for (const spec of children) add("home", spec);
  return state;
}

type Invoke = (name: string, args?: Record<string, unknown>) => unknown;

// Puts a fake desktop host on the window: every command goes to `invoke`. Like the
// real injected script, it writes the arguments as JSON when the call is made, so `invoke`
// sees them as they stood then, whatever the page changes afterwards.
// The writes among the commands these tests answer, as the back end's table
// declares them (the real list reaches the page with the injected script).
export const FAKE_WRITE_COMMANDS = [
  "catalog_persist_snapshot",
  "catalog_store_image_data_url",
  "notifications_mark_attended",
  "save_preferences",
] as const;

export function installFakeHost(invoke: Invoke, writeCommands: readonly string[] = FAKE_WRITE_COMMANDS): void {
  const asSent = (args?: Record<string, unknown>) =>
    args === undefined || args instanceof Blob ? args : (JSON.parse(JSON.stringify(args)) as Record<string, unknown>);
  Object.assign(window, {
    __BRIVANTA_DESKTOP__: true,
    __brivanta__: {
      invoke: async (name: string, args?: Record<string, unknown>) => invoke(name, asSent(args)),
      transformCallback: () => 1,
      unregisterCallback: () => {},
      convertFileSrc: (path: string) => `asset://localhost/${encodeURIComponent(path)}`,
      writeCommands,
    },
  });
}

// A fake back end for a booted page: `load` gives the stored catalog, each snapshot
// it is asked to save goes to `onSave`, the preferences are English, and `other`
// answers any other command (null by default).
export function installCatalogBackend(options: {
  load: () => unknown;
  onSave: (snapshot: unknown) => void;
  other?: Invoke;
}): void {
  installFakeHost((name, args) => {
    if (name === "catalog_load_snapshot") return options.load();
    if (name === "catalog_persist_snapshot") {
      options.onSave(structuredClone(args!.snapshot));
      return args!.snapshot;
    }
    if (name === "load_preferences") return { language: "en_us" };
    return options.other ? options.other(name, args) : null;
  });
}

export function removeFakeHost(): void {
  delete (window as { __brivanta__?: unknown }).__brivanta__;
  delete (window as { __BRIVANTA_DESKTOP__?: unknown }).__BRIVANTA_DESKTOP__;
}

// A booted page removes its faded boot screen a moment after the fade. A test
// that booted one waits for that before it ends, so that the timer reaches
// neither the next test's page nor a torn-down environment.
export async function waitForBootScreenGone(): Promise<void> {
  await vi.waitFor(() => expect(document.querySelector('#boot-screen[data-state="fading"]')).toBeNull(), {
    timeout: 120_000,
    interval: 5,
  });
}

// Ends the page a test booted, before the next test boots its own: the boot
// screen's removal has happened, the page's window listeners are ended, and its
// pending frames and short timers have run out; then the body, the spies and the
// fake host go.
export async function endBootedPage(): Promise<void> {
  await waitForBootScreenGone();
  (await import("../src/pageListeners")).endPageListeners();
  for (let i = 0; i < 4; i++) await new Promise((resolve) => requestAnimationFrame(resolve));
  await new Promise((resolve) => setTimeout(resolve, 100));
  document.body.innerHTML = "";
  vi.restoreAllMocks();
  removeFakeHost();
}
