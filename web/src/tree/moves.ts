// Fresh node ids for the nodes the editors create; the moves and the placing of
// new nodes are the working copy's own operations (catalog/state.ts).

// A fresh node id: the browser's random UUID, or a time-and-random form without one.
export function newNodeId(
  prefix: string,
  cryptoSource: { randomUUID?: () => string } | undefined = globalThis.crypto,
): string {
  if (typeof cryptoSource?.randomUUID === "function") return cryptoSource.randomUUID();
  return `${prefix}-${Date.now()}-${Math.random().toString(16).slice(2)}`;
}
