// Benchmark: one command round trip from the page and back, in the real
// window (page -> message handler -> command thread -> dispatcher -> main
// thread -> page), against a baseline measured in the same run: a fetch of a
// small embedded file, which also leaves the page for the UI process and
// comes back. Run with `node bench/command_round_trip.mjs` after a build.

import { startApp } from '../tests/e2e/lib/harness.mjs';

const calls = Number(process.env.ROUND_TRIPS ?? 2000);

const measure = `
  const [kind, count] = arguments;
  const done = arguments[arguments.length - 1];
  const once = kind === 'command'
    ? () => window.__brivanta__.invoke('bench_no_such_command').catch(() => {})
    : kind === 'facility'
      ? () => window.__brivanta__.invoke('plugin:notification|is_permission_granted')
      : () => fetch('/bench-baseline').then((r) => r.arrayBuffer());
  // The page's clock is coarse (1 ms), so time batches of 50 calls.
  (async () => {
    for (let i = 0; i < 50; i += 1) await once();
    const batch = 50;
    const perCall = [];
    const begin = performance.now();
    for (let b = 0; b < count / batch; b += 1) {
      const start = performance.now();
      for (let i = 0; i < batch; i += 1) await once();
      perCall.push((performance.now() - start) / batch);
    }
    const total = performance.now() - begin;
    perCall.sort((a, b) => a - b);
    done({ mean: total / count, median: perCall[perCall.length >> 1], p95: perCall[Math.floor(perCall.length * 0.95)] });
  })();`;

const app = await startApp();
try {
  await app.session.setTimeouts({ script: 600000 });
  const results = {};
  for (const kind of ['baseline', 'command', 'facility']) results[kind] = await app.session.executeAsync(measure, kind, calls);
  const ms = (value) => `${value.toFixed(3)} ms`;
  for (const [kind, r] of Object.entries(results))
    console.log(`${kind.padEnd(9)} mean ${ms(r.mean)}  median batch ${ms(r.median)}  p95 batch ${ms(r.p95)}  (${calls} calls)`);
  console.log(`command / baseline (median): ${(results.command.median / results.baseline.median).toFixed(2)}`);
} finally {
  await app.stop();
}
