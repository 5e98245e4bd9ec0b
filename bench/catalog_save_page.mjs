// Benchmark: one edit saved from the page in the real window, at 10,000 and
// 50,000 series and movies.
//
// The page path is what a user waits for: the catalog is stored, the page is
// reloaded so that it loads it the way it does at start, the counter of a
// series is opened from its card, and each run clicks its + or - button (the
// click handler changes the working copy, redraws and asks for the save) and
// waits until every save asked for has been answered and merged. The page's
// own hook, window.__brivantaSavesSettled, says so without hurrying a save the
// page keeps waiting for a moment.
//
// The direct line sends the whole snapshot through catalog_persist_snapshot
// from a script, as a second figure: the desktop host and the back end without the
// page's own work.
//
// Two baselines. The floor: one row of the series changed by a single UPDATE
// on raw sqlite3 (bench/floors/sqlite_update.cpp: a prepared statement, a
// transaction of its own, the catalog connection's settings) in the same
// catalog file, so of the same size, once the page's saves are measured: what
// any store of one edit costs. And, measured in the same page and run next to
// each save: JSON.stringify + JSON.parse of the same snapshot, the least any
// whole-snapshot interface costs (it grows with the catalog).
// Run with `node bench/catalog_save_page.mjs` after a build
// (SAVE_SIZES=10000 for one size).

import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { cpus } from 'node:os';
import path from 'node:path';

import { binary, startApp } from '../tests/e2e/lib/harness.mjs';
import { finishGoals, goal } from './goals.mjs';
import { cpuMs, processesOf } from './processes.mjs';

// Beside the program: <build>/src/platform/brivanta and <build>/bench/floor_sqlite_update.
const updateFloorBinary = path.resolve(path.dirname(binary), '../../bench/floor_sqlite_update');
const UPDATE_RUNS = 25;

const sizes = (process.env.SAVE_SIZES ?? '10000,50000').split(',').map(Number);

// Series and movies in nested playlists (one per twenty items), a full card
// each; the edited series "an-0" stands in "home", so that its card shows at once.
const GENERATOR = `
  const buildSnapshot = (items) => {
    const card = (fields) => ({
      name: '', genders: '', tags: '', lifecycleState: 'paused', currentCap: '', airingDays: '', eqToMonL: '',
      nextCap: '', maxCaps: '', lastView: '', prequels: '', sequels: '', uniqueRelation: '', imgUrl: '',
      platform: '0', source: '', durationMinutes: '', releaseYear: '', saga: '', chronologyNote: '',
      inLive: false, removed: false, finished: false, watching: false, pending: false, ...fields,
    });
    const nodesById = { home: { id: 'home', kind: 'playlist', title: 'home', imageSrc: '' } };
    const childrenByPlaylistId = { home: [] };
    const parentById = { home: null };
    const detailsById = {};
    const add = (id, kind, title, parent) => {
      nodesById[id] = { id, kind, title, imageSrc: 'https://img.example.test/' + id + '.jpg' };
      parentById[id] = parent;
      childrenByPlaylistId[parent].push(id);
      if (kind === 'playlist') childrenByPlaylistId[id] = [];
    };
    const playlists = ['home'];
    const playlistCount = Math.max(1, Math.floor(items / 20));
    for (let i = 0; i < playlistCount; i += 1) {
      add('pl-' + i, 'playlist', 'Playlist ' + i, playlists[(i * 7) % playlists.length]);
      playlists.push('pl-' + i);
    }
    for (let i = 0; i < items; i += 1) {
      const movie = i % 3 === 2;
      const id = (movie ? 'mv-' : 'an-') + i;
      const title = (movie ? 'Movie number ' : 'Series number ') + i;
      add(id, movie ? 'movie' : i % 3 === 1 ? 'ova' : 'anime', title, i === 0 ? 'home' : playlists[1 + (i % playlistCount)]);
      detailsById[id] = movie
        ? card({ name: title, tags: 'tag-a,tag-b', lifecycleState: '', durationMinutes: '118', releaseYear: String(1980 + (i % 40)),
            saga: 'Saga ' + (i % 50), chronologyNote: 'after season ' + (i % 4), imgUrl: 'https://img.example.test/' + id + '.jpg',
            source: 'https://stream.example.test/watch/' + id, platform: '3' })
        : card({ name: title, tags: 'tag-a,tag-b', genders: 'Action,Drama,Comedy', currentCap: String(i % 24), maxCaps: '24',
            lastView: String(i % 12), nextCap: String((i % 24) + 1), airingDays: 'mon,thu', prequels: 'an-' + Math.floor(i / 2),
            pending: true, imgUrl: 'https://img.example.test/' + id + '.jpg', source: 'https://stream.example.test/watch/' + id,
            platform: '3' });
    }
    // Room for the counter to step up and down.
    Object.assign(detailsById['an-0'], { currentCap: '20', lastView: '6' });
    return { nodesById, childrenByPlaylistId, parentById, currentPath: ['home'], detailsById, imageIndexByFingerprint: {} };
  };
  const floorOf = (snapshot) => {
    const start = performance.now();
    const text = JSON.stringify(snapshot);
    JSON.parse(text);
    return { ms: performance.now() - start, bytes: text.length };
  };
`;

