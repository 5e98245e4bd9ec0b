// Benchmark: the profile page in the real window with 10,000 items and 5,000
// attended reminders. Signs in through the fake account service and the fake
// browser of the end-to-end tests, then times, inside the page, a switch from
// the catalog to the profile (click to the first painted frame with the
// activity grid) and the opening of the featured-items dialog (click to the
// painted frame with every item). The baseline, measured in the same run the
// same way, is the switch from the catalog to the settings page.
// Run inside a D-Bus session with a keyring (scripts/bench.sh does), after a build.

import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { fullCard } from '../tests/e2e/catalog/seed.mjs';
import { startAccountService } from '../tests/e2e/lib/account_service.mjs';
import { registerFakeBrowser } from '../tests/e2e/lib/fake_browser.mjs';
import { startApp } from '../tests/e2e/lib/harness.mjs';
import { takeKeyringTurn } from '../tests/e2e/lib/keyring_turn.mjs';
import { finishGoals, goal } from './goals.mjs';

const ITEM_COUNT = 10_000;
const ATTENDED_COUNT = 5_000;
const RUNS = Number(process.env.BENCH_RUNS ?? 15);
const GENRES = ['Action', 'Drama', 'Comedy', 'Fantasy', 'Romance', 'Mystery', 'Horror', 'Sports', 'Slice of Life', 'Mecha', 'Music', 'Isekai'];

function bigSnapshot() {
  const nodesById = {
    home: { id: 'home', kind: 'playlist', title: 'home', imageSrc: '' },
    shelf: { id: 'shelf', kind: 'playlist', title: 'Shelf', imageSrc: '' },
  };
  const detailsById = {};
  const children = [];
  for (let i = 0; i < ITEM_COUNT; i++) {
    const id = `item-${String(i).padStart(5, '0')}`;
    const kind = i % 10 === 0 ? 'movie' : 'anime';
    nodesById[id] = { id, kind, title: `Series ${i}`, imageSrc: '' };
    children.push(id);
    detailsById[id] = fullCard({
      name: `Series ${i}`,
      genders: `${GENRES[i % GENRES.length]}, ${GENRES[(i * 7) % GENRES.length]}`,
      lifecycleState: ['live', 'paused', 'finished'][i % 3],
      finished: i % 3 === 2,
      watching: i % 5 === 0,
      lastView: String(i % 40),
      maxCaps: '40',
    });
  }
  return {
    nodesById,
    childrenByPlaylistId: { home: ['shelf'], shelf: children },
    parentById: { home: null, shelf: 'home', ...Object.fromEntries(children.map((id) => [id, 'shelf'])) },
    currentPath: ['home'],
    detailsById,
    imageIndexByFingerprint: {},
  };
}

function seedAttended(db) {
  const now = Date.now();
  const rows = [];
  for (let i = 0; i < ATTENDED_COUNT; i++) {
    const at = new Date(now - (i % 365) * 86_400_000 - (i % 7) * 3_600_000).toISOString().replace(/\.\d{3}Z$/, 'Z');
    const anime = `item-${String((i * 13) % ITEM_COUNT).padStart(5, '0')}`;
    rows.push(`('bench-${i}','inactivity_catchup','${anime}','${at.slice(0, 10)}','attended','t','','','${at}',NULL,0,'${at}','${at}','${at}')`);
  }
  const sql = `BEGIN; INSERT INTO notification_event (id, kind, anime_id, local_day, status, title_snapshot, image_src_snapshot, source_snapshot,
    first_eligible_at, last_notified_at, notified_count, attended_at, created_at, updated_at) VALUES ${rows.join(',')}; COMMIT;`;
  execFileSync('sqlite3', [db], { input: sql });
}

// Clicks `trigger`, then waits frame by frame until `ready` matches, then one
// more frame so that the result was painted. Answers milliseconds.
const TIME_CLICK = `
  const [trigger, ready] = arguments;
  const done = arguments[arguments.length - 1];
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  (async () => {
    const start = performance.now();
    document.querySelector(trigger).click();
    for (let i = 0; i < 600 && !document.querySelector(ready); i++) await frame();
    const shown = performance.now() - start;
    await frame();
    done([shown, performance.now() - start]);
  })().catch((error) => done(String(error)));`;

