import { describe, expect, it } from "vitest";
import { runInSlices, runWhole } from "../src/slices";

function* steps(log: string[], count: number): Generator<void, number> {
  for (let i = 0; i < count; i += 1) {
    log.push(`step ${i}`);
    yield;
  }
  return count;
}

describe("work in slices", () => {
  it("gives the page back between slices and ends with the work's value", async () => {
    const log: string[] = [];
    const done = runInSlices(steps(log, 3), 0);
    // Only the first slice runs in the calling task.
    expect(log).toEqual(["step 0"]);
    await expect(done).resolves.toBe(3);
    expect(log).toEqual(["step 0", "step 1", "step 2"]);
    expect(runWhole(steps([], 4))).toBe(4);
  });
});
