// Benchmark: a 10,000-card playlist in the real window, against a bare WebKitGTK page
// measured in the same run.
//
// The baseline ("bare page") is WebKit's own MiniBrowser, driven by the same
// WebKitWebDriver on its own Xvfb display of the same size, loading the same built
// page files (web/dist) from a plain HTTP server on 127.0.0.1: no back end, no
// catalog (the page's start-up stops where it finds no desktop host).
//
// Each run starts both afresh and prints, with medians and min-max over the runs:
// - opening: navigation start to the first frame painted with the playlist's cards
//   (the page reloaded, the playlist clicked as soon as its tile is drawn), against
//   the bare page's navigation start to loaded and painted (load event end or first
//   contentful paint, whichever comes later) on a reload as well, so that both start
//   with a warm web process and warm caches (its first load in a fresh browser is
//   printed beside it); with the page's start-up marks as phase times; then a click
//   on the playlist from home to its first painted cards. The reload timed is the
//   second after seeding: the first also collects what the seeding document left,
//   and is printed apart;
// - the web process's memory (RSS, PSS and anonymous memory of every WebKitWebProcess
//   of the display; PSS shares the pages of the libraries among every process that maps
//   them, other programs' web processes too, so on a busy machine it moves with them,
//   while the anonymous memory, the process's own heaps, does not)
//   against the bare page's, both taken the same way: in a freshly started process
//   with a page of the same inner size, three seconds after the page was ready (the
//   bare page loaded; ours: the program started on the seeded catalog, the playlist
//   opened as soon as its tile was drawn, and its cards painted). The process that
//   seeded the catalog and timed the reloads would also count what its earlier
//   documents left for the collector; its anonymous memory is given too, three
//   seconds after the timed reload and after search, scrolling and filters, against
//   the bare page's three seconds after its own reload;
// - blocked stretches: the longest gap between animation frames, and WebKit's long
//   tasks where it reports them, from the reload until three seconds after the cards;
// - search keystrokes (typing and erasing): the input handler's script time, and the
//   time to the next painted frame, against the floor, the same change of a focused
//   field in a bare page that holds that field alone (MiniBrowser, same window size);
//   and against this page's own field change with no search and no redraw (the
//   renderer the tests use, shared memory without compositing, sends the whole
//   window again after any change of a focused field, whatever the page draws);
// - scrolling (a wheel step per frame, then jumps) as intervals between frames,
//   against the idle interval of the same window, the interval of frames that each
//   repaint one small thing (what a small change costs to draw) and that of frames
//   that each repaint the whole window (what a scroll step of the panel costs in that
//   renderer); filters and sort orders applied, to the next painted frame.
//
// Run with `node bench/catalog_page.mjs` after a build (BENCH_RUNS=n for more runs;
// BENCH_OPEN_ONLY=1 times the opening alone; BRIVANTA_BINARY picks another build).

import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { createServer } from 'node:http';
import path from 'node:path';

import { repoRoot, startApp } from '../tests/e2e/lib/harness.mjs';
import { finishGoals, goal } from './goals.mjs';
import { seedCatalog } from '../tests/e2e/catalog/seed.mjs';
import {
  BARE_FIELD_PAGE,
  BARE_FIELD_SCRIPT,
  BARE_SCRIPT,
  COLD_OPEN_SCRIPT,
  FILTER_SCRIPT,
  FRESH_OPEN_SCRIPT,
  SCROLL_SCRIPT,
  SEARCH_SCRIPT,
  WARM_OPEN_SCRIPT,
} from './catalog_page_timing.mjs';

const CARDS = 10000;
const SEARCH_TEXT = 'naruto bleach 1';
const RUNS = Number(process.env.BENCH_RUNS ?? 3);
const OPEN_ONLY = process.env.BENCH_OPEN_ONLY === '1';
const MINIBROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
const DIST = path.join(repoRoot, 'web/dist');
const ENV = { WEBKIT_DISABLE_DMABUF_RENDERER: '1' };

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.woff': 'font/woff',
  '.woff2': 'font/woff2',
  '.json': 'application/json',
};