// Each step is one script call, so that the CPU time the page's web process
// and the program spent on it can be read around it (/proc/PID/task/*/schedstat):
// on a busy machine CPU time varies far less than wall time. The page's thread
// and the program's threads together are the save's own work; the web process's
// other threads paint the click's redraw, alongside.
// The snapshot of the floor lives on the window between calls.
const SETUP = `
  const [items] = arguments;
  ${GENERATOR}
  window.__benchSnapshot = buildSnapshot(items);
  return true;`;

const FLOOR = `
  ${GENERATOR}
  return floorOf(window.__benchSnapshot);`;

// Stores the catalog whole (the first save), or saves one counter change straight
// through the desktop host.
const DIRECT_SAVE = `
  const [lastView] = arguments;
  const done = arguments[arguments.length - 1];
  const snapshot = window.__benchSnapshot;
  if (lastView !== null) snapshot.detailsById['an-0'].lastView = lastView;
  const start = performance.now();
  window.__brivanta__.invoke('catalog_persist_snapshot', { snapshot }).then(
    () => done({ ms: performance.now() - start }),
    (error) => done({ error: String(error) }));`;

// In the reloaded page: opens the counter of "an-0" from its card.
const OPEN_COUNTER = `
  const done = arguments[arguments.length - 1];
  document.querySelector('.card[data-item-id="an-0"]').click();
  const wait = (left) => document.querySelector('[data-counter-inc]') ? done(true)
    : left > 0 ? setTimeout(() => wait(left - 1), 20) : done(false);
  wait(250);`;

// One counter click, waited for until every save it asked for is answered and merged.
const CLICK = `
  const [selector] = arguments;
  const done = arguments[arguments.length - 1];
  const settled = window.__brivantaSavesSettled ?? window.__brivantaFlushWrites;
  const button = document.querySelector(selector);
  const start = performance.now();
  button.click();
  const handler = performance.now() - start;
  settled().then(() => done({
    ms: performance.now() - start,
    handler,
    value: document.querySelector('[data-counter-input]').value,
    hook: settled.name,
  }));`;

const STORED_VALUE = `
  const done = arguments[arguments.length - 1];
  window.__brivanta__.invoke('catalog_load_snapshot', {}).then(
    (stored) => done(stored.detailsById['an-0'].lastView), (error) => done('(load failed: ' + String(error) + ')'));`;

function stats(samples) {
  const sorted = [...samples].sort((a, b) => a - b);
  return { median: sorted[sorted.length >> 1], low: sorted[0], high: sorted[sorted.length - 1], runs: sorted.length };
}

// Runs `step` and answers with its own figures and the CPU time both processes spent.
async function timed(session, processes, step) {
  const page = cpuMs(processes.web, true);
  const web = cpuMs(processes.web);
  const program = cpuMs(processes.program);
  const result = await step();
  if (result?.error) throw new Error(result.error);
  return {
    ...result,
    pageCpu: cpuMs(processes.web, true) - page,
    webCpu: cpuMs(processes.web) - web,
    programCpu: cpuMs(processes.program) - program,
  };
}

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Saves and baselines, one after the other: `save(run)` answers with its wall time.
async function measureSaves(session, processes, runs, save) {
  const rows = [];
  for (let run = 0; run < runs; run += 1) {
    await pause(100);
    const edit = await timed(session, processes, () => save(run));
    await pause(100);
    const floor = await timed(session, processes, () => session.execute(FLOOR));
    rows.push({ edit, floor });
  }
  const column = (pick) => stats(rows.map(pick));
  return {
    rows,
    edit: column((r) => r.edit.ms),
    floor: column((r) => r.floor.ms),
    ratio: column((r) => r.edit.ms / r.floor.ms),
    pageCpu: column((r) => r.edit.pageCpu),
    webCpu: column((r) => r.edit.webCpu),
    programCpu: column((r) => r.edit.programCpu),
    cpuRatio: column((r) => (r.edit.pageCpu + r.edit.programCpu) / r.floor.pageCpu),
    floorCpu: column((r) => r.floor.pageCpu),
    bytes: rows[0].floor.bytes,
  };
}

