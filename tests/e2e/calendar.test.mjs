// The calendar in the real window: a seeded catalog shows its airing series on the
// right days in the day, week and month views; a series is created from a Thursday,
// edited and deleted from the calendar, and every change reaches the database.
// Screenshots of the three views in both languages at 1100 x 700 and 1920 x 1080.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { startApp } from './lib/harness.mjs';
import { encodePng } from './lib/png.mjs';
import { fullCard } from './catalog/seed.mjs';
import { captureWindow } from './catalog/capture.mjs';
import { contextMenuOn } from './lib/window.mjs';

// The shared-memory renderer: under Xvfb the DMA-BUF one never ticks the compositor.
const WINDOW_ENV = { WEBKIT_DISABLE_DMABUF_RENDERER: '1' };
const CODES = ['mon', 'tue', 'wed', 'thu', 'fri', 'sat', 'sun'];

// A 16:9 cover of two colours, so each series has a picture of its own.
function coverDataUrl(hue) {
  const width = 96;
  const height = 54;
  const rgb = (h, l) => {
    const f = (n) => {
      const k = (n + h / 30) % 12;
      return Math.round(255 * (l - 0.55 * Math.min(l, 1 - l) * Math.max(-1, Math.min(k - 3, 9 - k, 1))));
    };
    return [f(0), f(8), f(4)];
  };
  const png = encodePng(width, height, (x, y) => {
    const t = (x / width + y / height) / 2;
    return rgb((hue + 60 * t) % 360, 0.28 + 0.3 * t);
  });
  return `data:image/png;base64,${png.toString('base64')}`;
}

// [id, title, airing days as stored, the weekday codes they name, card fields]
const LIVE = { lifecycleState: 'live', watching: true };
const SERIES = [
  ['s-frieren', "Frieren: Beyond Journey's End", 'lunes, Miércoles', ['mon', 'wed'], { ...LIVE, tags: 'favourite', genders: 'Adventure, Fantasy, Drama' }],
  ['s-dandadan', 'Dandadan', 'jue', ['thu'], { ...LIVE, genders: 'Action, Comedy, Supernatural' }],
  ['s-apothecary', 'The Apothecary Diaries', 'sat,sun', ['sat', 'sun'], { ...LIVE, genders: 'Mystery, Drama, Historical' }],
  ['s-bluelock', 'Blue Lock', 'sábado', ['sat'], { lifecycleState: 'live', pending: true, genders: 'Sports' }],
  ['s-solo', 'Solo Leveling', 'Saturday', ['sat'], { ...LIVE, genders: 'Action, Fantasy' }],
  ['s-spy', 'Spy x Family', 'sab, wed', ['wed', 'sat'], { ...LIVE, tags: 'family night', genders: 'Comedy, Action' }],
  ['s-oshi', 'Oshi no Ko', 'wed', ['wed'], { ...LIVE, genders: 'Drama, Mystery' }],
  ['s-chainsaw', 'Chainsaw Man', 'tue', ['tue'], { ...LIVE, genders: 'Action, Horror' }],
  ['s-jujutsu', 'Jujutsu Kaisen', 'thu,sat', ['thu', 'sat'], { ...LIVE, genders: 'Action, Supernatural' }],
  ['s-sakamoto', 'Sakamoto Days', 'sat', ['sat'], { lifecycleState: 'live', pending: true, genders: 'Action, Comedy' }],
  ['s-orb', 'Orb: On the Movements of the Earth', 'sáb,dom', ['sat', 'sun'], { ...LIVE, genders: 'Historical, Drama' }],
  ['s-dungeon', 'Delicious in Dungeon', 'mié, jueves', ['wed', 'thu'], { ...LIVE, genders: 'Adventure, Comedy, Fantasy' }],
  ['s-onepiece', 'One Piece', 'domingo, sat', ['sat', 'sun'], { ...LIVE, tags: 'weekly, long runner', genders: 'Adventure, Action, Comedy' }],
  ['s-kusuriya', 'Kowloon Generic Romance', 'mon, sun', ['mon', 'sun'], { ...LIVE, genders: 'Romance, Mystery' }],
  ['s-ranking', 'Ranking of Kings', 'Wednesday', ['wed'], { ...LIVE, genders: 'Adventure, Fantasy' }],
  // The store keeps a series that is neither watched nor pending as pending, so this
  // one comes back from the database as a pending live series and shows.
  ['s-plain', 'Vinland Saga', 'fri', ['fri'], { lifecycleState: 'live' }],
  // Never shown: paused, finished, a movie.
  ['s-paused', 'Paused Show', 'mon,tue,wed,thu,fri,sat,sun', [], { lifecycleState: 'paused', watching: true }],
  ['s-finished', 'Mob Psycho 100', 'fri', [], { lifecycleState: 'finished', finished: true }],
];

