// Benchmark: the calendar's month and week views in the real window with 10,000
// series. For each view it presses Next and Previous many times and measures the
// script time of the render that each press asks for: the time from the start of
// the animation frame that draws it to the first moment after that draw (a second
// frame callback, queued behind the page's own). The baseline is the same presses
// on a catalog with no series at all, measured in the same run; the ratio says what
// 10,000 series add. Two catalogs are measured: every series shown (each airs on
// one or two days, live and watched), and a likelier one where one series in eight
// is shown. Run with `node bench/calendar_page.mjs` after a build.

import { startApp } from '../tests/e2e/lib/harness.mjs';
import { finishGoals, goal } from './goals.mjs';
import { fullCard } from '../tests/e2e/catalog/seed.mjs';

const CODES = ['mon', 'tue', 'wed', 'thu', 'fri', 'sat', 'sun'];
const PRESSES = 20;

function snapshot(count, shownEvery) {
  // The series sit in a playlist of their own, so the catalog's first screen stays small.
  const nodesById = {
    home: { id: 'home', kind: 'playlist', title: 'home', imageSrc: '' },
    shelf: { id: 'shelf', kind: 'playlist', title: 'Shelf', imageSrc: '' },
  };
  const childrenByPlaylistId = { home: ['shelf'], shelf: [] };
  const parentById = { home: null, shelf: 'home' };
  const detailsById = {};
  for (let i = 0; i < count; i++) {
    const id = `s-${String(i).padStart(5, '0')}`;
    const title = `Series number ${i} of the big shelf`;
    nodesById[id] = { id, kind: 'anime', title, imageSrc: '' };
    parentById[id] = 'shelf';
    childrenByPlaylistId.shelf.push(id);
    const shown = i % shownEvery === 0;
    const days = i % 3 === 0 ? `${CODES[i % 7]}, ${CODES[(i + 3) % 7]}` : CODES[i % 7];
    detailsById[id] = fullCard({
      name: title,
      airingDays: i % 5 === 0 ? days.replace('mon', 'lunes').replace('wed', 'miércoles') : days,
      lifecycleState: shown ? 'live' : ['paused', 'finished'][i % 2],
      watching: shown && i % 4 !== 0,
      pending: shown && i % 4 === 0,
      tags: 'tag one, tag two',
      genders: 'Action, Drama',
    });
  }
  return { nodesById, childrenByPlaylistId, parentById, currentPath: ['home'], detailsById, imageIndexByFingerprint: {} };
}

// In the page: for one view, press Next and Previous in turn and measure each render.
const TIMING_SCRIPT = `
const done = arguments[arguments.length - 1];
const [view, presses] = [arguments[0], arguments[1]];
const frame = () => new Promise((resolve) => requestAnimationFrame((t) => resolve(t)));
(async () => {
  document.querySelector('[data-cal-view="' + view + '"]').click();
  for (let i = 0; i < 5; i++) await frame();
  const times = [];
  for (let i = 0; i < presses; i++) {
    await frame();
    document.querySelector(i % 2 ? '[data-cal-prev]' : '[data-cal-next]').click();
    // The press asked for a render on the next frame; this callback runs right after it.
    const start = await new Promise((resolve) => requestAnimationFrame((t) => resolve(t)));
    times.push(performance.now() - start);
  }
  done({ times, items: document.querySelectorAll('[data-cal-item-id]').length, dots: document.querySelectorAll('[data-cal-month-total]').length });
})().catch((error) => done({ error: String(error) }));
`;

function summary(times) {
  const sorted = [...times].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return { median: at(0.5), p10: at(0.1), p90: at(0.9) };
}

async function measure(app, series, shownEvery) {
  const seeded = await app.session.invoke('catalog_persist_snapshot', { snapshot: snapshot(series, shownEvery) });
  if (!seeded.ok) throw new Error(String(seeded.error));
  await app.session.execute('location.reload();');
  await app.session.waitFor("return document.readyState === 'complete' && !document.getElementById('boot-screen') && !!document.querySelector('[data-section=\"calendar\"]');");
  await app.session.execute('document.querySelector(\'[data-section="calendar"]\').click();');
  await app.session.waitFor('return !!document.querySelector(".calendar-shell");');
  const result = {};
  for (const view of ['month', 'week']) {
    const run = await app.session.executeAsync(TIMING_SCRIPT, view, PRESSES);
    if (run.error) throw new Error(run.error);
    result[view] = { ...summary(run.times), items: run.items, dots: run.dots };
  }
  return result;
}

const fmt = (s) => `median ${s.median.toFixed(2)} ms (p10 ${s.p10.toFixed(2)}, p90 ${s.p90.toFixed(2)})`;

// The shared-memory renderer: under Xvfb the DMA-BUF one never ticks the compositor.
const app = await startApp({ env: { WEBKIT_DISABLE_DMABUF_RENDERER: '1' } });
await app.session.setTimeouts({ script: 600000 });
try {
  // The goal: a view change of the largest catalog draws within one frame
  // at 60 Hz, whatever the empty catalog's baseline.
  const frameBudgetMs = 16;
  const baseline = await measure(app, 0, 1);
  const catalogs = [
    ['10,000 series, every one shown', await measure(app, 10000, 1)],
    ['10,000 series, one in eight shown', await measure(app, 10000, 8)],
  ];
  console.log(`script time per view change, ${PRESSES} presses of Next/Previous per view, window 1100 x 700`);
  for (const view of ['month', 'week']) {
    console.log(`${view} view, baseline (a catalog with no series): ${fmt(baseline[view])}`);
    for (const [name, result] of catalogs) {
      const r = result[view];
      console.log(`${view} view, ${name}: ${fmt(r)}${goal(r.median, frameBudgetMs, { unit: 'ms, one frame', strict: true })}; ${(r.median / baseline[view].median).toFixed(2)}x the baseline; ${r.items} items, ${r.dots} count dots drawn`);
    }
  }
} finally {
  await app.stop();
}
finishGoals();