const ms = (s, digits = 1) =>
  `${s.median.toFixed(digits)} ms (${s.low.toFixed(digits)}-${s.high.toFixed(digits)}, ${s.runs} runs)`;
const times = (s) => `${s.median.toFixed(2)}x (${s.low.toFixed(2)}-${s.high.toFixed(2)})`;

function report(title, m, limit, floor) {
  console.log(`${title}: ${ms(m.edit)}`);
  console.log(`    floor, a one-row UPDATE on raw sqlite3 in the same file (${(floor.bytes / 1e6).toFixed(1)} MB): ${ms(floor.ms, 3)}; ratio of the medians ${(m.edit.median / floor.ms.median).toFixed(0)}x`);
  console.log(`    baseline, JSON.stringify + JSON.parse of the same snapshot in the same page: ${ms(m.floor)}`);
  console.log(`    ratio of the medians ${(m.edit.median / m.floor.median).toFixed(2)}x; median of each run's ratio to the baseline after it ${times(m.ratio)}${limit ? goal(m.edit.median / m.floor.median, limit) : ''}`);
  console.log(`    CPU time: the page's thread ${ms(m.pageCpu)} (all of the web process, painting too: ${ms(m.webCpu)}), the program ${ms(m.programCpu)}`);
  console.log(`        the baseline's, on the page's thread: ${ms(m.floorCpu)}; the page's thread and the program to it: ${times(m.cpuRatio)}`);
}

for (const items of sizes) {
  const runs = Number(process.env.SAVE_RUNS ?? (items >= 50000 ? 5 : 9));
  // A fresh program per size: the page loads exactly the catalog of that size.
  const app = await startApp();
  try {
    const { session } = app;
    await session.setTimeouts({ script: 900000 });
    await session.waitFor("return document.readyState === 'complete' && !document.getElementById('boot-screen');");
    let processes = processesOf(app, binary);
    await session.execute(SETUP, items);
    const first = await session.executeAsync(DIRECT_SAVE, null);
    if (first.error) throw new Error(first.error);
    const direct = await measureSaves(session, processes, runs, (run) =>
      session.executeAsync(DIRECT_SAVE, String(run % 2 ? 5 : 7)),
    );
    // The stored catalog ends as the generator made it, for the page to load.
    const reset = await session.executeAsync(DIRECT_SAVE, '6');
    if (reset.error) throw new Error(reset.error);

    await session.execute('location.reload();');
    await session.waitFor(
      "return document.readyState === 'complete' && !document.getElementById('boot-screen') && !!document.querySelector('.card[data-item-id=\"an-0\"]');",
      { timeoutMs: 300000 },
    );
    processes = processesOf(app, binary);
    await session.execute(SETUP, items);
    if (!(await session.executeAsync(OPEN_COUNTER))) throw new Error('the counter did not open');
    const values = [];
    const handlers = [];
    let hook = '';
    const page = await measureSaves(session, processes, runs, async (run) => {
      const click = await session.executeAsync(CLICK, run % 2 ? '[data-counter-dec]' : '[data-counter-inc]');
      values.push(click.value);
      handlers.push(click.handler);
      hook = click.hook;
      return click;
    });
    const stored = await session.executeAsync(STORED_VALUE);
    // The program is idle now; the floor changes the same series' row.
    const updates = JSON.parse(
      execFileSync(updateFloorBinary, [path.join(app.appdata, 'brivanta', 'catalog.sqlite3'), 'an-0', String(UPDATE_RUNS)], { encoding: 'utf8' }),
    );
    const floor = { ms: stats(updates.ms), bytes: updates.bytes };
    const load = readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');

    console.log(`== ${items} items (snapshot ${(direct.bytes / 1e6).toFixed(1)} MB of JSON); load average ${load} on ${cpus().length} CPUs`);
    console.log(`first save of the whole catalog, page to answered: ${first.ms.toFixed(1)} ms`);
    report('one edit saved through the page (counter click to saved and merged)', page, 3, floor);
    console.log(`    of it the click's handler (working copy, redraw, save asked for): ${ms(stats(handlers))}`);
    console.log(`    counter after each click: ${values.join(' ')}; stored: ${stored}; waited with ${hook}`);
    report('one edit saved by a direct catalog_persist_snapshot call', direct, 0, floor);
  } finally {
    await app.stop();
  }
}

finishGoals();
