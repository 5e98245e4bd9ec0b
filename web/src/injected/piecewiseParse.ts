// A large answer parsed a piece at a time, so that the page's other tasks
// (frames, input) run between pieces that together take more than a few
// milliseconds. The value is the one JSON.parse of the whole text gives: the
// back end's plan names each piece's kind, key and byte range, and every
// piece lies whole in one of the parts the text arrives in.

type Json = unknown;
type Container = Record<string, Json> | Json[];

// One step of the plan: [kind, key, start, end]. Kinds 0-2 hold members of an
// object (0: of the value itself, 1: a new object under `key`, 2: more of the
// last one), 3-4 items of an array (3: a new array under `key`, 4: more).
export type PlanStep = [number, string, number, number];

// A member named "__proto__" is an own property, as JSON.parse makes it.
export function put(target: Record<string, Json>, key: string, value: Json): void {
  if (key === "__proto__")
    Object.defineProperty(target, key, { value, writable: true, enumerable: true, configurable: true });
  else target[key] = value;
}

export function putAll(target: Record<string, Json>, source: Record<string, Json>): void {
  if (Object.prototype.hasOwnProperty.call(source, "__proto__"))
    for (const key of Object.keys(source)) put(target, key, source[key]);
  else Object.assign(target, source);
}

export interface PieceClock {
  now(): number;
  // Lets the page's other tasks run; resolves soon after.
  yieldToPage(): Promise<void>;
}

// `parts`: the text's parts as they arrive, and `starts` where each starts.
export async function parseInPieces(
  parts: Promise<string>[],
  starts: number[],
  plan: string,
  clock: PieceClock,
): Promise<Record<string, Json>> {
  const value: Record<string, Json> = {};
  let container: Container | null = null;
  let at = 0;
  let text = await parts[0];
  let since = clock.now();
  for (const [kind, key, start, end] of JSON.parse(plan) as PlanStep[]) {
    while (at + 1 < starts.length && start >= starts[at + 1]) {
      at += 1;
      text = await parts[at];
      since = clock.now();
    }
    if (clock.now() - since > 8) {
      await clock.yieldToPage();
      since = clock.now();
    }
    const part = text.slice(start - starts[at], end - starts[at]);
    if (kind <= 2) {
      const members = JSON.parse("{" + part + "}") as Record<string, Json>;
      if (kind === 0) putAll(value, members);
      else {
        if (kind === 1) put(value, key, (container = {}));
        putAll(container as Record<string, Json>, members);
      }
    } else {
      if (kind === 3) put(value, key, (container = []));
      for (const item of JSON.parse("[" + part + "]") as Json[]) (container as Json[]).push(item);
    }
  }
  return value;
}