function seedSnapshot() {
  const nodesById = {
    home: { id: 'home', kind: 'playlist', title: 'home', imageSrc: '' },
    'p-season': { id: 'p-season', kind: 'playlist', title: 'This Season', imageSrc: '' },
    'm-movie': { id: 'm-movie', kind: 'movie', title: 'Your Name', imageSrc: '' },
  };
  const childrenByPlaylistId = { home: ['p-season', 'm-movie'], 'p-season': [] };
  const parentById = { home: null, 'p-season': 'home', 'm-movie': 'home' };
  const detailsById = { 'm-movie': fullCard({ name: 'Your Name', airingDays: 'fri', ...LIVE }) };
  SERIES.forEach(([id, title, airingDays, , card], i) => {
    nodesById[id] = { id, kind: 'anime', title, imageSrc: coverDataUrl((i * 47) % 360) };
    const parent = i % 2 ? 'home' : 'p-season';
    parentById[id] = parent;
    childrenByPlaylistId[parent].push(id);
    detailsById[id] = fullCard({ name: title, airingDays, maxCaps: '24', currentCap: '6', lastView: '5', ...card });
  });
  return { nodesById, childrenByPlaylistId, parentById, currentPath: ['home'], detailsById, imageIndexByFingerprint: {} };
}

const expectedOn = (code) => SERIES.filter(([, , , days]) => days.includes(code)).map(([id]) => id).sort();

function weekdayOf(iso) {
  const [y, m, d] = iso.split('-').map(Number);
  return CODES[(new Date(y, m - 1, d).getDay() + 6) % 7];
}

function sqlite(file, query) {
  const out = execFileSync('sqlite3', ['-json', '-cmd', '.timeout 5000', file, query], { encoding: 'utf8' });
  return out.trim() === '' ? [] : JSON.parse(out);
}

