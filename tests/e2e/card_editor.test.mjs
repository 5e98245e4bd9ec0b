// Tree editing and the card editor in the real window: context menu, creating and
// editing cards, a cropped picture, moving by drag and by menu, duplicate and
// delete with confirmation, and everything found again after a restart.

import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, renameSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { startApp } from './lib/harness.mjs';
import { encodePng, gradientPng } from './lib/png.mjs';
import { chooseLanguage as chooseCatalogLanguage, contextMenuOn, started } from './lib/window.mjs';

const ELEMENT_KEY = 'element-6066-11e4-a52e-4f735466cecf';

const [blue, sand] = [[58, 110, 165], [240, 194, 123]];

// A small PNG with a diagonal gradient, so a crop is visible in the screenshots.
function writePng(file, width, height) {
  writeFileSync(file, gradientPng(width, height));
}

function sqlite(file, query) {
  const out = execFileSync('sqlite3', ['-json', '-cmd', '.timeout 5000', file, query], { encoding: 'utf8' });
  return out.trim() === '' ? [] : JSON.parse(out);
}

// Every title stored in any table of the catalog that has a title column.
function storedTitles(db) {
  if (!existsSync(db)) return [];
  const tables = sqlite(db, `SELECT name FROM sqlite_master WHERE type = 'table'`).map((r) => r.name);
  return tables.flatMap((table) => {
    const cols = sqlite(db, `PRAGMA table_info("${table}")`).map((c) => c.name);
    return cols.includes('title') ? sqlite(db, `SELECT title FROM "${table}"`).map((r) => String(r.title)) : [];
  });
}

async function waitUntil(check, timeoutMs = 60000) {
  const deadline = Date.now() + timeoutMs;
  while (!check()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for: ${check}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// The page driven through WebDriver: real pointer input for clicks, right-clicks
// and drags, so the page's own handlers see what a user would send.
function driver(session) {
  const el = async (selector) => {
    await session.waitFor(`return !!document.querySelector(arguments[0])`, { args: [selector] });
    return session.findElement(selector);
  };
  // Each gesture starts from released buttons: the driver otherwise may still count
  // a button of an earlier gesture as held, and a press then arrives as a move.
  const pointer = async (actions) => {
    await session.command('DELETE', '/actions');
    await session.command('POST', '/actions', {
      actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions }],
    });
  };
  const origin = (id) => ({ [ELEMENT_KEY]: id });
  return {
    el,
    js: (script, ...args) => session.execute(script, ...args),
    waitFor: (script, ...args) => session.waitFor(script, { args }),
    async click(selector) {
      await session.click(await el(selector));
    },
    async type(selector, text) {
      await session.sendKeys(await el(selector), text);
    },
    // The context menu is asked for with the page's contextmenu event at a point of
    // the element (x, y from its centre). A right button pressed through the driver
    // stays held in the window's view afterwards, which would turn every later press
    // into a chorded move; the event itself is what the page listens to.
    rightClick: (selector, x = 0, y = 0) => contextMenuOn(session, selector, { dx: x, dy: y }),
    // Right-clicks the empty end of an element (the grid's free space after its cards).
    async rightClickEnd(selector) {
      const [w, h] = await session.execute(
        `const r = document.querySelector(arguments[0]).getBoundingClientRect(); return [r.width, r.height]`,
        selector,
      );
      await this.rightClick(selector, Math.floor(w / 2) - 8, Math.floor(h / 2) - 6);
    },
    async hover(selector) {
      await pointer([{ type: 'pointerMove', origin: origin(await el(selector)), x: 0, y: 0, duration: 0 }]);
    },
    // Presses on one element and releases on another, moving in steps as a hand would.
    async drag(fromSelector, toSelector, from = { x: 0, y: 0 }, to = { x: 0, y: 0 }) {
      const a = await el(fromSelector);
      const b = await el(toSelector);
      await pointer([
        { type: 'pointerMove', origin: origin(a), x: from.x, y: from.y, duration: 0 },
        { type: 'pointerDown', button: 0 },
        { type: 'pointerMove', origin: origin(a), x: from.x + 8, y: from.y + 8, duration: 50 },
        { type: 'pointerMove', origin: origin(b), x: Math.round((from.x + to.x) / 2), y: Math.round((from.y + to.y) / 2), duration: 100 },
        { type: 'pointerMove', origin: origin(b), x: to.x, y: to.y, duration: 100 },
        { type: 'pointerUp', button: 0 },
      ]);
    },
    // Lets the window paint what the last step changed before a screenshot.
    settle: () =>
      session.executeAsync(
        `const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 150)));`,
      ),
    cardIdByTitle: (title) =>
      session.execute(
        `return [...document.querySelectorAll('.cards .card')].find((c) => c.querySelector('.card__title').getAttribute('title') === arguments[0])?.dataset.itemId ?? null`,
        title,
      ),
    cardTitles: () => session.execute(`return [...document.querySelectorAll('.cards .card__title')].map((t) => t.getAttribute('title'))`),
  };
}

