// One truth for a series' progress, in the real window with the database read
// after each step: what the reminders store (attending, the catch-up of missed
// days, today's airing) is never taken back by a later save of the page, a
// counter click is never undone by a reminder list read before its save, and an
// edit saved right before the window closes is stored. The races run a few
// rounds under CPU load; BRIVANTA_PROGRESS_ROUNDS=20 runs more.

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { programsOn, startApp } from './lib/harness.mjs';
import { gradientPng } from './lib/png.mjs';
import { seriesAtHome } from './catalog/seed.mjs';
import {
  asleepSince,
  captureSizes,
  chooseLanguage,
  click,
  dbFile,
  localDay,
  reloadPage,
  sqlite,
  started,
  waitUntil,
  WINDOW_ENV,
} from './reminders/page.mjs';
import { contextMenuOn } from './lib/window.mjs';

const ROUNDS = Number(process.env.BRIVANTA_PROGRESS_ROUNDS ?? 3);
const ALL_DAYS = 'mon,tue,wed,thu,fri,sat,sun';

// [id, title, card]
const SERIES = [
  ['a-attend', 'Attended Finale', { lifecycleState: 'live', currentCap: '12', lastView: '11', maxCaps: '12', watching: true }],
  ['a-all', 'Attended With All', { lifecycleState: 'live', currentCap: '12', lastView: '11', maxCaps: '12', watching: true }],
  ['a-caught', 'Caught Up Asleep', { lifecycleState: 'live', airingDays: ALL_DAYS, currentCap: '4', lastView: '2', maxCaps: '6', watching: true }],
  ['a-racing', 'Racing Counter', { lifecycleState: 'live', airingDays: ALL_DAYS, currentCap: '5', lastView: '1', maxCaps: '100000', watching: true }],
  ['a-clicked', 'Clicked Counter', { lifecycleState: 'paused', currentCap: '50', lastView: '10', maxCaps: '100000' }],
  ['a-other', 'Other Shelf', { lifecycleState: 'paused', currentCap: '1000', lastView: '1', maxCaps: '100000' }],
];

const seedSnapshot = () => seriesAtHome(SERIES);

const progress = (db, id) =>
  sqlite(db, `SELECT current_cap, last_view, lifecycle_state, finished, watching, pending, completed_local_day FROM anime_item WHERE id = '${id}'`)[0];

function addReminder(db, id, animeId, status = 'pending') {
  const at = new Date().toISOString().replace(/\.\d+Z$/, 'Z');
  sqlite(
    db,
    `INSERT INTO notification_event (id, kind, anime_id, local_day, status, title_snapshot, image_src_snapshot, source_snapshot,
       first_eligible_at, last_notified_at, notified_count, attended_at, created_at, updated_at)
     VALUES ('${id}', 'final_chapter_pending', '${animeId}', '${localDay()}', '${status}', '${animeId}', '', '', '${at}', NULL, 0,
       ${status === 'attended' ? `'${at}'` : 'NULL'}, '${at}', '${at}')`,
  );
}

// Busy processes on every core but one, for the races.
function cpuLoad() {
  const workers = Array.from({ length: 6 }, () =>
    spawn(process.execPath, ['-e', 'for (;;) {}'], { stdio: 'ignore' }),
  );
  return () => workers.forEach((worker) => worker.kill('SIGKILL'));
}

// A + on a series' counter, through its card's counter dialog, then the dialog closed.
async function counterUp(session, id) {
  await click(session, `.card[data-item-id="${id}"]`);
  await click(session, '[data-counter-inc]');
  await click(session, '[data-modal-close]');
  await session.waitFor('return !document.querySelector("[data-modal-backdrop]")');
}

async function attendThroughInbox(session, selector) {
  await click(session, '[data-section="notifications"]');
  await click(session, selector);
  await click(session, '[data-notification-confirm-accept]');
  await session.waitFor('return !document.querySelector("[data-notification-confirm-backdrop]")');
  await click(session, '[data-section="catalogo"]');
}