function serveDist() {
  const server = createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    if (name === '/bench-field.html') {
      response.writeHead(200, { 'content-type': TYPES['.html'] }).end(BARE_FIELD_PAGE);
      return;
    }
    const file = path.join(DIST, name === '/' ? 'index.html' : name);
    if (!file.startsWith(DIST + path.sep) || !existsSync(file)) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'content-type': TYPES[path.extname(file)] ?? 'application/octet-stream' });
    response.end(readFileSync(file));
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// RSS, PSS and anonymous memory (MiB) of the web processes that draw on an X display.
function webProcessMemory(display) {
  let rss = 0;
  let pss = 0;
  let anonymous = 0;
  let processes = 0;
  for (const pid of readdirSync('/proc')) {
    if (!/^\d+$/.test(pid)) continue;
    try {
      if (!readFileSync(`/proc/${pid}/comm`, 'utf8').startsWith('WebKitWebProces')) continue;
      if (!readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').includes(`DISPLAY=${display}`)) continue;
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      const kib = (field) => Number(new RegExp(`^${field}:\\s+(\\d+) kB`, 'm').exec(rollup)?.[1] ?? 0);
      rss += kib('Rss');
      pss += kib('Pss');
      anonymous += kib('Anonymous');
      processes += 1;
    } catch {
      // the process ended meanwhile
    }
  }
  return { rssMiB: rss / 1024, pssMiB: pss / 1024, anonymousMiB: anonymous / 1024, processes };
}

function check(result) {
  if (result?.error) throw new Error(result.error);
  return result;
}

// Our window's page size, which the bare page is given too.
const PAGE_SIZE = { width: 1100, height: 700 };

// Sizes the browser's window so that its page has PAGE_SIZE (the window also holds
// the browser's own bar).
async function fitPage(session) {
  const inner = await session.execute('return [innerWidth, innerHeight];');
  const rect = await session.windowRect();
  await session.setWindowRect({
    width: rect.width + PAGE_SIZE.width - inner[0],
    height: rect.height + PAGE_SIZE.height - inner[1],
  });
  return session.execute('return [innerWidth, innerHeight];');
}

// The document's figures once it has loaded, in the document that follows a reload
// when `reload` is set.
async function bareFigures(session, reload) {
  if (reload) await session.execute('window.__benchOldDocument = true; location.reload();');
  for (;;) {
    const result = await session.executeAsync(BARE_SCRIPT).catch(() => ({ retry: true }));
    if (!result.retry) return check(result);
    await new Promise((resolve) => setTimeout(resolve, 5));
  }
}

// The bare page is loaded once (its memory is taken three seconds later), then
// reloaded as the application's page is: the reload, with the web process and its
// caches warm, is the baseline of the time ratio, and its memory is taken three
// seconds later too. Last, the floor of a keystroke: a field's change in a page
// that holds that field alone.
async function measureBare(url) {
  const browser = await startApp({ browser: { binary: MINIBROWSER, args: ['--automation'] }, env: ENV });
  try {
    await browser.session.navigate('about:blank');
    const pageSize = await fitPage(browser.session);
    await browser.session.navigate(url);
    const first = await bareFigures(browser.session, false);
    await new Promise((resolve) => setTimeout(resolve, 3000));
    const memory = webProcessMemory(browser.display);
    const load = await bareFigures(browser.session, true);
    await new Promise((resolve) => setTimeout(resolve, 3000));
    const memoryAfterReload = webProcessMemory(browser.display);
    const agent = await browser.session.execute('return navigator.userAgent;');
    await browser.session.navigate(new URL('/bench-field.html', url).href);
    const field = check(await browser.session.executeAsync(BARE_FIELD_SCRIPT, SEARCH_TEXT));
    return { ...load, firstReadyMs: first.readyMs, memory, memoryAfterReload, agent, pageSize, field };
  } finally {
    await browser.stop();
  }
}

async function coldOpen(session) {
  await session.execute('window.__benchOldDocument = true; location.reload();');
  for (;;) {
    const result = await session.executeAsync(COLD_OPEN_SCRIPT, 'pl-big').catch(() => ({ retry: true }));
    if (result.late) return null;
    if (!result.retry) return check(result);
    await new Promise((resolve) => setTimeout(resolve, 5));
  }
}

// The program started afresh on the seeded folders: the playlist opened as soon as
// its tile is drawn, then the web process's memory three seconds after its cards.
async function measureFreshOpen(appdata, home) {
  const app = await startApp({ env: ENV, appdata, home });
  try {
    await app.session.setTimeouts({ script: 180000 });
    check(await app.session.executeAsync(FRESH_OPEN_SCRIPT, 'pl-big'));
    const pageSize = await app.session.execute('return [innerWidth, innerHeight];');
    return { ...webProcessMemory(app.display), pageSize };
  } finally {
    await app.stop();
  }
}

async function measureApp() {
  const app = await startApp({ env: ENV });
  let stopped = false;
  try {
    // A loaded machine needs longer than the usual script wait for the slowest steps.
    await app.session.setTimeouts({ script: 180000 });
    const seeded = await seedCatalog(app.session, CARDS);
    if (!seeded.ok) throw new Error(`cannot seed the catalog: ${seeded.error}`);
    // The first reload after seeding also collects what the seeding document left
    // (a 5 MB WebDriver argument and its copies), which no real start has: it is
    // printed apart, and the opening is timed on the reload after it.
    const timedOpen = async () => {
      for (let attempt = 0; attempt < 3; attempt += 1) {
        const open = await coldOpen(app.session);
        if (open) return open;
      }
      throw new Error('the timing script never came in before the playlist was drawn');
    };
    const afterSeeding = await timedOpen();
    const open = await timedOpen();
    const memoryAfterReload = webProcessMemory(app.display);
    if (OPEN_ONLY) return { open, afterSeeding };
    const warm = check(await app.session.executeAsync(WARM_OPEN_SCRIPT, 'pl-big', 3));
    const search = check(await app.session.executeAsync(SEARCH_SCRIPT, SEARCH_TEXT));
    const scroll = check(await app.session.executeAsync(SCROLL_SCRIPT, 120));
    const filters = check(await app.session.executeAsync(FILTER_SCRIPT));
    const memoryAfter = webProcessMemory(app.display);
    await app.stop({ keepFolders: true });
    stopped = true;
    const memory = await measureFreshOpen(app.appdata, app.home);
    return { open, afterSeeding, memory, memoryAfterReload, warm, search, scroll, filters, memoryAfter };
  } finally {
    if (!stopped) await app.stop();
  }
}

const sorted = (list) => [...list].sort((a, b) => a - b);
const quantile = (list, q) => {
  const s = sorted(list);
  return s[Math.min(s.length - 1, Math.floor(q * s.length))];
};
const fmt = (value, digits = 1) => (value === null || value === undefined ? '-' : value.toFixed(digits));
// Median with min-max of one figure over the runs.
const spread = (list, digits = 1) =>
  `${fmt(quantile(list, 0.5), digits)} (${fmt(Math.min(...list), digits)}-${fmt(Math.max(...list), digits)})`;

const server = await serveDist();
const url = `http://127.0.0.1:${server.address().port}/`;
const bare = [];
const app = [];
try {
  if (!existsSync(path.join(DIST, 'index.html'))) throw new Error('web/dist is not built (npm run build in web/)');
  for (let run = 0; run < RUNS; run += 1) {
    bare.push(await measureBare(url));
    app.push(await measureApp());
  }
} finally {
  server.close();
}

const load = (cpus) => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ') + ` on ${cpus} CPUs`;
console.log(`${CARDS} cards, ${RUNS} runs, medians with (min-max); load average ${load((await import('node:os')).cpus().length)}`);
console.log(`baseline "bare page": MiniBrowser, ${bare[0].agent}, loading web/dist over HTTP from 127.0.0.1, no back end`);

const ratios = app.map((run, i) => run.open.firstCardsMs / bare[i].readyMs);
console.log(`bare page reloaded, loaded and painted: ${spread(bare.map((b) => b.readyMs))} ms (load event end ${spread(bare.map((b) => b.loadEventEndMs))}, first contentful paint ${spread(bare.filter((b) => b.fcpMs !== null).map((b) => b.fcpMs))}); its first load in a fresh browser: ${spread(bare.map((b) => b.firstReadyMs))} ms`);
console.log(`open the playlist from a reload, to its first painted cards: ${spread(app.map((a) => a.open.firstCardsMs))} ms (home drawn at ${spread(app.map((a) => a.open.tileMs))}, load event end ${spread(app.map((a) => a.open.loadEventEndMs))}); ratio to the bare page's reload ${spread(ratios, 2)}x${goal(quantile(ratios, 0.5), 1.3)}`);
console.log(`  the first reload after seeding (collects the seeding document's leftovers), to the first painted cards: ${spread(app.map((a) => a.afterSeeding.firstCardsMs))} ms; longest gap between frames ${spread(app.map((a) => a.afterSeeding.block.maxGapMs))} ms`);
const markNames = [...new Set(app.flatMap((a) => Object.keys(a.open.marks ?? {})))];
const phase = (pick) => spread(app.map(pick).filter((v) => v !== null && v !== undefined));
console.log(`  start-up marks, ms from navigation start: ${markNames.map((name) => `${name} ${phase((a) => a.open.marks?.[name])}`).join(', ')}; tile clicked ${phase((a) => a.open.tileMs)}, cards in the page ${phase((a) => a.open.cardsMs)}, painted ${phase((a) => a.open.firstCardsMs)}`);
if (OPEN_ONLY) {
  finishGoals();
  process.exit();
}
const warm = app.flatMap((a) => a.warm.opens);
console.log(`open the playlist from home, click to first painted cards: ${spread(warm)} ms (${warm.length} opens)`);

// Anonymous memory, the process's own heaps, against the bare page's: on a fresh
// start, after a reload (each 3 s after its page was ready), and after use, where
// the bare page's latest figure (after its reload) is the floor.
const anonymousRatio = (pick, pickBare) =>
  `anonymous to the bare page's ${spread(app.map((run, i) => pick(run).anonymousMiB / pickBare(bare[i]).anonymousMiB), 2)}x`;
const rssRatio = app.map((run, i) => run.memory.rssMiB / bare[i].memory.rssMiB);
const pssRatio = app.map((run, i) => run.memory.pssMiB / bare[i].memory.pssMiB);
const figures = (list) =>
  `RSS ${spread(list.map((m) => m.rssMiB))} MiB, PSS ${spread(list.map((m) => m.pssMiB))} MiB, anonymous ${spread(list.map((m) => m.anonymousMiB))} MiB`;
console.log(`web process memory, bare page (page ${bare[0].pageSize.join(' x ')}): ${figures(bare.map((b) => b.memory))} (${bare[0].memory.processes} process)`);
console.log(`web process memory, bare page 3 s after its reload: ${figures(bare.map((b) => b.memoryAfterReload))}`);
console.log(`web process memory, playlist open in a fresh start (page ${app[0].memory.pageSize.join(' x ')}): ${figures(app.map((a) => a.memory))}; ratio RSS ${spread(rssRatio, 2)}x, PSS ${spread(pssRatio, 2)}x${goal(quantile(pssRatio, 0.5), 1.3)}, ${anonymousRatio((a) => a.memory, (b) => b.memory)} (fresh)`);
console.log(`web process memory, 3 s after the cards of the timed reload (the seeding document's leftovers included): ${figures(app.map((a) => a.memoryAfterReload))}; ${anonymousRatio((a) => a.memoryAfterReload, (b) => b.memoryAfterReload)} (after its reload)`);
console.log(`web process memory after search, scrolling and filters: ${figures(app.map((a) => a.memoryAfter))}; ${anonymousRatio((a) => a.memoryAfter, (b) => b.memoryAfterReload)} (after its reload)`);

const blocks = [...app.map((a) => a.open.block), ...app.map((a) => a.warm.block)];
const longTasks = blocks.map((b) => b.longTaskMs).filter((v) => v !== null);
console.log(`longest gap between frames, reload to 3 s after the cards: ${spread(app.map((a) => a.open.block.maxGapMs))} ms; opens from home: ${spread(app.map((a) => a.warm.block.maxGapMs))} ms; gaps over 100 ms: ${blocks.reduce((n, b) => n + b.gapsOver100, 0)}${goal(blocks.reduce((n, b) => n + b.gapsOver100, 0), 0, { unit: 'gaps' })}; long tasks reported by WebKit: ${longTasks.length ? `longest ${Math.max(...longTasks).toFixed(1)} ms` : 'not supported'}`);

const keys = app.flatMap((a) => a.search.keys);
const perRun = (pick, q) => app.map((a) => quantile(a.search.keys.map(pick), q));
console.log(`search keystroke, script time: median ${fmt(quantile(keys.map((k) => k.scriptMs), 0.5), 2)} ms, p90 ${fmt(quantile(keys.map((k) => k.scriptMs), 0.9), 2)} ms (per run p90 ${spread(perRun((k) => k.scriptMs, 0.9), 2)})${goal(quantile(keys.map((k) => k.scriptMs), 0.9), 16, { unit: 'ms at p90', strict: true })}`);
console.log(`search keystroke, with style and layout: median ${fmt(quantile(keys.map((k) => k.syncMs), 0.5), 2)} ms, p90 ${fmt(quantile(keys.map((k) => k.syncMs), 0.9), 2)} ms`);
console.log(`search keystroke, to the next painted frame: median ${fmt(quantile(keys.map((k) => k.paintedMs), 0.5), 2)} ms, p90 ${fmt(quantile(keys.map((k) => k.paintedMs), 0.9), 2)} ms, max ${fmt(Math.max(...keys.map((k) => k.paintedMs)), 2)} ms (per run p90 ${spread(perRun((k) => k.paintedMs, 0.9), 2)})${goal(quantile(keys.map((k) => k.paintedMs), 0.9), 33, { unit: 'ms at p90', strict: true })} (${keys.length} keys)`);
const fieldFocused = app.flatMap((a) => a.search.fieldFocused);
const fieldUnfocused = app.flatMap((a) => a.search.fieldUnfocused);
const keyMedian = quantile(keys.map((k) => k.paintedMs), 0.5);
const keyP90 = quantile(keys.map((k) => k.paintedMs), 0.9);
const bareField = bare.flatMap((b) => b.field.fieldFocused);
const perBareRun = (q) => bare.map((b) => quantile(b.field.fieldFocused, q));
console.log(`search keystroke floor, a bare page's field change (MiniBrowser, an input alone in a page of the same size, focused, its value changed as the search field's is), to the next painted frame: median ${fmt(quantile(bareField, 0.5), 2)} ms, p90 ${fmt(quantile(bareField, 0.9), 2)} ms (per run median ${spread(perBareRun(0.5), 2)}); keystroke to floor, median ${fmt(keyMedian / quantile(bareField, 0.5), 2)}x, p90 ${fmt(keyP90 / quantile(bareField, 0.9), 2)}x`);
const keyFloor = quantile(fieldFocused, 0.5);
console.log(`  this page's own field change alone (no search, no redraw; the whole window sent again), to the next painted frame: median ${fmt(keyFloor, 2)} ms, p90 ${fmt(quantile(fieldFocused, 0.9), 2)} ms; the same change unfocused: median ${fmt(quantile(fieldUnfocused, 0.5), 2)} ms; keystroke to it, median ${fmt(keyMedian / keyFloor, 2)}x, p90 ${fmt(keyP90 / quantile(fieldFocused, 0.9), 2)}x`);
console.log('per key (first run):', app[0].search.keys.map((k) => `${JSON.stringify(k.key)} ${k.scriptMs}/${k.paintedMs} ms ${k.cards} cards`).join(', '));

const idle = app.flatMap((a) => a.scroll.idle);
const repaint = app.flatMap((a) => a.scroll.repaint);
const full = app.flatMap((a) => a.scroll.full);
const wheel = app.flatMap((a) => a.scroll.wheel);
const jump = app.flatMap((a) => a.scroll.jump);
const frames = (list) => `median ${fmt(quantile(list, 0.5))} ms, p90 ${fmt(quantile(list, 0.9))} ms, max ${fmt(Math.max(...list))} ms`;
console.log(`frame interval, idle window (floor): ${frames(idle)}`);
console.log(`frame interval, one small repaint per frame (floor of any change): ${frames(repaint)}`);
const toFloor = (list) =>
  `median ratio to the repaint floor ${fmt(quantile(list, 0.5) / quantile(repaint, 0.5), 2)}x, p90 ${fmt(quantile(list, 0.9) / quantile(repaint, 0.9), 2)}x`;
console.log(`frame interval, the whole window repainted per frame (floor of a scroll step): ${frames(full)}`);
const toFull = (list) =>
  `to the whole-window floor ${fmt(quantile(list, 0.5) / quantile(full, 0.5), 2)}x, p90 ${fmt(quantile(list, 0.9) / quantile(full, 0.9), 2)}x`;
console.log(`frame interval, scrolling a wheel step per frame: ${frames(wheel)}; ${toFloor(wheel)}; ${toFull(wheel)}`);
console.log(`frame interval, jumping to random places: ${frames(jump)}; ${toFloor(jump)}; ${toFull(jump)}; views left without cards: ${app.reduce((n, a) => n + a.scroll.emptyViews, 0)}; most cards in the page: ${Math.max(...app.map((a) => a.scroll.maxCardsInGrid))}`);

const changes = app.flatMap((a) => a.filters.changes);
const names = [...new Set(changes.map((c) => c.name))];
console.log(`filters and sort, to the next painted frame (script): ${names.map((name) => {
  const list = changes.filter((c) => c.name === name);
  return `${name} ${fmt(quantile(list.map((c) => c.paintedMs), 0.5))} (${fmt(quantile(list.map((c) => c.scriptMs), 0.5))}) ms`;
}).join(', ')}`);

finishGoals();
