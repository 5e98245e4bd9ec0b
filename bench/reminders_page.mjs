// Benchmark: the reminder inbox in the real window, with 80 series and 80 stored
// reminders.
// - Reloading an unchanged list (what every window focus does) against reloading
//   a list with one changed row: the page elements touched (a MutationObserver
//   over #app), and the time until the page is quiet again.
// - Opening the inbox with 80 items shown, against opening the calendar section as
//   the baseline: from the click on the navigation button to
//   the second animation frame after it. Medians of 15 runs with their spread.
// Run with `node bench/reminders_page.mjs` after a build.

import { startApp } from '../tests/e2e/lib/harness.mjs';
import { finishGoals, goal } from './goals.mjs';
import { fullCard } from '../tests/e2e/catalog/seed.mjs';
import { dbFile, localDay, reloadPage, sqlite, started } from '../tests/e2e/reminders/page.mjs';

const COUNT = 80;
const RUNS = 15;

function snapshot() {
  const ids = Array.from({ length: COUNT }, (_, i) => `s${String(i).padStart(2, '0')}`);
  return {
    nodesById: {
      home: { id: 'home', kind: 'playlist', title: 'home', imageSrc: '' },
      ...Object.fromEntries(ids.map((id, i) => [id, { id, kind: 'anime', title: `Series ${i}`, imageSrc: '' }])),
    },
    childrenByPlaylistId: { home: ids },
    parentById: { home: null, ...Object.fromEntries(ids.map((id) => [id, 'home'])) },
    currentPath: ['home'],
    detailsById: Object.fromEntries(ids.map((id, i) => [id, fullCard({ name: `Series ${i}`, currentCap: String(i + 1), lastView: '0' })])),
    imageIndexByFingerprint: {},
  };
}

function seedReminders(db) {
  const day = localDay(-1);
  const rows = Array.from({ length: COUNT }, (_, i) => {
    const id = `s${String(i).padStart(2, '0')}`;
    const at = new Date(Date.now() - 86400000 - i * 1000).toISOString().replace(/\.\d+Z$/, 'Z');
    return `('ev-${id}', 'final_chapter_pending', '${id}', '${day}', '${i % 2 ? 'attended' : 'pending'}', 'Series ${i}', '', '', '${at}', NULL, 0, ${i % 2 ? `'${at}'` : 'NULL'}, '${at}', '${at}')`;
  });
  sqlite(db, `INSERT INTO notification_event (id, kind, anime_id, local_day, status, title_snapshot, image_src_snapshot, source_snapshot,
    first_eligible_at, last_notified_at, notified_count, attended_at, created_at, updated_at) VALUES ${rows.join(', ')};`);
}

// Sends the window a focus event and counts the page's changes until it has been quiet for 300 ms.
const FOCUS_RELOAD = `
  const done = arguments[arguments.length - 1];
  let changes = 0;
  let last = performance.now();
  const start = last;
  const observer = new MutationObserver((records) => { changes += records.length; last = performance.now(); });
  observer.observe(document.getElementById('app'), { subtree: true, childList: true, attributes: true, characterData: true });
  window.dispatchEvent(new Event('focus'));
  const check = () => {
    if (performance.now() - last >= 300) { observer.disconnect(); done({ changes, ms: last - start }); }
    else setTimeout(check, 20);
  };
  setTimeout(check, 20);`;

// Clicks a navigation button and waits two frames.
const OPEN_SECTION = `
  const done = arguments[arguments.length - 1];
  const start = performance.now();
  document.querySelector('[data-section="' + arguments[0] + '"]').click();
  requestAnimationFrame(() => requestAnimationFrame(() => done({ ms: performance.now() - start, items: document.querySelectorAll('.notifications-item').length })));`;

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const spread = (list) => `${Math.min(...list).toFixed(1)}-${Math.max(...list).toFixed(1)}`;

const app = await startApp({ env: { WEBKIT_DISABLE_DMABUF_RENDERER: '1' } });
try {
  const { session } = app;
  await started(session);
  const reply = await session.invoke('catalog_persist_snapshot', { snapshot: snapshot() });
  if (!reply.ok) throw new Error(String(reply.error));
  seedReminders(dbFile(app));
  await reloadPage(session);

  const unchanged = [];
  const changed = [];
  for (let i = 0; i < RUNS; i++) {
    unchanged.push(await session.executeAsync(FOCUS_RELOAD));
    sqlite(dbFile(app), `UPDATE notification_event SET updated_at = '2030-01-01T00:00:${String(i).padStart(2, '0')}Z' WHERE id = 'ev-s00'`);
    changed.push(await session.executeAsync(FOCUS_RELOAD));
  }
  console.log(
    `focus reload, unchanged list of ${COUNT}: ${median(unchanged.map((r) => r.changes))} page changes (max ${Math.max(...unchanged.map((r) => r.changes))})${goal(Math.max(...unchanged.map((r) => r.changes)), 0, { unit: 'changes' })}; ` +
      `one row changed: ${median(changed.map((r) => r.changes))} page changes`,
  );

  // The inbox under "all" shows every one of the 80 items.
  await session.execute('document.querySelector(\'[data-section="notifications"]\').click()');
  await session.waitFor('return !!document.querySelector(\'[data-notification-filter="all"]\')');
  await session.execute('document.querySelector(\'[data-notification-filter="all"]\').click()');
  const inbox = [];
  const calendar = [];
  for (let i = 0; i < RUNS; i++) {
    await session.executeAsync(OPEN_SECTION, 'catalogo');
    calendar.push(await session.executeAsync(OPEN_SECTION, 'calendar'));
    await session.executeAsync(OPEN_SECTION, 'catalogo');
    inbox.push(await session.executeAsync(OPEN_SECTION, 'notifications'));
  }
  if (inbox.some((r) => r.items !== COUNT)) throw new Error(`the inbox showed ${inbox.map((r) => r.items)} items`);
  const inboxMs = inbox.map((r) => r.ms);
  const calendarMs = calendar.map((r) => r.ms);
  console.log(
    `open the inbox with ${COUNT} items: median ${median(inboxMs).toFixed(1)} ms (${spread(inboxMs)}); ` +
      `baseline, open the calendar section: median ${median(calendarMs).toFixed(1)} ms (${spread(calendarMs)}); ` +
      `ratio ${(median(inboxMs) / median(calendarMs)).toFixed(2)}x${goal(median(inboxMs) / median(calendarMs), 1.5)} (click to the second frame, ${RUNS} runs each)`,
  );
} finally {
  await app.stop();
}
finishGoals();
