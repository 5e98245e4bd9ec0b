// Start-up milestones as user-timing marks ("startup:<name>"), set once per page, so
// that a profiler or a benchmark can see where the time of a start goes.
export function markStartup(name: string): void {
  if (typeof performance !== "undefined" && typeof performance.mark === "function") performance.mark(`startup:${name}`);
}