// While the catalog half of the back end is missing, the start-up's failed load
// opens the error report; it is closed so that the screens below can be used.
async function closeErrorReport(d) {
  await d.js(`document.querySelector('[data-backend-error-close]')?.click()`);
  await d.waitFor(`return !document.querySelector('[data-backend-error-backdrop]')`);
}

async function chooseLanguage(d, code) {
  await closeErrorReport(d);
  await chooseCatalogLanguage(d, code);
}

// Creates a card through the context menu and the editor; answers its id.
async function createCard(d, kind, title) {
  await d.rightClickEnd('.cards');
  await d.el('[data-ctx-shell]');
  if (kind === 'anime') await d.click('[data-ctx-open-submenu="new"]');
  else {
    if (kind !== 'playlist') await d.hover('[data-ctx-open-submenu="new"]');
    await d.click(`[data-ctx-new-kind="${kind}"]`);
  }
  await d.el('[data-title-editor="modal"].is-editing');
  await d.type('[data-title-editor="modal"]', title);
  return title;
}

async function cropPicture(d, app, file) {
  await d.type('[data-image-input]', file);
  await d.el('[data-modal-image-cropper-stage]');
  await d.waitFor(`const img = document.querySelector('[data-modal-image-cropper-image]'); return !!img && img.naturalWidth > 0`);
  // Draw a selection from the stage's upper left part towards its centre.
  await d.drag('[data-modal-image-cropper-stage]', '[data-modal-image-cropper-stage]', { x: -200, y: -120 }, { x: 60, y: 40 });
  await d.waitFor(`return !document.querySelector('[data-modal-image-cropper-accept]').disabled`);
  return app;
}

// A script that waits for the element's text and answers it.
function pollText(selector) {
  return `return new Promise((resolve) => {
    const seen = () => document.querySelector(${JSON.stringify(selector)})?.textContent.trim();
    const poll = () => (seen() ? resolve(seen()) : setTimeout(poll, 5));
    poll();
  })`;
}

// Selects the cropper's whole picture as far as the ratio allows: a drag from just
// inside the shown picture's top-left corner to beyond its bottom-right one.
async function selectWhole(session) {
  const [start, end] = await session.execute(
    `const img = document.querySelector('[data-modal-image-cropper-image]'); const r = img.getBoundingClientRect();
     const s = Math.min(r.width / img.naturalWidth, r.height / img.naturalHeight);
     const left = r.left + (r.width - img.naturalWidth * s) / 2, top = r.top + (r.height - img.naturalHeight * s) / 2;
     return [[Math.ceil(left) + 1, Math.ceil(top) + 1], [Math.min(innerWidth - 2, Math.round(r.right + 60)), Math.min(innerHeight - 2, Math.round(r.bottom + 60))]];`,
  );
  await session.command('DELETE', '/actions');
  await session.command('POST', '/actions', {
    actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [
      { type: 'pointerMove', x: start[0], y: start[1], duration: 0 },
      { type: 'pointerDown', button: 0 },
      { type: 'pointerMove', x: end[0], y: end[1], duration: 100 },
      { type: 'pointerUp', button: 0 },
    ] }],
  });
  await session.waitFor(`return !document.querySelector('[data-modal-image-cropper-accept]').disabled`);
}