describe('calendar', { timeout: 20 * 60_000 }, () => {
  let app;
  let db;
  const js = (script, ...args) => app.session.execute(script, ...args);
  const waitFor = (script, ...args) => app.session.waitFor(script, { args });
  const click = async (selector) => {
    await waitFor('const el = document.querySelector(arguments[0]); return !!el && !el.disabled;', selector);
    await app.session.click(await app.session.findElement(selector));
  };
  // The page's contextmenu event near the top of the element, as the window delivers it.
  const rightClick = (selector) => contextMenuOn(app.session, selector, { fromTop: 20 });
  const shownIds = (selector) => js('return [...document.querySelectorAll(arguments[0])].map((el) => el.dataset.calItemId).sort();', selector);
  // Waits for the view's entrance too: a dot clicked while the view still rises into
  // place is measured up to 12 pixels lower than where it comes to rest.
  const setView = async (view) => {
    await click(`[data-cal-view="${view}"]`);
    await waitFor('return !!document.querySelector(arguments[0])', `[data-cal-view="${view}"].is-active`);
    await waitFor('return !document.querySelector(".calendar--pre-enter, .calendar--entering, .cal-weekGrid--pre-enter, .cal-weekGrid--entering")');
  };
  const chooseLanguage = async (code) => {
    await click('[data-section="ajustes"]');
    await click('[data-settings-language-trigger]');
    await click(`[data-settings-language-option="${code}"]`);
    await click('[data-section="calendar"]');
    await waitFor('return !!document.querySelector(".calendar-shell")');
  };
  const resize = async (width, height) => {
    await app.session.setWindowRect({ x: 0, y: 0, width, height });
    await waitFor('return window.innerWidth === arguments[0]', width);
  };

  before(async () => {
    app = await startApp({ env: WINDOW_ENV, screen: '1920x1080' });
    db = path.join(app.appdata, 'brivanta', 'catalog.sqlite3');
    const seeded = await app.session.invoke('catalog_persist_snapshot', { snapshot: seedSnapshot() });
    assert.ok(seeded.ok, String(seeded.error));
    await js('location.reload();');
    await waitFor(`return document.readyState === 'complete' && !document.getElementById('boot-screen') && !!document.querySelector('[data-item-id="p-season"]');`);
    // The season's playlist is the catalog's current one when the calendar creates a series.
    await click('[data-item-id="p-season"]');
    await waitFor('return !!document.querySelector(\'[data-item-id="s-frieren"]\')');
    await click('[data-section="calendar"]');
    await waitFor('return !!document.querySelector(".cal-weekGrid")');
  });

  after(async () => {
    await app?.stop();
  });

  it('shows each airing series on its weekdays in the week, day and month views', async () => {
    const columns = await js('return [...document.querySelectorAll(".cal-weekDay")].map((el) => el.dataset.calIso);');
    assert.equal(columns.length, 7);
    assert.equal(weekdayOf(columns[0]), 'mon');
    for (const iso of columns) {
      assert.deepEqual(await shownIds(`.cal-weekDay[data-cal-iso="${iso}"] [data-cal-item-id]`), expectedOn(weekdayOf(iso)), iso);
    }

    await setView('day');
    const focus = await js('return document.querySelector(".cal-panel--day").dataset.calIso;');
    assert.deepEqual(await shownIds('.cal-panel--day [data-cal-item-id]'), expectedOn(weekdayOf(focus)));

    await setView('month');
    const cells = await js(
      'return [...document.querySelectorAll(".cal-dateCell")].map((el) => [el.dataset.calIso, Number(el.querySelector("[data-cal-month-total]")?.dataset.calMonthTotal ?? 0)]);',
    );
    assert.equal(cells.length, 42);
    for (const [iso, count] of cells) assert.equal(count, expectedOn(weekdayOf(iso)).length, iso);
    // Saturday has nine series: its dot is the violet one and its popup lists them.
    const saturday = cells.find(([iso]) => weekdayOf(iso) === 'sat')[0];
    assert.ok(await js('return document.querySelector(arguments[0]).classList.contains("is-red");', `[data-cal-month-count="${saturday}"]`));
    await click(`[data-cal-month-count="${saturday}"]`);
    await waitFor('return !!document.querySelector(".cal-monthPopup")');
    assert.deepEqual(await shownIds('.cal-monthPopup [data-cal-item-id]'), expectedOn('sat'));
    // The first Saturday lies in the grid's first row: the popup opens just below its
    // dot, inside the calendar's shell.
    await new Promise((resolve) => setTimeout(resolve, 300));
    const [popup, dot, shell] = await js(
      `return [".cal-monthPopup", arguments[0], ".calendar-shell"].map((s) => { const r = document.querySelector(s).getBoundingClientRect(); return { left: r.left, right: r.right, top: r.top, bottom: r.bottom }; });`,
      `[data-cal-month-count="${saturday}"]`,
    );
    assert.ok(popup.top >= dot.bottom && popup.top <= dot.bottom + 12, JSON.stringify({ popup, dot }));
    assert.ok(popup.left >= shell.left && popup.right <= shell.right, JSON.stringify({ popup, shell }));
    await captureWindow(app, 'calendar-month-popup-en_us-1100');
    await js('document.querySelector(".cal-monthPopup-backdrop").dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));');
    await waitFor('return !document.querySelector(".cal-monthPopup")');
    await setView('week');
  });

  it('looks finished in both languages at 1100 x 700 and 1920 x 1080', async () => {
    for (const [width, height] of [
      [1100, 700],
      [1920, 1080],
    ]) {
      await resize(width, height);
      for (const language of ['en_us', 'es_mx']) {
        await chooseLanguage(language);
        for (const view of ['week', 'day', 'month']) {
          await setView(view);
          await captureWindow(app, `calendar-${view}-${language}-${width}`);
        }
      }
    }
    assert.equal(await js('return document.querySelector(".cal-toggleBtn.is-active").textContent.trim();'), 'Mes');
    await chooseLanguage('en_us');
    await resize(1100, 700);
    await setView('week');
  });

  // The back end takes no picture over 32 MB: the form says so before reading the
  // file, in the user's language, and keeps the picture it had.
  it('refuses a picture over 32 MB in the form, before reading it, in both languages', async () => {
    const huge = path.join(app.home, 'huge.png');
    writeFileSync(huge, Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), Buffer.alloc(32 * 1024 * 1024)]));
    const monday = await js('return [...document.querySelectorAll(".cal-weekDay")].map((el) => el.dataset.calIso)[0];');
    for (const [language, message] of [
      ['en_us', 'This picture is larger than 32 MB. Choose a smaller file.'],
      ['es_mx', 'Esta imagen pesa más de 32 MB. Elige un archivo más pequeño.'],
    ]) {
      await chooseLanguage(language);
      await setView('week');
      await rightClick(`.cal-weekDay[data-cal-iso="${monday}"] .cal-weekDay__head`);
      await click('[data-ctx-cal-new-anime]');
      await waitFor('return document.activeElement?.matches(\'[data-title-editor="calendar_form"]\')');
      await app.session.sendKeys(await app.session.findElement('[data-calendar-form-image-input]'), huge);
      await waitFor('return document.querySelector("[data-calendar-form-image-error]")?.textContent.trim() === arguments[0]', message);
      assert.doesNotMatch(await js('return document.querySelector("[data-calendar-form] .modal__image").getAttribute("src");'), /^blob:/);
      await captureWindow(app, `calendar-form-picture-too-large-${language}-1100`);
      await click('[data-calendar-form-close]');
      await waitFor('return !document.querySelector("[data-calendar-form-backdrop]")');
    }
    await chooseLanguage('en_us');
    await setView('week');
  });

  it('creates a series from a Thursday, then edits and deletes series from the calendar', async () => {
    const thursday = await js('return [...document.querySelectorAll(".cal-weekDay")].map((el) => el.dataset.calIso)[3];');
    await rightClick(`.cal-weekDay[data-cal-iso="${thursday}"] .cal-weekDay__head`);
    await click('[data-ctx-cal-new-anime]');
    await waitFor('return document.activeElement?.matches(\'[data-title-editor="calendar_form"]\')');
    assert.ok(await js('return document.querySelector(\'[data-calendar-form-airday="thu"]\').classList.contains("is-active");'));
    await captureWindow(app, 'calendar-form-create-en_us-1100');
    await app.session.sendKeys(await app.session.findElement('[data-title-editor="calendar_form"]'), 'Kaiju No. 8');
    await click('[data-calendar-form-save]');
    await waitFor('return !document.querySelector("[data-calendar-form-backdrop]")');
    const query = `SELECT m.id, a.airing_days, a.lifecycle_state, a.watching, p.playlist_id FROM media_item m
                   JOIN anime_item a ON a.id = m.id JOIN playlist_media p ON p.media_item_id = m.id WHERE m.title = 'Kaiju No. 8'`;
    for (let i = 0; i < 600 && sqlite(db, query).length === 0; i++) await new Promise((resolve) => setTimeout(resolve, 100));
    const [created] = sqlite(db, query);
    assert.deepEqual({ ...created, id: undefined }, { id: undefined, airing_days: 'thu', lifecycle_state: 'paused', watching: 0, playlist_id: 'p-season' });

    // Edit: the airing days of Dandadan move from Thursday (stored as "jue") to Friday.
    await rightClick(`.cal-weekDay[data-cal-iso="${thursday}"] [data-cal-item-id="s-dandadan"]`);
    await click('[data-ctx-edit]');
    await waitFor('return !!document.querySelector("[data-calendar-form]")');
    assert.ok(await js('return document.querySelector(\'[data-calendar-form-airday="thu"]\').classList.contains("is-active");'));
    await click('[data-calendar-form-airday="thu"]');
    await click('[data-calendar-form-airday="fri"]');
    await captureWindow(app, 'calendar-form-edit-en_us-1100');
    await click('[data-calendar-form-save]');
    const days = () => sqlite(db, "SELECT airing_days FROM anime_item WHERE id = 's-dandadan'")[0]?.airing_days;
    for (let i = 0; i < 600 && days() !== 'fri'; i++) await new Promise((resolve) => setTimeout(resolve, 100));
    assert.equal(days(), 'fri');
    const friday = await js('return [...document.querySelectorAll(".cal-weekDay")].map((el) => el.dataset.calIso)[4];');
    assert.deepEqual(await shownIds(`.cal-weekDay[data-cal-iso="${friday}"] [data-cal-item-id]`), [...expectedOn('fri'), 's-dandadan'].sort());

    // Delete: Blue Lock goes after the confirmation, from the tables as from the week.
    const saturday = await js('return [...document.querySelectorAll(".cal-weekDay")].map((el) => el.dataset.calIso)[5];');
    await rightClick(`.cal-weekDay[data-cal-iso="${saturday}"] [data-cal-item-id="s-bluelock"]`);
    await click('[data-ctx-delete]');
    await click('[data-confirm-delete]');
    const left = () => sqlite(db, "SELECT id FROM media_item WHERE id = 's-bluelock'").length;
    for (let i = 0; i < 600 && left() !== 0; i++) await new Promise((resolve) => setTimeout(resolve, 100));
    assert.equal(left(), 0);
    assert.deepEqual(await shownIds('[data-cal-item-id="s-bluelock"]'), []);
  });
});
