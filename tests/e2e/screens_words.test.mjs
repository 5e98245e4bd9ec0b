// What the screens say, in the real window, in both languages at 1100 x 700 and
// 1920 x 1080: a search that finds nothing in the open playlist says so; genre
// suggestions offer the names the user sees and store the one chosen; the
// calendar's genre chips are the active language's names, accents included; the
// Menu key opens nothing on a sidebar item. Screenshots: artifacts/e2e/words-*.png.

import assert from 'node:assert/strict';
import { after, afterEach, before, describe, it } from 'node:test';

import { captureWindow } from './catalog/capture.mjs';
import { fullCard } from './catalog/seed.mjs';
import { cleanPage } from './lib/clean_page.mjs';
import { chooseLanguage, openWindow } from './lib/window.mjs';

const SIZES = [
  [1100, 700],
  [1920, 1080],
];
const LANGUAGES = ['en_us', 'es_mx'];
const TODAY = ['sun', 'mon', 'tue', 'wed', 'thu', 'fri', 'sat'][new Date().getDay()];

// Home holds a playlist with Frieren in it, and two series that air today.
function snapshot() {
  const node = (id, kind, title) => ({ id, kind, title, imageSrc: '' });
  const live = (name, genders) => fullCard({ name, genders, lifecycleState: 'live', watching: true, airingDays: TODAY, maxCaps: '12', currentCap: '3', lastView: '2' });
  return {
    nodesById: {
      home: node('home', 'playlist', 'home'),
      shelf: node('shelf', 'playlist', 'Shelf'),
      frieren: node('frieren', 'anime', 'Frieren'),
      dungeon: node('dungeon', 'anime', 'Delicious in Dungeon'),
      mob: node('mob', 'anime', 'Mob Psycho 100'),
    },
    childrenByPlaylistId: { home: ['shelf', 'dungeon', 'mob'], shelf: ['frieren'] },
    parentById: { home: null, shelf: 'home', frieren: 'shelf', dungeon: 'home', mob: 'home' },
    currentPath: ['home'],
    detailsById: {
      frieren: live('Frieren', 'Adventure, Fantasy'),
      dungeon: live('Delicious in Dungeon', 'Fantasy, Kids'),
      mob: live('Mob Psycho 100', 'Action, Comedy'),
    },
    imageIndexByFingerprint: {},
  };
}

