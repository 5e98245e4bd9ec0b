// The writes the page has started and the back end has not answered yet: every
// command that stores something, and page work that ends in such a command (a
// picked picture being read and stored). The window's close waits until none is
// left, so that nothing the user did before the close is dropped.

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