const service = await startAccountService();
const home = mkdtempSync(path.join(tmpdir(), 'brivanta-bench-home-'));
const appdata = mkdtempSync(path.join(tmpdir(), 'brivanta-bench-appdata-'));
registerFakeBrowser(home);
// The program signs in against the fake account service, so it holds the keyring's turn.
const endKeyringTurn = await takeKeyringTurn();
const app = await startApp({
  home,
  appdata,
  env: { WEBKIT_DISABLE_DMABUF_RENDERER: '1', BRIVANTA_TEST_ACCOUNT_SERVICE_URL: service.url },
});
const { session } = app;
const shownAt = [];
const time = async (trigger, ready) => {
  const ms = await session.executeAsync(TIME_CLICK, trigger, ready);
  if (!Array.isArray(ms)) throw new Error(`timing failed: ${ms}`);
  shownAt.push(ms[0]);
  return ms[1];
};
try {
  await session.waitFor('return !document.getElementById("boot-screen")');
  const seeded = await session.invoke('catalog_persist_snapshot', { snapshot: bigSnapshot() });
  if (!seeded.ok) throw new Error(`seeding failed: ${JSON.stringify(seeded.error)}`);
  await session.execute('location.reload();');
  await session.waitFor('return document.readyState === "complete" && !document.getElementById("boot-screen")', { timeoutMs: 60000 });
  // The start-up trims old reminders; these are added after it, and the list is
  // reloaded the way the window does when it comes back into view.
  await new Promise((resolve) => setTimeout(resolve, 2000));
  seedAttended(path.join(appdata, 'brivanta', 'catalog.sqlite3'));
  await session.execute('window.dispatchEvent(new Event("focus"));');

  await session.execute('document.querySelector(\'[data-section="perfil"]\').click();');
  await session.waitFor('return !!document.querySelector("[data-login-provider]")');
  await session.execute('document.querySelector("[data-login-provider]").click();');
  await session.waitFor('return !!document.querySelector(".profile-heatmap__label")', { timeoutMs: 30000 });
  const label = await session.execute('return document.querySelector(".profile-heatmap__label").textContent');
  const total = await session.execute('return document.querySelector(".profile-stat__value").textContent');
  console.log(`profile shows ${total} items; ${label}`);

  const settings = [];
  const profile = [];
  const pins = [];
  const pinsShown = [];
  for (let i = 0; i < RUNS; i++) {
    await time('[data-section="catalogo"]', '.cards');
    settings.push(await time('[data-section="ajustes"]', '.settings-shell'));
    await time('[data-section="catalogo"]', '.cards');
    profile.push(await time('[data-section="perfil"]', '.profile-heatmap__label'));
    pins.push(await time('.profile-pins-card [data-profile-open-pins]', '.profile-pins-modal__grid'));
    pinsShown.push(shownAt.at(-1));
    await time('.profile-pins-modal__close', '.profile-bento:not(.profile-pins-modal)');
  }
  const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
  const spread = (list) => {
    const sorted = [...list].sort((a, b) => a - b);
    return `${sorted[0].toFixed(1)}-${sorted[sorted.length - 1].toFixed(1)}`;
  };
  // The goal: a page that sums 10,000 items and 5,000 reminders (its figures
  // worked out once) opens within twice a page of settings.
  const profileGoal = 2;
  const base = median(settings);
  const line = (name, list, limit) =>
    console.log(`${name}: median ${median(list).toFixed(1)} ms (range ${spread(list)} ms, ${list.length} runs), ${(median(list) / base).toFixed(2)}x the baseline${limit ? goal(median(list) / base, limit) : ''}`);
  line('baseline, catalog -> settings page', settings);
  line(`catalog -> profile page (${ITEM_COUNT} items, ${ATTENDED_COUNT} attended reminders)`, profile, profileGoal);
  line(`featured dialog open (${ITEM_COUNT} items), to the painted frame`, pins, profileGoal);
  line(`featured dialog open (${ITEM_COUNT} items), to the frame that finds it in the page`, pinsShown);
} finally {
  await app.stop();
  await service.stop();
  await endKeyringTurn();
  for (const folder of [home, appdata]) rmSync(folder, { recursive: true, force: true });
}
finishGoals();