describe('a series progress in the window', { timeout: 20 * 60_000 }, () => {
  let app;
  let session;
  let db;

  before(async () => {
    app = await startApp({ env: WINDOW_ENV, screen: '1920x1080' });
    session = app.session;
    db = dbFile(app);
    await started(session);
    const reply = await session.invoke('catalog_persist_snapshot', { snapshot: seedSnapshot() });
    assert.equal(reply.ok, true, JSON.stringify(reply.error));
    sqlite(db, 'DELETE FROM notification_event');
    addReminder(db, 'ev-attend', 'a-attend');
    addReminder(db, 'ev-all', 'a-all');
    addReminder(db, 'ev-clicked', 'a-clicked', 'attended');
    await reloadPage(session);
  });

  after(async () => {
    await app?.stop();
    for (const folder of [app?.appdata, app?.home]) if (folder) rmSync(folder, { recursive: true, force: true });
  });

  test('attending a reminder finishes a series, and the next save of another card keeps it finished', async () => {
    await attendThroughInbox(session, '[data-notification-attend="ev-attend"]');
    const finished = { current_cap: 12, last_view: 12, lifecycle_state: 'finished', finished: 1, watching: 0, pending: 0, completed_local_day: localDay() };
    await waitUntil(() => progress(db, 'a-attend').finished === 1);
    assert.deepEqual(progress(db, 'a-attend'), finished);
    // "Attend all" the same way.
    await attendThroughInbox(session, '[data-notification-attend-all]');
    await waitUntil(() => progress(db, 'a-all').finished === 1);
    assert.deepEqual(progress(db, 'a-all'), finished);

    const before = progress(db, 'a-other').last_view;
    await counterUp(session, 'a-other');
    await waitUntil(() => progress(db, 'a-other').last_view === before + 1);
    assert.deepEqual(progress(db, 'a-attend'), finished);
    assert.deepEqual(progress(db, 'a-all'), finished);
    // The cards show the finished series as stored.
    for (const language of ['en_us', 'es_mx']) {
      await chooseLanguage(session, language);
      await captureSizes(app, 'progress-attended', language);
    }
    await chooseLanguage(session, 'en_us');
    for (const id of ['a-attend', 'a-all']) {
      const badge = await session.execute('return document.querySelector(arguments[0])?.textContent ?? ""', `.card[data-item-id="${id}"]`);
      assert.match(badge, /Completed/, id);
    }
  });

  test('a catch-up of missed days with the window open is kept by the next save', async () => {
    // Four days asleep: the catch-up runs when the window comes back into view.
    asleepSince(db, 4);
    await session.execute('window.dispatchEvent(new Event("focus"));');
    await waitUntil(() => progress(db, 'a-caught').finished === 1);
    const caught = progress(db, 'a-caught');
    assert.deepEqual([caught.current_cap, caught.lifecycle_state, caught.finished], [6, 'finished', 1]);
    const before = progress(db, 'a-other').last_view;
    await counterUp(session, 'a-other');
    await waitUntil(() => progress(db, 'a-other').last_view === before + 1);
    assert.deepEqual(progress(db, 'a-caught'), caught);
  });

  test('a click right after the window regains focus keeps what the catch-up stored, and the click', async () => {
    const stopLoad = cpuLoad();
    try {
      for (let round = 0; round < ROUNDS; round += 1) {
        // One missed day each round: the catch-up advances the racing series.
        asleepSince(db, 2);
        const racing = progress(db, 'a-racing').current_cap;
        const other = progress(db, 'a-other').last_view;
        await click(session, '.card[data-item-id="a-other"]');
        await session.waitFor('return !!document.querySelector("[data-counter-inc]")');
        // The focus reload and the click 0 to 5 ms after it.
        await session.executeAsync(`const done = arguments[arguments.length - 1];
          window.dispatchEvent(new Event("focus"));
          setTimeout(() => { document.querySelector("[data-counter-inc]").click(); done(); }, ${round % 6});`);
        await click(session, '[data-modal-close]');
        await waitUntil(() => progress(db, 'a-other').last_view === other + 1 && progress(db, 'a-racing').current_cap > racing, 30000).catch((error) => {
          error.message += ` (other ${other} -> ${JSON.stringify(progress(db, 'a-other'))}, racing ${racing} -> ${JSON.stringify(progress(db, 'a-racing'))}, ${JSON.stringify(sqlite(db, "SELECT value_json FROM app_state WHERE key = 'last_catchup_local_day'"))})`;
          throw error;
        });
        const advanced = progress(db, 'a-racing');
        // Another save, and a reload of the page from the database.
        await counterUp(session, 'a-other');
        await waitUntil(() => progress(db, 'a-other').last_view === other + 2, 30000);
        assert.deepEqual(progress(db, 'a-racing'), advanced, `round ${round}`);
      }
    } finally {
      stopLoad();
    }
    await reloadPage(session);
    const stored = progress(db, 'a-racing');
    await counterUp(session, 'a-other');
    await waitUntil(() => sqlite(db, "SELECT 1 FROM anime_item WHERE id = 'a-other' AND updated_at > (SELECT updated_at FROM anime_item WHERE id = 'a-racing')").length === 1);
    assert.deepEqual(progress(db, 'a-racing'), stored);
  });

  test("a counter click is not undone by a reminder list read before its save", async () => {
    for (let round = 0; round < ROUNDS; round += 1) {
      const clicked = progress(db, 'a-clicked').last_view;
      await click(session, '.card[data-item-id="a-clicked"]');
      await session.waitFor('return !!document.querySelector("[data-counter-inc]")');
      // The list is asked for first and answered after the click's save was sent.
      await session.execute(`window.dispatchEvent(new Event("focus"));
        document.querySelector("[data-counter-inc]").click();`);
      await click(session, '[data-modal-close]');
      await waitUntil(() => progress(db, 'a-clicked').last_view === clicked + 1);
      const other = progress(db, 'a-other').last_view;
      await counterUp(session, 'a-other');
      await waitUntil(() => progress(db, 'a-other').last_view === other + 1);
      assert.equal(progress(db, 'a-clicked').last_view, clicked + 1, `round ${round}`);
    }
  });
});

