// Parts of the screens that must neither cover one another nor leave the window,
// in the real window at 1100 x 700 and 1920 x 1080 and in both languages: the
// Save button of the card editor and of the calendar form covers no field or label,
// before any scrolling and at the body's end, the New submenu opened near the bottom-right corner
// stays inside the window, the month's day popup never covers its own count dot and
// shows the items' tags and genres, and the week grid shows whole columns only.
// Screenshots: artifacts/e2e/fit-*.png.

import assert from 'node:assert/strict';
import { after, afterEach, before, describe, it } from 'node:test';

import { fullCard } from './catalog/seed.mjs';
import { captureWindow } from './catalog/capture.mjs';
import { cleanPage } from './lib/clean_page.mjs';
import { chooseLanguage, openWindow } from './lib/window.mjs';

const SIZES = [
  [1100, 700],
  [1920, 1080],
];
const LANGUAGES = ['en_us', 'es_mx'];

// Thirty series fill the grid past the window's bottom. Only three show in the
// calendar: one airs on Sundays, two on Saturdays (the others are paused), so the
// month has days of one and of two series in its lower rows.
function snapshot() {
  const nodesById = { home: { id: 'home', kind: 'playlist', title: 'home', imageSrc: '' } };
  const childrenByPlaylistId = { home: [] };
  const parentById = { home: null };
  const detailsById = {};
  for (let i = 0; i < 30; i++) {
    const id = `s-${String(i).padStart(2, '0')}`;
    const title = `Series number ${i}`;
    nodesById[id] = { id, kind: 'anime', title, imageSrc: '' };
    parentById[id] = 'home';
    childrenByPlaylistId.home.push(id);
    const airing = i === 0 ? 'sun' : i <= 2 ? 'sat' : '';
    detailsById[id] = fullCard({
      name: title,
      lifecycleState: airing ? 'live' : 'paused',
      watching: true,
      airingDays: airing,
      tags: 'weekly, favourite',
      genders: 'Action, Comedy',
      maxCaps: '24',
      currentCap: '6',
      lastView: '5',
    });
  }
  nodesById['m-00'] = { id: 'm-00', kind: 'movie', title: 'A movie', imageSrc: '' };
  parentById['m-00'] = 'home';
  childrenByPlaylistId.home.unshift('m-00');
  detailsById['m-00'] = fullCard({ name: 'A movie', tags: 'rewatch', saga: 'Saga', chronologyNote: 'After the first season.', releaseYear: '2016', durationMinutes: '107' });
  return { nodesById, childrenByPlaylistId, parentById, currentPath: ['home'], detailsById, imageIndexByFingerprint: {} };
}

