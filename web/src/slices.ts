// Long work done in slices: a generator that yields between steps runs until a
// slice's time is up, then lets the page's other tasks (frames, input) run before
// it goes on, so that no single task holds the page for long.

export const SLICE_MS = 8;

// Resumes on a task of its own, without the delay of a zero-length timer.
export function yieldToPage(): Promise<void> {
  return new Promise((resume) => {
    if (typeof MessageChannel === "undefined") {
      setTimeout(resume, 0);
      return;
    }
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resume();
    };
    channel.port2.postMessage(null);
  });
}

// Runs the work at once to its end.
export function runWhole<T>(work: Generator<void, T>): T {
  for (;;) {
    const step = work.next();
    if (step.done) return step.value;
  }
}

// Runs the work in slices of about `sliceMs`.
export async function runInSlices<T>(work: Generator<void, T>, sliceMs = SLICE_MS): Promise<T> {
  let since = performance.now();
  for (;;) {
    const step = work.next();
    if (step.done) return step.value;
    if (performance.now() - since > sliceMs) {
      await yieldToPage();
      since = performance.now();
    }
  }
}