// A form open, or a counter step taken, while the back end changes the same series:
// what the back end stored stays, and the user's own change is made on it.
describe('a series changed by the back end while the user works on it', { timeout: 20 * 60_000 }, () => {
  let app;
  let session;
  let db;
  // [id, title, card]; the first two air every day: the first catch-up finishes the
  // first, a longer second one the second.
  const CHANGED = [
    ['f-editor', 'Open In Editor', { lifecycleState: 'live', airingDays: ALL_DAYS, currentCap: '4', lastView: '2', maxCaps: '6', watching: true }],
    ['f-calendar', 'Open In Calendar', { lifecycleState: 'live', airingDays: ALL_DAYS, currentCap: '4', lastView: '2', maxCaps: '14', watching: true }],
    ['c-up', 'Stepped Up', { lifecycleState: 'live', currentCap: '10', lastView: '5', maxCaps: '12', watching: true }],
    ['c-down', 'Stepped Down', { lifecycleState: 'live', currentCap: '10', lastView: '5', maxCaps: '12', watching: true }],
    ['c-reset', 'Reset Right After', { lifecycleState: 'live', currentCap: '12', lastView: '5', maxCaps: '12', watching: true }],
  ];
  const row = (id) => {
    const r = progress(db, id);
    return `${r.current_cap}|${r.last_view}|${r.lifecycle_state}|${r.finished}|${r.watching}|${r.pending}|${r.completed_local_day ?? 'NULL'}`;
  };

  before(async () => {
    app = await startApp({ env: WINDOW_ENV, screen: '1920x1080' });
    session = app.session;
    db = dbFile(app);
    await started(session);
    const reply = await session.invoke('catalog_persist_snapshot', { snapshot: seriesAtHome(CHANGED) });
    assert.equal(reply.ok, true, JSON.stringify(reply.error));
    sqlite(db, 'DELETE FROM notification_event');
    await reloadPage(session);
  });

  after(async () => {
    await app?.stop();
    for (const folder of [app?.appdata, app?.home]) if (folder) rmSync(folder, { recursive: true, force: true });
  });

  test('a catch-up finishes a series while its card editor or calendar form is open; a click on the active pill and Save keep it finished', async () => {
    const opens = [
      {
        id: 'f-editor',
        asleep: 4,
        async open() {
          await click(session, '.card[data-item-id="f-editor"]');
          await click(session, '[data-modal-open-edit]');
        },
        pill: (state) => `[data-anime-primary-state="${state}"]`,
        save: '[data-modal-save]',
      },
      {
        id: 'f-calendar',
        asleep: 12,
        async open() {
          await click(session, '[data-section="calendar"]');
          await session.waitFor('return !!document.querySelector(\'[data-cal-item-id="f-calendar"]\')');
          await session.execute(
            `const e = document.querySelector('[data-cal-item-id="f-calendar"]');
             const r = e.getBoundingClientRect();
             e.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: r.left + 5, clientY: r.top + 5, button: 2 }));`,
          );
          await click(session, '[data-ctx-edit]');
        },
        pill: (state) => `[data-calendar-form-primary-state="${state}"]`,
        save: '[data-calendar-form-save]',
      },
    ];
    for (const { id, asleep, open, pill, save } of opens) {
      await click(session, '[data-section="catalogo"]');
      await open();
      await session.waitFor('return document.querySelector(arguments[0])?.classList.contains("is-active")', { args: [pill('live')] });
      // Days asleep: the catch-up runs when the window comes back into view.
      asleepSince(db, asleep);
      await session.execute('window.dispatchEvent(new Event("focus"));');
      await waitUntil(() => progress(db, id).finished === 1);
      const finished = row(id);
      // The open form shows the finish, and the click changes nothing.
      await session.waitFor('return document.querySelector(arguments[0])?.classList.contains("is-active")', { args: [pill('finished')] });
      await click(session, pill('finished'));
      await click(session, save);
      await session.executeAsync('window.__brivantaFlushWrites().then(arguments[arguments.length - 1]);');
      assert.equal(row(id), finished, id);
      assert.match(finished, /^(6|14)\|\d+\|finished\|1\|0\|0\|/);
    }
  });

  test('+, - and Reset right after an attend that waits behind pictures are made on what the attend stored', async () => {
    const pictures = Array.from({ length: 8 }, (_, i) => `data:image/png;base64,${gradientPng(2600 + i, 2600).toString('base64')}`);
    const cases = [
      // [series, button, the rows either order gives]
      ['c-up', '[data-counter-inc]', ['10|10|live|0|1|0|NULL']],
      ['c-down', '[data-counter-dec]', ['10|9|live|0|1|0|NULL', '10|10|live|0|1|0|NULL']],
      ['c-reset', '[data-counter-reset]', [`12|0|finished|0|1|0|${localDay()}`, `12|12|finished|1|0|0|${localDay()}`]],
    ];
    for (const [id, button, either] of cases) {
      sqlite(db, 'DELETE FROM notification_event');
      addReminder(db, `ev-${id}`, id);
      await reloadPage(session);
      await click(session, '[data-section="notifications"]');
      await click(session, `[data-notification-attend="ev-${id}"]`);
      // Pictures first, then the attend: its answer waits for them.
      await session.execute(
        `const [pictures] = arguments;
         for (const url of pictures) window.__brivanta__.invoke('catalog_store_image_data_url', { imageDataUrl: url }).catch(() => {});
         document.querySelector('[data-notification-confirm-accept]').click();`,
        pictures,
      );
      await click(session, '[data-section="catalogo"]');
      await click(session, `.card[data-item-id="${id}"]`);
      await session.waitFor('return !!document.querySelector(arguments[0])', { args: [button] });
      const shown = await session.execute(
        `const shown = document.querySelector('[data-counter-input]').value;
         document.querySelector(arguments[0]).click();
         return shown;`,
        button,
      );
      // The step was taken on the card as it stood before the attend's answer.
      assert.equal(shown, '5', `${id}: the attend had already been answered`);
      await click(session, '[data-modal-close]');
      await session.executeAsync('window.__brivantaFlushWrites().then(arguments[arguments.length - 1]);');
      await waitUntil(() => sqlite(db, `SELECT status FROM notification_event WHERE id = 'ev-${id}'`)[0]?.status === 'attended', 60000);
      assert.ok(either.includes(row(id)), `${id}: ${row(id)} is none of ${either.join(', ')}`);
    }
  });
});