// The size and two pixels (the centre, the middle of the top row) of the stored
// picture an asset address names.
function storedPicture(src) {
  const file = decodeURIComponent(new URL(src).pathname).replace(/^\/+/, '/');
  const [width, height, centre, top] = execFileSync(
    'convert',
    [file, '-format', '%w %h %[pixel:p{360,202}] %[pixel:p{360,2}]', 'info:'],
    { encoding: 'utf8' },
  ).trim().split(' ');
  return { width: Number(width), height: Number(height), centre, top };
}

// Whether ImageMagick's "srgb(r,g,b)" is within the JPEG's rounding of [r, g, b].
function nearColour(text, rgb) {
  const values = text.match(/\d+/g)?.map(Number) ?? [];
  return values.length >= 3 && rgb.every((value, i) => Math.abs(values[i] - value) <= 3);
}

test('the context menu, the card editor and the cropper in both languages', { timeout: 10 * 60_000 }, async () => {
  const app = await startApp();
  const d = driver(app.session);
  const picture = path.join(app.home, 'wide.png');
  writePng(picture, 640, 360);
  // An 8000 x 8000 picture: its upper 4500 rows blue, the rest sand, so the stored
  // cut tells whether the selection was made in the picture's own pixels.
  const huge = path.join(app.home, 'huge.png');
  const moved = path.join(app.home, 'moved.png');
  writeFileSync(huge, encodePng(8000, 8000, (x, y) => (y < 4500 ? blue : sand)));
  try {
    await started(app.session);
    for (const language of ['en_us', 'es_mx']) {
      await chooseLanguage(d, language);
      await d.rightClickEnd('.cards');
      await d.hover('[data-ctx-open-submenu="new"]');
      await d.el('.ctx--submenu.is-open');
      const items = await d.js(`return [...document.querySelectorAll('.ctx--root .ctx-item')].map((b) => b.textContent.trim().replace(/\\s+/g, ' '))`);
      assert.equal(items.length, 2);
      await d.settle();
      await app.saveScreenshot(`context-menu-grid-${language}`);
      await d.click('[data-ctx-open-submenu="new"]');
      await d.el('[data-title-editor="modal"].is-editing');
      assert.equal(await d.js(`return document.activeElement?.dataset.titleEditor ?? null`), 'modal');
      await d.type('[data-title-editor="modal"]', language === 'en_us' ? 'Frieren' : 'Sousou no Frieren');
      await d.type('[data-field="maxCaps"]', '28');
      // Suggested by the names the language shows: "Action" in English, "Acción" in Spanish.
      await d.type('[data-genre-field="modal"] .genreField__editor', language === 'en_us' ? 'act' : 'acc');
      await d.el('[data-genre-field="modal"] .genreField__suggestion.is-active');
      await d.type('[data-genre-field="modal"] .genreField__editor', '\uE007');
      await cropPicture(d, app, picture);
      await d.settle();
      await app.saveScreenshot(`card-editor-cropper-${language}`);
      await d.click('[data-modal-image-cropper-accept]');
      await d.waitFor(`return !document.querySelector('[data-modal-image-cropper-stage]') && document.querySelector('.modal__image').src.startsWith('asset:')`);
      // The large picture: the stage says it is preparing, then shows a copy at its own
      // size; a drag from the shown top-left corner past the bottom-right one takes the
      // picture's whole width, and the cropper says what it does until it is stored.
      await d.type('[data-image-input]', huge);
      assert.equal(await d.js(pollText('[data-cropper-preparing]')), language === 'en_us' ? 'Preparing the picture…' : 'Preparando la imagen…');
      await d.settle();
      await app.saveScreenshot(`card-editor-cropper-preparing-${language}`);
      await app.session.waitFor(`const img = document.querySelector('[data-modal-image-cropper-image]'); return !!img && img.complete && img.naturalWidth > 0`, { timeoutMs: 120000 });
      const copy = await d.js(`const img = document.querySelector('[data-modal-image-cropper-image]'); const stage = img.parentElement;
        return { width: img.naturalWidth, height: img.naturalHeight, box: Math.ceil(stage.clientHeight * devicePixelRatio) }`);
      assert.deepEqual([copy.width, copy.height], [copy.box, copy.box]);
      await selectWhole(app.session);
      await d.settle();
      await app.saveScreenshot(`card-editor-cropper-large-${language}`);
      // The picture was decoded as the cropper opened; Accept cuts from that and never
      // reads the file again, so a file moved away meanwhile is still stored.
      renameSync(huge, moved);
      await d.click('[data-modal-image-cropper-accept]');
      const progress = await d.js(pollText('[data-cropper-progress]'));
      assert.equal(progress, language === 'en_us' ? 'Preparing the picture…' : 'Preparando la imagen…');
      await app.saveScreenshot(`card-editor-cropper-progress-${language}`);
      await app.session.waitFor(
        `return !document.querySelector('[data-modal-image-cropper-stage]') && document.querySelector('.modal__image').src.startsWith('asset:')`,
        { timeoutMs: 120000 },
      );
      // 7981 x 4489 or so from the top, cut at 1440 px and stored at 720: all blue.
      const stored = storedPicture(await d.js(`return document.querySelector('.modal__image').src`));
      assert.deepEqual([stored.width, stored.height], [720, 405]);
      for (const colour of [stored.centre, stored.top]) assert.ok(nearColour(colour, blue), `${colour} is not the picture's upper blue`);
      renameSync(moved, huge);
      await d.settle();
      await app.saveScreenshot(`card-editor-${language}`);
      const genres = await d.js(`return document.querySelector('[data-genre-field="modal"] .genrePill__label')?.textContent ?? ''`);
      assert.equal(genres, language === 'en_us' ? 'Action' : 'Acción');
      // A close with changes asks first; Escape closes the question, not the editor.
      await d.click('[data-modal-close]');
      await d.el('[data-confirm-discard-accept]');
      await d.settle();
      await app.saveScreenshot(`discard-confirm-${language}`);
      await d.click('[data-confirm-discard-accept]');
      await d.waitFor(`return !document.querySelector('[data-modal-backdrop]')`);
    }
  } finally {
    await app.stop();
  }
});

