import { callAhead, hasDesktopHost } from "../invoke";
import { getSession } from "./auth";
import { loadCatalogDebugInfo, loadCatalogSnapshot } from "./catalog";
import { loadColorScheme, loadPreferences } from "./preferences";
import { bootstrapReminderSession } from "./reminders";

// The commands of the start-up, asked all at once before the page draws anything, in
// the order the start-up takes their answers. The back end answers one call at a
// time in the order the calls were made, so each command finds the stored data as
// the ones before it left it, exactly as if the page had waited for each answer
// before asking the next; but the back end works while the page evaluates its
// script and draws its shell, and no answer waits for a round trip of the page.
// A failure is reported when its step takes the answer, so the reports are those of
// the steps that ran.
//
// The reminders' session start comes before the catalog load: its catch-up of missed
// days can advance episode counters, and the working copy must start from them.
const STARTUP_CALLS: readonly (() => Promise<unknown>)[] = [
  getSession,
  loadPreferences,
  loadColorScheme,
  bootstrapReminderSession,
  loadCatalogDebugInfo,
  loadCatalogSnapshot,
];

const asked = new Map<() => Promise<unknown>, () => Promise<unknown>>();
let askedOnce = false;

export function askStartupCommands(): void {
  if (!hasDesktopHost() || askedOnce) return;
  askedOnce = true;
  for (const call of STARTUP_CALLS) asked.set(call, callAhead(call));
}

// The answer of a command asked at start, taken once; any later use asks afresh.
export function startupAnswer<T>(call: () => Promise<T>): Promise<T> {
  const take = asked.get(call);
  if (take === undefined) return call();
  asked.delete(call);
  return take() as Promise<T>;
}
