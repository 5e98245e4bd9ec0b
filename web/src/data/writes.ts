import { errorMessageOf } from "../errorMessage";

// The writes the page has started and the back end has not answered yet: every
// command that stores something, and page work that ends in such a command (a
// picked picture being read and stored). The window's close waits until none is
// left, so that nothing the user did before the close is dropped.
// A write of the user's own (a setting, a reminder attended or deleted, a picture)
// that the back end refused stays known here until one of its kind is stored: the
// close names it and lets the user choose (catalog saves keep their own record, in
// catalog/persist, as they are tried again).

const inFlight = new Set<Promise<unknown>>();

// The commands that change stored state come with the desktop host: the back
// end's command table declares which ones write (reads that also write, such as
// the reminder list that runs the day's catch-up, count as writes).
const writeSets = new WeakMap<readonly string[], ReadonlySet<string>>();

export function isWriteCommand(host: { writeCommands?: readonly string[] }, command: string): boolean {
  const names = host.writeCommands;
  if (!names) return false;
  let set = writeSets.get(names);
  if (!set) writeSets.set(names, (set = new Set(names)));
  return set.has(command);
}

// What a refused write held for the user. The upkeep writes (the day's reminder
// catch-up, a delivery noted, the outbox) hold nothing the user did, and the
// catalog's saves are tried again by catalog/persist.
export type RefusedWriteKind = "settings" | "reminders" | "picture";

const USER_WRITES: Readonly<Record<string, RefusedWriteKind>> = {
  save_preferences: "settings",
  wallpaper_store_image_data_url: "settings",
  wallpaper_store_cropped_image_data_url: "settings",
  wallpaper_delete_gallery_item: "settings",
  notifications_mark_attended: "reminders",
  notifications_mark_many_attended: "reminders",
  notifications_delete_event: "reminders",
  notifications_delete_many: "reminders",
  notifications_delete_all: "reminders",
  catalog_store_image_data_url: "picture",
};

export interface RefusedWrite {
  kind: RefusedWriteKind;
  // The back end's words, cut to a line.
  reason: string;
}

const REASON_LIMIT = 300;
const refused = new Map<RefusedWriteKind, string>();

const changeListeners: (() => void)[] = [];

// Runs `listener` whenever a write starts or ends, or a refusal is noted or cleared.
export function onWritesChanged(listener: () => void): void {
  changeListeners.push(listener);
}

export function noteWritesChanged(): void {
  for (const listener of changeListeners) listener();
}

// Counts `work` as a write until it settles; answers it unchanged. With the command
// it runs, a refusal of a user's write is kept (see above).
export function trackWrite<T>(work: Promise<T>, command?: string): Promise<T> {
  inFlight.add(work);
  const kind = command === undefined ? undefined : USER_WRITES[command];
  const done = () => {
    inFlight.delete(work);
    noteWritesChanged();
  };
  work.then(
    () => {
      if (kind) refused.delete(kind);
      done();
    },
    (error: unknown) => {
      if (kind) refused.set(kind, errorMessageOf(error).split("\n")[0]!.slice(0, REASON_LIMIT));
      done();
    },
  );
  noteWritesChanged();
  return work;
}

export function writesInFlight(): number {
  return inFlight.size;
}

export function refusedWrites(): RefusedWrite[] {
  return [...refused].map(([kind, reason]) => ({ kind, reason }));
}

// The user chose to close without them.
export function forgetRefusedWrites(): void {
  refused.clear();
  noteWritesChanged();
}

// Settles once every write started so far, and every write those started while
// they ran, has settled.
export async function writesSettled(): Promise<void> {
  while (inFlight.size > 0) await Promise.allSettled([...inFlight]);
}
