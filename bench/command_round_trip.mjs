// Benchmark: one command round trip from the page and back, in the real
// window (page -> message handler -> command queue -> dispatcher -> main
// thread -> page), against two baselines measured in the same run:
// - the floor: a bare WebKitGTK window (bench/floors/webkit_echo.c) whose
//   reply-capable script message handler answers with the message itself on
//   the UI process's main thread, sent a message of the same shape as a
//   command's; what any page-to-native call costs, with nothing of ours;
// - a fetch of a small embedded file through the program's own scheme, which
//   also leaves the page for the UI process and comes back.
// The program and the bare window run side by side, each on its own display,
// and take turns round by round (BENCH_RUNS rounds, 3 by default), so that
// the load of the machine falls on both alike. Beside the wall time, the CPU
// time per call of the web process and the program (every thread of both),
// which a busy machine stretches far less.
// The goals: a command costs at most goals.wall times the bare echo in wall
// time (the median over the rounds of each round's ratio of median batches)
// and at most goals.cpu times its CPU time per call; the bench exits non-zero
// above either. What a command adds to the echo (the checks, the hop to its
// queue and back, the answer's envelope) once cost about 1.6 times the echo's
// wall time on a quiet machine; an extra trip to the page before each answer
// made it 2.9 times, and about twice the echo's CPU time on a busy one.
// Run with `node bench/command_round_trip.mjs` after a build.

import { readFileSync } from 'node:fs';
import { cpus } from 'node:os';
import path from 'node:path';

import { binary, startApp } from '../tests/e2e/lib/harness.mjs';
import { cpuMs, processesOf } from './processes.mjs';

const calls = Number(process.env.ROUND_TRIPS ?? 2000);
const rounds = Number(process.env.BENCH_RUNS ?? 3);
const goals = { wall: 2.0, cpu: 1.6 };
// Beside the program: <build>/src/platform/brivanta and <build>/bench/floor_webkit_echo.
const echoBinary = path.resolve(path.dirname(binary), '../../bench/floor_webkit_echo');

const measure = `
  const [kind, count] = arguments;
  const done = arguments[arguments.length - 1];
  // The echo is sent what a command's message holds: its name, its arguments
  // as text, a token of the same length.
  const echoed = { name: 'bench_no_such_command', args: '{}', token: 'x'.repeat(43), answerBase: '' };
  const once = kind === 'command'
    ? () => window.__brivanta__.invoke('bench_no_such_command').catch(() => {})
    : kind === 'facility'
      ? () => window.__brivanta__.invoke('plugin:notification|is_permission_granted')
      : kind === 'echo'
        ? () => window.webkit.messageHandlers.echo.postMessage(echoed)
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

const sorted = (list) => [...list].sort((a, b) => a - b);
const median = (list) => sorted(list)[list.length >> 1];
const spread = (list, digits = 3) =>
  `${median(list).toFixed(digits)} (${Math.min(...list).toFixed(digits)}-${Math.max(...list).toFixed(digits)})`;

const app = await startApp();
let bare = null;
try {
  bare = await startApp({ browser: { binary: echoBinary, args: ['--automation'] } });
  for (const session of [app.session, bare.session]) await session.setTimeouts({ script: 600000 });
  const sides = [
    { window: app, processes: processesOf(app, binary) },
    { window: bare, processes: processesOf(bare, echoBinary) },
  ];
  // The calls' wall times from the page, and the CPU time per call (the 50 calls
  // ahead of the timed ones included).
  const timed = async ({ window, processes }, kind) => {
    const cpu = () => cpuMs(processes.web) + cpuMs(processes.program);
    const before = cpu();
    const result = await window.session.executeAsync(measure, kind, calls);
    return { ...result, cpu: (cpu() - before) / (calls + 50) };
  };
  const runs = { echo: [], baseline: [], command: [], facility: [] };
  for (let round = 0; round < rounds; round += 1) {
    runs.echo.push(await timed(sides[1], 'echo'));
    for (const kind of ['baseline', 'command', 'facility']) runs[kind].push(await timed(sides[0], kind));
  }
  const load = readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
  console.log(`${calls} calls per round, ${rounds} rounds; medians over the rounds with (min-max); load average ${load} on ${cpus().length} CPUs`);
  const names = {
    echo: 'floor, bare WebKitGTK echo handler',
    baseline: 'fetch through our own scheme',
    command: 'command',
    facility: 'facility call',
  };
  const ms = (list, pick) => `${spread(list.map(pick))} ms`;
  for (const [kind, list] of Object.entries(runs))
    console.log(`${names[kind]}: mean ${ms(list, (r) => r.mean)}, median batch ${ms(list, (r) => r.median)}, p95 batch ${ms(list, (r) => r.p95)}; CPU per call ${ms(list, (r) => r.cpu)}`);
  const ratios = (over, pick) => runs.command.map((r, i) => pick(r) / pick(over[i]));
  const ratio = (over, pick) => spread(ratios(over, pick), 2);
  for (const [over, name] of [[runs.echo, names.echo], [runs.baseline, names.baseline]])
    console.log(`command / ${name}: median batch ${ratio(over, (r) => r.median)}x, CPU per call ${ratio(over, (r) => r.cpu)}x`);
  for (const [goal, pick, what] of [
    [goals.wall, (r) => r.median, 'median batch'],
    [goals.cpu, (r) => r.cpu, 'CPU per call'],
  ]) {
    const measured = median(ratios(runs.echo, pick));
    const met = measured <= goal;
    console.log(`goal: command / ${names.echo}, ${what}, at most ${goal.toFixed(2)}x; measured ${measured.toFixed(2)}x: ${met ? 'met' : 'MISSED'}`);
    if (!met) process.exitCode = 1;
  }
} finally {
  await bare?.stop();
  await app.stop();
}