test('a title saved in the card editor is stored once the close has flushed the page, and after the close', { timeout: 10 * 60_000 }, async () => {
  const app = await startApp({ env: WINDOW_ENV });
  const folders = { appdata: app.appdata, home: app.home };
  const db = dbFile(app);
  const stopLoad = cpuLoad();
  let lost = 0;
  try {
    const { session } = app;
    await started(session);
    const reply = await session.invoke('catalog_persist_snapshot', { snapshot: seedSnapshot() });
    assert.equal(reply.ok, true, JSON.stringify(reply.error));
    await reloadPage(session);
    for (let round = 0; round < ROUNDS; round += 1) {
      await click(session, '.card[data-item-id="a-other"]');
      await click(session, '[data-modal-open-edit]');
      await click(session, '[data-title-editor="modal"]');
      await session.sendKeys(await session.findElement('[data-title-editor="modal"]'), ` ${round}`);
      // Save, and in the same task the flush the window runs before it goes. Once
      // the flush has settled the page holds its thread for a while, so that
      // nothing it had not sent by then can reach the database before it is read.
      await session.executeAsync(`const done = arguments[arguments.length - 1];
        document.querySelector("[data-modal-save]").click();
        window.__brivantaFlushWrites().then(() => {
          done();
          const until = Date.now() + 1500;
          while (Date.now() < until) {}
        });`);
      const title = sqlite(db, "SELECT title FROM media_item WHERE id = 'a-other'")[0].title;
      if (!title.endsWith(` ${round}`)) lost += 1;
      await new Promise((resolve) => setTimeout(resolve, 1600));
    }
    assert.equal(lost, 0, `${lost} of ${ROUNDS} edits not stored when the flush settled`);

    // The real close, right after a last Save.
    await click(session, '.card[data-item-id="a-other"]');
    await click(session, '[data-modal-open-edit]');
    await click(session, '[data-title-editor="modal"]');
    await session.sendKeys(await session.findElement('[data-title-editor="modal"]'), ' last');
    await session.execute('document.querySelector("[data-modal-save]").click();');
    await session.command('DELETE', '/window').catch(() => {});
    const deadline = Date.now() + 60000;
    while (programsOn(folders.appdata) > 0 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
    assert.equal(programsOn(folders.appdata), 0, 'the program should end when its window closes');
    assert.match(sqlite(db, "SELECT title FROM media_item WHERE id = 'a-other'")[0].title, / last$/);
  } finally {
    stopLoad();
    await app.stop();
    for (const folder of [folders.appdata, folders.home]) rmSync(folder, { recursive: true, force: true });
  }
});

test('a series made in the calendar form with a large picture, and the window closed at once, keeps its picture', { timeout: 10 * 60_000 }, async () => {
  const app = await startApp({ env: WINDOW_ENV });
  const folders = { appdata: app.appdata, home: app.home };
  const db = dbFile(app);
  const stopLoad = cpuLoad();
  try {
    const { session } = app;
    await started(session);
    const picture = path.join(app.home, 'large.png');
    writeFileSync(picture, gradientPng(4200, 4200));
    await click(session, '[data-section="calendar"]');
    await session.waitFor('return !!document.querySelector(".cal-weekDay")');
    await contextMenuOn(session, '.cal-weekDay .cal-weekDay__head', { fromTop: 20 });
    await click(session, '[data-ctx-cal-new-anime]');
    await session.waitFor('return document.activeElement?.matches(\'[data-title-editor="calendar_form"]\')');
    await session.sendKeys(await session.findElement('[data-title-editor="calendar_form"]'), 'Large Poster');
    await session.sendKeys(await session.findElement('[data-calendar-form-image-input]'), picture);
    // Save, and the close in the same breath: the picture is still being stored.
    await session.execute('document.querySelector("[data-calendar-form-save]").click();');
    await session.command('DELETE', '/window').catch(() => {});
    const deadline = Date.now() + 120000;
    while (programsOn(folders.appdata) > 0 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
    assert.equal(programsOn(folders.appdata), 0, 'the program should end when its window closes');
    const stored = sqlite(db, "SELECT image_src FROM media_item WHERE title = 'Large Poster'");
    assert.equal(stored.length, 1);
    assert.match(stored[0].image_src, /^imgfp:/);
  } finally {
    stopLoad();
    await app.stop();
    for (const folder of [folders.appdata, folders.home]) rmSync(folder, { recursive: true, force: true });
  }
});