describe('the words on the screens, in both languages', { timeout: 20 * 60_000 }, () => {
  let app;
  let p;

  const resize = async (width, height) => {
    await app.session.setWindowRect({ x: 0, y: 0, width, height });
    await p.waitFor('return innerWidth >= arguments[0] - 40 && innerHeight >= arguments[1] - 80', width, height);
  };
  const everyScreen = async (step) => {
    try {
      for (const language of LANGUAGES) {
        await chooseLanguage(p, language);
        for (const [width, height] of SIZES) {
          await resize(width, height);
          await step(language, width, height);
        }
      }
    } finally {
      await cleanPage(app.session);
      await resize(...SIZES[0]);
      await chooseLanguage(p, 'en_us');
    }
  };
  const search = async (text) => {
    await p.js(
      `const input = document.querySelector('[data-catalog-search-input]'); input.value = arguments[0]; input.dispatchEvent(new InputEvent('input', { bubbles: true }));`,
      text,
    );
    await p.waitFor('return document.querySelector("[data-catalog-search-input]").value === arguments[0]', text);
  };

  before(async () => {
    ({ app, p } = await openWindow({ snapshot: snapshot(), screen: '1920x1080' }));
    await resize(...SIZES[0]);
  });
  after(async () => {
    await app?.stop();
  });
  afterEach(async () => {
    await cleanPage(app.session);
    await search('').catch(() => {});
  });

  it('says that nothing in the open playlist matches a search', async () => {
    const said = { en_us: 'No matches in this playlist', es_mx: 'No hay coincidencias en esta lista' };
    await everyScreen(async (language, width) => {
      await search('frie');
      await p.waitFor('return document.querySelectorAll(".cards > .card").length === 0');
      const seen = await p.js(`
        const line = document.querySelector('[data-catalog-no-matches]');
        const r = line.getBoundingClientRect();
        const shell = document.querySelector('.cards-shell').getBoundingClientRect();
        return [line.textContent.trim(), line.getAttribute('role'), r.top >= shell.top && r.bottom <= shell.bottom && r.height > 0];`);
      assert.deepEqual(seen, [said[language], 'status', true], `${language} ${width}`);
      await captureWindow(app, `words-no-matches-${language}-${width}`);
      // Inside the playlist the same text finds Frieren, and nothing is said.
      await search('');
      await p.click('.card[data-item-id="shelf"]');
      await p.el('[data-crumb-id="home"]');
      await search('frie');
      await p.el('.card[data-item-id="frieren"]');
      assert.equal(await p.js('return document.querySelector("[data-catalog-no-matches]").textContent.trim()'), '');
      await search('');
      await p.click('[data-crumb-id="home"]');
      await p.el('.card[data-item-id="shelf"]');
    });
  });

  it("suggests genres by the names the language shows, and stores the one chosen", async () => {
    const offered = { en_us: ['Fantasy'], es_mx: ['Fantasía', 'Infantil'] };
    await everyScreen(async (language, width) => {
      await p.rightClick('.card[data-item-id="mob"]');
      await p.click('[data-ctx-edit]');
      const editor = '[data-genre-field="modal"] .genreField__editor';
      await p.el(editor);
      await p.type(editor, 'Fant');
      await p.el('[data-genre-field="modal"] .genreField__suggestion.is-active');
      const labels = await p.js('return [...document.querySelectorAll("[data-genre-field=\\"modal\\"] .genreField__suggestion")].map((s) => s.textContent.trim())');
      assert.deepEqual(labels, offered[language], `${language} ${width}`);
      await captureWindow(app, `words-genre-suggestions-${language}-${width}`);
      await p.keys('ArrowDown', 'Enter');
      const chosen = await p.js(`
        return [[...document.querySelectorAll('[data-genre-field="modal"] .genrePill__label')].map((l) => l.textContent.trim()),
                document.activeElement?.matches(arguments[0]) ?? false];`, editor);
      // Down from the first suggestion moves to the next one, round to the first.
      const expected = language === 'en_us' ? 'Fantasy' : 'Infantil';
      assert.deepEqual(chosen, [[language === 'en_us' ? 'Action' : 'Acción', language === 'en_us' ? 'Comedy' : 'Comedia', expected], true]);
      // A series without a picture has nothing for Remove to take away.
      assert.equal(await p.js('return document.querySelector("[data-image-remove]").disabled'), true);
      await p.click('[data-modal-close]');
      await p.el('[data-confirm-discard-accept]');
      await p.click('[data-confirm-discard-accept]');
      await p.waitFor('return !document.querySelector("[data-modal-backdrop]")');
    });
  });

  it("names the calendar's genre chips in the active language, accents included", async () => {
    const chips = { en_us: ['Adventure', 'Fantasy', 'Kids'], es_mx: ['Aventuras', 'Fantasía', 'Infantil'] };
    await everyScreen(async (language, width) => {
      await p.click('[data-section="calendar"]');
      await p.click('[data-cal-view="day"]');
      await p.el('[data-cal-item-id="dungeon"] .cal-pill');
      const seen = await p.js(`
        const pills = (id) => [...document.querySelectorAll('[data-cal-item-id="' + id + '"] .cal-pill')].map((pill) => pill.textContent.trim());
        return [...new Set([...pills('frieren'), ...pills('dungeon')])];`);
      assert.deepEqual(seen, chips[language], `${language} ${width}`);
      await captureWindow(app, `words-calendar-day-${language}-${width}`);
      await p.click('[data-section="catalogo"]');
      await p.el('.cards');
    });
  });

  it('opens no menu from the keyboard on a sidebar item, and keeps the focus there', async () => {
    await p.js('document.querySelector(\'.nav-item[data-section="calendar"]\').focus()');
    await p.keys(['Shift', 'F10']);
    await app.session.executeAsync('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(done));');
    const seen = await p.js('return [!!document.querySelector("[data-ctx-shell]"), document.activeElement?.dataset.section ?? null]');
    assert.deepEqual(seen, [false, 'calendar']);
    await captureWindow(app, 'words-menu-key-sidebar-en_us-1100');
    // A card, by contrast, opens its menu on the same keys.
    await p.js('document.querySelector(\'.card[data-item-id="mob"]\').focus()');
    await p.keys(['Shift', 'F10']);
    await p.el('[data-ctx-shell] [data-ctx-edit]');
    await p.waitFor('return !!document.activeElement?.closest("[data-ctx-shell]")');
  });
});
