// The writes the page has started and the back end has not answered yet: every
// command that stores something, and page work that ends in such a command (a
// picked picture being read and stored). The window's close waits until none is
// left, so that nothing the user did before the close is dropped.

const inFlight = new Set<Promise<unknown>>();

// The commands that change stored state. Reads that also write (the reminder list
// runs the day's catch-up) count as writes.
const WRITE_COMMANDS: ReadonlySet<string> = new Set([
  "catalog_persist_snapshot",
  "catalog_store_image_data_url",
  "notifications_bootstrap_session",
  "notifications_load_today",
  "notifications_mark_attended",
  "notifications_mark_many_attended",
  "notifications_delete_event",
  "notifications_delete_many",
  "notifications_delete_all",
  "notifications_record_delivery",
  "save_preferences",
  "wallpaper_store_image_data_url",
  "wallpaper_store_cropped_image_data_url",
  "wallpaper_delete_gallery_item",
]);

export function isWriteCommand(command: string): boolean {
  return WRITE_COMMANDS.has(command);
}

// Counts `work` as a write until it settles; answers it unchanged.
export function trackWrite<T>(work: Promise<T>): Promise<T> {
  inFlight.add(work);
  const done = () => inFlight.delete(work);
  work.then(done, done);
  return work;
}

export function writesInFlight(): number {
  return inFlight.size;
}

// Settles once every write started so far, and every write those started while
// they ran, has settled.
export async function writesSettled(): Promise<void> {
  while (inFlight.size > 0) await Promise.allSettled([...inFlight]);
}
