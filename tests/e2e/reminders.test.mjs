// Reminders in the real window: reminders stored in the database show in the
// inbox and the badge, attend and delete go through the confirmation, a reminder
// run raises system notifications through the mock notification service and
// records them, and the catch-up of missed days survives the next catalog save.

import assert from 'node:assert/strict';
import { readFileSync, rmSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { startApp } from './lib/harness.mjs';
import { seriesAtHome } from './catalog/seed.mjs';
import {
  asleepSince,
  captureSizes,
  chooseLanguage,
  click,
  dbFile,
  localDay,
  openSection,
  sqlite,
  started,
  waitUntil,
  WINDOW_ENV,
} from './reminders/page.mjs';

// Titles carry a nonce: the notification log is shared by every test file of a run.
const NONCE = `${process.pid}-${Date.now() % 100000}`;
const ALL_DAYS = 'mon,tue,wed,thu,fri,sat,sun';

// The first backlog series has a source to open; the third one a text with a scheme
// that no URL reader takes, which opens nothing.
const BACKLOG_SOURCES = ['https://example.com/backlog-1', '', 'https://999.1.1.1/'];
const SOURCE_REFUSED = {
  en_us: 'The source is not a web address (http or https), so it cannot be opened.',
  es_mx: 'El origen no es una dirección web (http o https), así que no se puede abrir.',
};

// Whether a View button is off, and the note it points to.
const viewButton = (session, selector) => session.execute(`
  const button = document.querySelector(arguments[0]);
  const note = document.getElementById(button.getAttribute('aria-describedby') || '');
  return { disabled: button.disabled, note: note ? note.textContent.replace(/\\s+/g, ' ').trim() : null };`, selector);

// [id, title, card]
const SERIES = [
  ['a-caught', `Kaiju Patrol ${NONCE}`, { lifecycleState: 'live', airingDays: ALL_DAYS, currentCap: '4', maxCaps: '6', lastView: '2', watching: true }],
  ['a-other', 'Quiet Shelf', { lifecycleState: 'paused', currentCap: '3', lastView: '1', maxCaps: '12' }],
  ...Array.from({ length: 6 }, (_, i) => [`r${i + 1}`, `Backlog ${i + 1} ${NONCE}`, { lifecycleState: 'paused', currentCap: String(10 + i), lastView: String(9 + i), maxCaps: '24', source: BACKLOG_SOURCES[i] ?? '' }]),
  ['r-done', `Finished Story ${NONCE}`, { lifecycleState: 'paused', currentCap: '8', lastView: '8', maxCaps: '8' }],
];

const seedSnapshot = () => seriesAtHome(SERIES);

// Six pending backlog reminders of yesterday and one attended reminder.
function seedReminders(db) {
  const yesterday = localDay(-1);
  const at = new Date(Date.now() - 86400000).toISOString().replace(/\.\d+Z$/, 'Z');
  const rows = SERIES.filter(([id]) => id.startsWith('r')).map(([id, title], index) => {
    const attended = id === 'r-done';
    const status = attended ? 'attended' : 'pending';
    const kind = attended ? 'airing_today' : 'final_chapter_pending';
    // Later rows are older, so the back end's newest-first order follows the seed's order.
    const created = new Date(Date.now() - 86400000 - index * 60000).toISOString().replace(/\.\d+Z$/, 'Z');
    return `('ev-${id}', '${kind}', '${id}', '${yesterday}', '${status}', '${title.replace(/'/g, "''")}', '', '', '${created}', NULL, 0, ${attended ? `'${at}'` : 'NULL'}, '${created}', '${created}')`;
  });
  // The first program may already have built today's list from the seeded catalog
  // (a window focus reloads it): start from the seeded counters and no reminder.
  sqlite(
    db,
    `DELETE FROM notification_event;
     UPDATE anime_item SET current_cap = 4 WHERE id = 'a-caught';
     INSERT INTO notification_event (id, kind, anime_id, local_day, status, title_snapshot, image_src_snapshot, source_snapshot,
       first_eligible_at, last_notified_at, notified_count, attended_at, created_at, updated_at) VALUES ${rows.join(', ')};`,
  );
  asleepSince(db, 4);
}

const series = (db, id) => sqlite(db, `SELECT current_cap, last_view, lifecycle_state, finished FROM anime_item WHERE id = '${id}'`)[0];
const shownIds = (session) =>
  session.execute('return [...document.querySelectorAll(".notifications-item")].map((el) => el.dataset.notificationId)');
const badge = (session) => session.execute('return document.querySelector(".nav-item__badge")?.textContent.trim() ?? ""');

describe('reminders in the window', { timeout: 20 * 60_000 }, () => {
  let app;
  let session;
  let db;

  before(async () => {
    const first = await startApp({ env: WINDOW_ENV });
    const folders = { appdata: first.appdata, home: first.home };
    try {
      const reply = await first.session.invoke('catalog_persist_snapshot', { snapshot: seedSnapshot() });
      assert.equal(reply.ok, true, JSON.stringify(reply.error));
      await waitUntil(() => sqlite(dbFile(first), `SELECT 1 FROM app_state WHERE key = 'last_catchup_local_day'`).length === 1);
    } finally {
      await first.stop({ keepFolders: true });
    }
    // With no program running, the reminders are stored and the last catch-up day is
    // moved four days back, so that the next start catches up three missed days.
    seedReminders(path.join(folders.appdata, 'brivanta', 'catalog.sqlite3'));
    app = await startApp({ ...folders, env: WINDOW_ENV, screen: '1920x1080' });
    session = app.session;
    db = dbFile(app);
    await started(session);
  });

  after(async () => {
    await app?.stop();
    for (const folder of [app?.appdata, app?.home]) if (folder) rmSync(folder, { recursive: true, force: true });
  });

  test('the catch-up at start survives the next save of another card', async () => {
    // Three missed airing days took the series from episode 4 to its last, 6, and finished it.
    assert.deepEqual(series(db, 'a-caught'), { current_cap: 6, last_view: 2, lifecycle_state: 'finished', finished: 1 });
    // The user raises the watched counter of another series, which saves the catalog.
    await openSection(session, 'catalogo');
    await click(session, '.card[data-item-id="a-other"]');
    await click(session, '[data-counter-inc]');
    await waitUntil(() => series(db, 'a-other').last_view === 2);
    await click(session, '[data-modal-close]');
    await session.waitFor('return !document.querySelector("[data-modal-backdrop]")');
    assert.deepEqual(series(db, 'a-caught'), { current_cap: 6, last_view: 2, lifecycle_state: 'finished', finished: 1 });
  });

  test('stored reminders show in the inbox and the badge', async () => {
    await openSection(session, 'notifications');
    // The six seeded backlog reminders and the catch-up's own, pending first.
    await session.waitFor('return document.querySelectorAll(".notifications-item").length === 7').catch(async (error) => {
      error.message += `\nshown: ${JSON.stringify(await shownIds(session))}, badge: ${await badge(session)}`;
      error.message += `\nstored: ${JSON.stringify(sqlite(db, 'SELECT id, kind, status, local_day FROM notification_event'))}`;
      throw error;
    });
    const ids = await shownIds(session);
    assert.deepEqual(ids.filter((id) => id.startsWith('ev-')), ['ev-r1', 'ev-r2', 'ev-r3', 'ev-r4', 'ev-r5', 'ev-r6']);
    assert.equal(await badge(session), '7');
    const caught = sqlite(db, `SELECT id, kind FROM notification_event WHERE anime_id = 'a-caught'`);
    assert.deepEqual(caught.map((row) => row.kind), ['inactivity_catchup']);
    assert.ok(ids.includes(caught[0].id));
    // Only the first backlog series has a source to open; the third one says why it has none.
    assert.deepEqual(await viewButton(session, '[data-notification-open-anime="r1"]'), { disabled: false, note: null });
    assert.deepEqual(await viewButton(session, '[data-notification-open-anime="r2"]'), { disabled: true, note: null });
    assert.deepEqual(await viewButton(session, '[data-notification-open-anime="r3"]'), { disabled: true, note: SOURCE_REFUSED.en_us });

    await click(session, '[data-notification-filter="attended"]');
    await session.waitFor('return document.querySelectorAll(".notifications-item").length === 1');
    assert.deepEqual(await shownIds(session), ['ev-r-done']);
    assert.equal(await session.execute('return !!document.querySelector("[data-notification-attend-all]")'), false);
    await click(session, '[data-notification-filter="all"]');
    await session.waitFor('return document.querySelectorAll(".notifications-item__status").length === 8');
    for (const language of ['en_us', 'es_mx']) {
      await chooseLanguage(session, language);
      await captureSizes(app, 'reminders-inbox', language);
    }
    await chooseLanguage(session, 'en_us');
    await click(session, '[data-notification-filter="pending"]');
  });

  test('the counter of a series whose source opens nothing says so beside View', async () => {
    await openSection(session, 'catalogo');
    for (const language of ['en_us', 'es_mx']) {
      await chooseLanguage(session, language);
      await click(session, '.card[data-item-id="r3"]');
      await session.waitFor('return !!document.querySelector("[data-modal-open-source]")');
      assert.deepEqual(await viewButton(session, '[data-modal-open-source="r3"]'), { disabled: true, note: SOURCE_REFUSED[language] });
      await captureSizes(app, 'counter-source-refused', language);
      await click(session, '[data-modal-close]');
      await session.waitFor('return !document.querySelector("[data-modal-backdrop]")');
    }
    await chooseLanguage(session, 'en_us');
    await click(session, '.card[data-item-id="r1"]');
    assert.deepEqual(await viewButton(session, '[data-modal-open-source="r1"]'), { disabled: false, note: null });
    await click(session, '[data-modal-close]');
    await session.waitFor('return !document.querySelector("[data-modal-backdrop]")');
  });

  test('a reminder run notifies through the notification service and records it', { skip: !process.env.BRIVANTA_NOTIFICATION_LOG }, async () => {
    // A clock two seconds before ten in the morning, and in the same step the
    // reminders-per-day option, which arms the timer again from that clock: the ten
    // o'clock slot fires.
    await openSection(session, 'ajustes');
    await click(session, '[data-settings-frequency-trigger]');
    await session.waitFor('return !!document.querySelector(\'[data-settings-frequency-dropdown].is-open [data-settings-frequency-option="2"]\')');
    await session.execute(`
      const RealDate = Date;
      const now = new RealDate();
      const offset = new RealDate(now.getFullYear(), now.getMonth(), now.getDate(), 9, 59, 58, 500).getTime() - RealDate.now();
      class FakeDate extends RealDate {
        constructor(...args) { if (args.length === 0) super(RealDate.now() + offset); else super(...args); }
        static now() { return RealDate.now() + offset; }
      }
      window.Date = FakeDate;
      document.querySelector('[data-settings-frequency-option="2"]').click();`);
    await waitUntil(() => sqlite(db, `SELECT count(*) AS n FROM notification_event WHERE notified_count = 1`)[0].n === 5, 20000);
    // Bodies travel as notification markup, so the program escapes them; the
    // service shows the text they stand for.
    const log = readFileSync(process.env.BRIVANTA_NOTIFICATION_LOG, 'utf8')
      .replaceAll('&apos;', "'")
      .replaceAll('&quot;', '"')
      .replaceAll('&lt;', '<')
      .replaceAll('&gt;', '>')
      .replaceAll('&amp;', '&');
    // Five reminders one by one in list order (the catch-up's own first), then one
    // line for the other two.
    for (const title of [`Kaiju Patrol ${NONCE}`, ...[1, 2, 3, 4].map((n) => `Backlog ${n} ${NONCE}`)]) {
      assert.match(log, new RegExp(`Anime reminder.*${title} is pending in today's reminders\\.`));
    }
    for (const n of [5, 6]) assert.doesNotMatch(log, new RegExp(`Backlog ${n} ${NONCE} is pending`));
    assert.match(log, /Anime reminder.*2 more reminders are pending in the app\./);
    const notified = sqlite(db, `SELECT anime_id FROM notification_event WHERE notified_count = 1 ORDER BY anime_id`).map((row) => row.anime_id);
    assert.deepEqual(notified, ['a-caught', 'r1', 'r2', 'r3', 'r4']);
    await openSection(session, 'notifications');
    const lastNotified = await session.execute(
      'return document.querySelector(\'[data-notification-id="ev-r1"] .notifications-item__lastNotified\').textContent.trim()',
    );
    assert.match(lastNotified, /^Last notified: .*10:00/);
  });

  test('attend and delete go through the confirmation and change the rows', async () => {
    await openSection(session, 'notifications');
    await click(session, '[data-notification-attend="ev-r1"]');
    await session.waitFor('return !!document.querySelector("[data-notification-confirm-accept]")');
    const title = await session.execute('return document.querySelector(".confirm__title").textContent.replace(/\\s+/g, " ").trim()');
    assert.equal(title, `Do you want to mark "Backlog 1 ${NONCE}" as watched?`);
    await captureSizes(app, 'reminders-confirm-attend', 'en_us');
    // Cancel leaves everything as it was; Accept attends.
    await click(session, '[data-notification-confirm-cancel]');
    await session.waitFor('return !document.querySelector("[data-notification-confirm-backdrop]")');
    assert.equal(sqlite(db, `SELECT status FROM notification_event WHERE id = 'ev-r1'`)[0].status, 'pending');
    await click(session, '[data-notification-attend="ev-r1"]');
    await click(session, '[data-notification-confirm-accept]');
    await session.waitFor('return !document.querySelector(\'[data-notification-id="ev-r1"]\')');
    assert.equal(sqlite(db, `SELECT status FROM notification_event WHERE id = 'ev-r1'`)[0].status, 'attended');
    assert.equal(await badge(session), '6');
    // The focus goes on to the reminder that took the attended one's place, not to the page body.
    await session.waitFor('return !!document.activeElement?.matches(".notifications-list [data-notification-attend]:not(:disabled)")');
    await captureSizes(app, 'reminders-after-attend', 'en_us');

    await chooseLanguage(session, 'es_mx');
    await click(session, '[data-notification-delete="ev-r2"]');
    await session.waitFor('return !!document.querySelector("[data-notification-confirm-accept]")');
    const question = await session.execute('return document.querySelector(".confirm__title").textContent.replace(/\\s+/g, " ").trim()');
    assert.equal(question, `¿Eliminar la notificación de "Backlog 2 ${NONCE}"?`);
    await captureSizes(app, 'reminders-confirm-delete', 'es_mx');
    await click(session, '[data-notification-confirm-accept]');
    await session.waitFor('return !document.querySelector(\'[data-notification-id="ev-r2"]\')');
    assert.deepEqual(sqlite(db, `SELECT id FROM notification_event WHERE id = 'ev-r2'`), []);
    assert.equal(await badge(session), '5');
    await session.waitFor('return !!document.activeElement?.matches(".notifications-list [data-notification-delete]")');
    await captureSizes(app, 'reminders-after-delete', 'es_mx');

    // Attend all: one confirmation for every pending reminder.
    await click(session, '[data-notification-attend-all]');
    await session.waitFor('return !!document.querySelector("[data-notification-confirm-accept]")');
    await captureSizes(app, 'reminders-confirm-attend-all', 'es_mx');
    await click(session, '[data-notification-confirm-accept]');
    await session.waitFor('return !!document.querySelector(".notifications-empty") && !document.querySelector(".nav-item__badge")');
    assert.deepEqual(sqlite(db, `SELECT count(*) AS n FROM notification_event WHERE status = 'pending'`), [{ n: 0 }]);
    // With no reminder left the list itself holds the focus.
    await session.waitFor('return !!document.activeElement?.matches(".notifications-list")');
    await chooseLanguage(session, 'en_us');
  });
});