describe('nothing covered, nothing out of the window', { timeout: 20 * 60_000 }, () => {
  let app;
  let p;

  const resize = async (width, height) => {
    await app.session.setWindowRect({ x: 0, y: 0, width, height });
    await p.waitFor('return innerWidth >= arguments[0] - 40 && innerHeight >= arguments[1] - 80', width, height);
  };
  const section = async (name) => {
    await p.js(`document.querySelector('[data-section="${name}"]').click()`);
    await p.waitFor('return document.querySelector(".nav-item.is-active")?.dataset.section === arguments[0]', name);
  };
  // Each entry is [width, height, language]; the window ends at its first size in English.
  const everyScreen = async (step) => {
    try {
      for (const language of LANGUAGES) {
        await chooseLanguage(p, language);
        for (const [width, height] of SIZES) {
          await resize(width, height);
          await step(width, height, language);
        }
      }
    } finally {
      await cleanPage(app.session);
      await resize(...SIZES[0]);
      await chooseLanguage(p, 'en_us');
    }
  };
  // The controls and labels of a body that the Save bar covers, in the first view
  // (before any scrolling) and once the body is scrolled to its end.
  const coveredBySave = (body, bar, fields) =>
    p.js(
      `const body = document.querySelector(arguments[0]);
       // Only the part of a field that the body shows counts; the rest is scrolled away.
       const covered = () => {
         const bar = document.querySelector(arguments[1]).getBoundingClientRect();
         const view = body.getBoundingClientRect();
         return [...body.querySelectorAll(arguments[2])].filter((el) => {
           const box = el.getBoundingClientRect();
           const r = { top: Math.max(box.top, view.top), bottom: Math.min(box.bottom, view.bottom), left: box.left, right: box.right };
           if (box.width === 0 || r.bottom - r.top <= 0.5) return false;
           return r.bottom > bar.top + 0.5 && r.top < bar.bottom && r.right > bar.left && r.left < bar.right;
         }).map((el) => el.dataset.field ?? el.dataset.calendarFormField ?? el.textContent.trim().slice(0, 30));
       };
       body.scrollTop = 0;
       const firstView = covered();
       body.scrollTop = body.scrollHeight;
       return { firstView, atEnd: covered() };`,
      body,
      bar,
      fields,
    );

  before(async () => {
    ({ app, p } = await openWindow({ snapshot: snapshot(), screen: '1920x1080' }));
    await resize(...SIZES[0]);
    await p.el('.card[data-item-id="s-01"]');
  });
  after(async () => {
    await app?.stop();
  });
  afterEach(async () => {
    await cleanPage(app.session);
  });

  it("leaves the card editor's fields and labels clear of the Save button, at its top and its end", async () => {
    await everyScreen(async (width, height, language) => {
      for (const id of ['s-01', 'm-00']) {
        await p.rightClick(`.card[data-item-id="${id}"]`);
        await p.click('[data-ctx-edit]');
        await p.el('[data-modal-save]');
        assert.deepEqual(
          await coveredBySave('[data-modal-layer] .modal__body', '[data-modal-layer] .modal__saveBar', '[data-field], label, .field__label'),
          { firstView: [], atEnd: [] },
          `${id} ${language} ${width}x${height}`,
        );
        await captureWindow(app, `fit-editor-bottom-${id}-${language}-${width}x${height}`);
        await p.js('document.querySelector("[data-modal-layer] .modal__body").scrollTop = 0');
        await captureWindow(app, `fit-editor-top-${id}-${language}-${width}x${height}`);
        await p.click('[data-modal-close]');
        await p.waitFor('return !document.querySelector("[data-modal-backdrop]")');
      }
    });
  });

  it('opens the New submenu upwards near the bottom-right corner, every kind inside the window', async () => {
    await everyScreen(async (width, height, language) => {
      await p.js('const shell = document.querySelector(".cards-shell"); shell.scrollTop = shell.scrollHeight;');
      const [x, y] = await p.js('const r = document.querySelector(".cards-shell").getBoundingClientRect(); return [Math.round(r.right - 14), Math.round(r.bottom - 14)];');
      await p.rightClickAt(x, y);
      await p.el('[data-ctx-open-submenu="new"]');
      await p.hover('[data-ctx-open-submenu="new"]');
      await p.el('.ctx--submenu.is-open');
      const outside = await p.js(
        `return [...document.querySelectorAll('[data-ctx-shell] .ctx-item')].filter((e) => {
           const r = e.getBoundingClientRect();
           return r.left < 0 || r.top < 0 || r.right > innerWidth || r.bottom > innerHeight;
         }).map((e) => e.textContent.trim());`,
      );
      assert.deepEqual(outside, [], `${language} ${width}x${height}`);
      await captureWindow(app, `fit-new-submenu-${language}-${width}x${height}`);
      await cleanPage(app.session);
    });
  });

  it("places the month's day popup off its count dot and shows its items' tags and genres", async () => {
    await everyScreen(async (width, height, language) => {
      await section('calendar');
      await p.click('[data-cal-view="month"]');
      await p.el('[data-cal-view="month"].is-active');
      // Days of the grid's lower three rows (the popup opens above them) with one and two series.
      const dots = await p.js(
        `const cells = [...document.querySelectorAll('.cal-dateCell')];
         const pick = (n) => cells.slice(21).map((c) => c.querySelector('[data-cal-month-total="' + n + '"]')).find(Boolean)?.dataset.calMonthCount;
         return [pick(1), pick(2)];`,
      );
      for (const iso of dots) {
        assert.ok(iso, `a lower-row day: ${JSON.stringify(dots)}`);
        await p.click(`[data-cal-month-count="${iso}"]`);
        await p.el('.cal-monthPopup');
        // Once the opening animation has played.
        await p.waitFor('return document.querySelector(".cal-monthPopup").getAnimations().every((a) => a.playState === "finished")');
        const seen = await p.js(
          `const box = (s) => document.querySelector(s).getBoundingClientRect();
           const popup = box('.cal-monthPopup'), dot = box('[data-cal-month-count="' + arguments[0] + '"]');
           const meta = document.querySelector('.cal-monthPopup .cal-item__meta');
           return {
             coversDot: popup.bottom > dot.top && popup.top < dot.bottom && popup.right > dot.left && popup.left < dot.right,
             inWindow: popup.top >= 0 && popup.bottom <= innerHeight,
             meta: meta && meta.offsetHeight > 0 ? [...meta.querySelectorAll('.cal-pill')].map((pill) => pill.textContent.trim()).join(' ') : '',
           };`,
          iso,
        );
        const genres = language === 'es_mx' ? 'Acción Comedia' : 'Action Comedy';
        assert.deepEqual(seen, { coversDot: false, inWindow: true, meta: `weekly favourite ${genres}` }, `${iso} ${language} ${width}x${height}`);
        await captureWindow(app, `fit-month-popup-${iso === dots[0] ? 1 : 2}-${language}-${width}x${height}`);
        await p.js('document.querySelector(".cal-monthPopup-backdrop").dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));');
        await p.waitFor('return !document.querySelector(".cal-monthPopup")');
      }
    });
  });

  it('shows the week grid in whole columns, at its start and at its end', async () => {
    await everyScreen(async (width, height, language) => {
      await section('calendar');
      await p.click('[data-cal-view="week"]');
      await p.el('[data-cal-view="week"].is-active');
      await p.waitFor('return !document.querySelector(".cal-weekGrid--pre-enter, .cal-weekGrid--entering")');
      // The columns the grid's edges cut, at the start and once scrolled to the end.
      const cut = await p.js(
        `const grid = document.querySelector('[data-cal-week-scroll]');
         const cutNow = () => {
           const box = grid.getBoundingClientRect();
           return [...grid.children].filter((column) => {
             const r = column.getBoundingClientRect();
             const shown = Math.min(r.right, box.right) - Math.max(r.left, box.left);
             return shown > 1 && shown < r.width - 1;
           }).map((column) => column.dataset.calIso);
         };
         grid.scrollLeft = 0;
         const atStart = cutNow();
         grid.scrollLeft = grid.scrollWidth;
         return { atStart, atEnd: cutNow() };`,
      );
      assert.deepEqual(cut, { atStart: [], atEnd: [] }, `${language} ${width}x${height}`);
      await captureWindow(app, `fit-week-end-${language}-${width}x${height}`);
      await p.js('document.querySelector("[data-cal-week-scroll]").scrollLeft = 0');
      await captureWindow(app, `fit-week-start-${language}-${width}x${height}`);
    });
  });

  it("leaves the calendar form's fields and labels clear of the Save button, at its top and its end", async () => {
    await everyScreen(async (width, height, language) => {
      await section('calendar');
      await p.click('[data-cal-view="week"]');
      await p.el('[data-cal-view="week"].is-active');
      await p.waitFor('return !document.querySelector(".cal-weekGrid--pre-enter, .cal-weekGrid--entering")');
      await p.js('document.querySelector(\'[data-cal-item-id="s-01"]\').scrollIntoView({ block: "nearest", inline: "nearest" })');
      await p.rightClick('[data-cal-item-id="s-01"]');
      await p.click('[data-ctx-edit]');
      await p.el('[data-calendar-form-save]');
      assert.deepEqual(
        await coveredBySave('[data-calendar-form] .modal__body', '[data-calendar-form] .modal__saveBar', '[data-calendar-form-field], label, .field__label'),
        { firstView: [], atEnd: [] },
        `${language} ${width}x${height}`,
      );
      await captureWindow(app, `fit-calendar-form-bottom-${language}-${width}x${height}`);
      await p.js('document.querySelector("[data-calendar-form] .modal__body").scrollTop = 0');
      await captureWindow(app, `fit-calendar-form-top-${language}-${width}x${height}`);
      await p.click('[data-calendar-form-close]');
      await p.waitFor('return !document.querySelector("[data-calendar-form]")');
    });
  });
});