test('cards made, moved, duplicated and deleted in the window are found again after a restart', { timeout: 10 * 60_000 }, async (t) => {
  const appdata = mkdtempSync(path.join(tmpdir(), 'brivanta-editor-e2e-'));
  t.after(() => rmSync(appdata, { recursive: true, force: true }));
  let app = await startApp({ appdata });
  try {
    await started(app.session);
    const d = driver(app.session);
    const picture = path.join(app.home, 'poster.png');
    writePng(picture, 800, 450);
    await d.el('.cards');

    // A playlist, a series with a cropped picture, and a movie.
    await createCard(d, 'playlist', 'Favourites');
    await d.click('[data-modal-save]');
    await createCard(d, 'anime', 'Frieren');
    await d.type('[data-field="maxCaps"]', '28');
    await d.type('[data-field="lastView"]', '3');
    await d.click('[data-anime-primary-state="live"]');
    await d.type('[data-field="currentCap"]', '10');
    await d.click('[data-airday="fri"]');
    await d.type('[data-field="source"]', 'example.com/frieren');
    await cropPicture(d, app, picture);
    await d.click('[data-modal-image-cropper-accept]');
    await d.waitFor(`return !document.querySelector('[data-modal-image-cropper-stage]')`);
    await d.click('[data-modal-save]');
    await createCard(d, 'movie', 'Your Name');
    await d.type('[data-field="releaseYear"]', '2016');
    await d.type('[data-field="durationMinutes"]', '106');
    await d.click('[data-modal-save]');
    await d.waitFor(`return document.querySelectorAll('.cards .card').length === 3`);

    // Counter: two steps up, one down; the badge follows.
    const series = await d.cardIdByTitle('Frieren');
    await d.click(`.card[data-item-id="${series}"]`);
    await d.click('[data-counter-inc]');
    await d.click('[data-counter-inc]');
    await d.click('[data-counter-dec]');
    assert.equal(await d.js(`return document.querySelector('[data-counter-input]').value`), '4');
    await d.settle();
    await app.saveScreenshot('card-counter-en_us');
    // Edit from the counter: a new title.
    await d.click('[data-modal-open-edit]');
    await d.click('[data-title-editor="modal"]');
    await d.type('[data-title-editor="modal"]', ' Beyond');
    await d.click('[data-modal-save]');
    await d.waitFor(`return !document.querySelector('[data-modal-backdrop]')`);

    // Move the movie into the playlist by dragging it onto the playlist's card.
    const playlist = await d.cardIdByTitle('Favourites');
    const movie = await d.cardIdByTitle('Your Name');
    await d.drag(`.card[data-item-id="${movie}"]`, `.card[data-item-id="${playlist}"]`);
    await d.waitFor(`return !document.querySelector('.card[data-item-id="${movie}"]')`);

    // Duplicate the series through the menu, then delete the copy with confirmation.
    const seriesTitle = 'Frieren Beyond';
    await d.rightClick(`.card[data-item-id="${series}"]`);
    await d.settle();
    await app.saveScreenshot('context-menu-item-en_us');
    await d.click('[data-ctx-duplicate]');
    await d.el('[data-title-editor="modal"]');
    assert.equal(await d.js(`return document.querySelector('[data-title-editor="modal"]').value`), `${seriesTitle} (copy)`);
    await d.click('[data-modal-save]');
    await d.waitFor(`return document.querySelectorAll('.cards .card').length === 3`);
    const copy = await d.cardIdByTitle(`${seriesTitle} (copy)`);
    assert.ok(copy);
    await d.rightClick(`.card[data-item-id="${copy}"]`);
    await d.click('[data-ctx-delete]');
    await d.el('[data-confirm-delete]');
    await d.settle();
    await app.saveScreenshot('delete-confirm-en_us');
    await d.click('[data-confirm-delete]');
    await d.waitFor(`return !document.querySelector('.card[data-item-id="${copy}"]')`);

    // Move the playlist's movie out again by the breadcrumb: open it, drag onto home.
    await d.click(`.card[data-item-id="${playlist}"]`);
    await d.el(`.card[data-item-id="${movie}"]`);
    await d.drag(`.card[data-item-id="${movie}"]`, '.crumb[data-crumb-id="home"]');
    await d.waitFor(`return !document.querySelector('.card[data-item-id="${movie}"]')`);
    await d.click('.crumb[data-crumb-id="home"]');
    await d.el(`.card[data-item-id="${movie}"]`);

    // Wait until the last save has reached the database, then restart on the same root.
    const db = path.join(appdata, 'brivanta', 'catalog.sqlite3');
    await waitUntil(() => {
      const titles = storedTitles(db);
      return titles.includes(seriesTitle) && titles.includes('Your Name') && !titles.some((t) => t.includes('(copy)'));
    });
    await app.stop({ keepFolders: true });
    app = await startApp({ appdata });
    await started(app.session);
    const d2 = driver(app.session);
    await d2.waitFor(`return document.querySelectorAll('.cards .card').length === 3`);
    assert.deepEqual(new Set(await d2.cardTitles()), new Set(['Favourites', seriesTitle, 'Your Name']));
    const badge = await d2.js(`return document.querySelector('.card[data-item-id="${series}"] .card__badge')?.textContent ?? ''`);
    assert.equal(badge, '4/28');

    const titles = storedTitles(db);
    for (const title of ['Favourites', seriesTitle, 'Your Name']) assert.ok(titles.includes(title), `${title} is stored`);
    assert.ok(!titles.some((t) => t.includes('(copy)')), 'the deleted copy is gone');

    const images = path.join(appdata, 'brivanta', 'images');
    const files = [];
    const walk = (dir) => {
      for (const name of readdirSync(dir)) {
        const full = path.join(dir, name);
        if (statSync(full).isDirectory()) walk(full);
        else files.push(full);
      }
    };
    if (existsSync(images)) walk(images);
    assert.equal(files.length, 1, `one stored picture: ${files.join(', ')}`);
  } finally {
    await app.stop({ keepFolders: true });
  }
});
