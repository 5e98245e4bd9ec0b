// The profile as a new user reads it, signed in through the fake account service,
// in both languages at 1100 x 700 and 1920 x 1080: the featured dialog keeps its
// tiles whole and scrolls with 11, 40, 120 and 2,000 items, heading each playlist's
// items; the page's labels, genres and counts follow the language; the statistics'
// labels fit. Screenshots: artifacts/e2e/profile-screens-*.png.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, afterEach, before, describe, it } from 'node:test';

import { captureWindow } from './catalog/capture.mjs';
import { fullCard } from './catalog/seed.mjs';
import { startAccountService } from './lib/account_service.mjs';
import { cleanPage } from './lib/clean_page.mjs';
import { registerFakeBrowser } from './lib/fake_browser.mjs';
import { takeKeyringTurn } from './lib/keyring_turn.mjs';
import { chooseLanguage, openWindow } from './lib/window.mjs';

const SIZES = [
  [1100, 700],
  [1920, 1080],
];
const LANGUAGES = ['en_us', 'es_mx'];
const GENRES = ['Adventure, Kids', 'Fantasy, Adventure', 'Action, Comedy', 'Aventuras, Infantil'];

// `count` series: up to ten at Home, the rest on shelves of fifty ("Shelf 01", ...).
function catalogOf(count) {
  const nodesById = { home: { id: 'home', kind: 'playlist', title: 'home', imageSrc: '' } };
  const childrenByPlaylistId = { home: [] };
  const parentById = { home: null };
  const detailsById = {};
  const add = (id, kind, title, parent) => {
    nodesById[id] = { id, kind, title, imageSrc: '' };
    parentById[id] = parent;
    childrenByPlaylistId[parent].push(id);
  };
  for (let i = 0; i < count; i++) {
    const shelf = i < 10 ? null : `shelf-${String(Math.floor((i - 10) / 50) + 1).padStart(2, '0')}`;
    if (shelf && !nodesById[shelf]) {
      add(shelf, 'playlist', `Shelf ${shelf.slice(-2)}`, 'home');
      childrenByPlaylistId[shelf] = [];
    }
    const id = `s-${String(i).padStart(4, '0')}`;
    const title = `Series number ${String(i).padStart(4, '0')}`;
    add(id, 'anime', title, shelf ?? 'home');
    detailsById[id] = fullCard({ name: title, genders: GENRES[i % GENRES.length], lifecycleState: 'live', watching: true, lastView: '3' });
  }
  return { nodesById, childrenByPlaylistId, parentById, currentPath: ['home'], detailsById, imageIndexByFingerprint: {} };
}

// One attended reminder, today at local noon: one active day this year.
function seedOneAttended(db) {
  const now = new Date();
  const noon = new Date(now.getFullYear(), now.getMonth(), now.getDate(), 12, 0, 0);
  const pad = (n) => String(n).padStart(2, '0');
  const day = `${noon.getFullYear()}-${pad(noon.getMonth() + 1)}-${pad(noon.getDate())}`;
  const at = noon.toISOString().replace(/\.\d{3}Z$/, 'Z');
  execFileSync('sqlite3', [
    db,
    `INSERT INTO notification_event (id, kind, anime_id, local_day, status, title_snapshot, image_src_snapshot, source_snapshot,
       first_eligible_at, last_notified_at, notified_count, attended_at, created_at, updated_at)
     VALUES ('seed-0', 'inactivity_catchup', 's-0000', '${day}', 'attended', 'Series number 0000', '', '', '${at}', NULL, 0, '${at}', '${at}', '${at}');`,
  ]);
}

describe('the profile in both languages', { timeout: 20 * 60_000 }, () => {
  let endKeyringTurn;
  let service;
  let home;
  let app;
  let p;

  const resize = async (width, height) => {
    await app.session.setWindowRect({ x: 0, y: 0, width, height });
    await p.waitFor('return innerWidth >= arguments[0] - 40 && innerHeight >= arguments[1] - 80', width, height);
  };
  const openProfile = async () => {
    await p.click('[data-section="perfil"]');
    await p.el('.profile-user-name');
    // Once the sign-in's gate has gone and the grid's entering animation has played.
    await p.waitFor(
      'const grid = document.querySelector(".profile-bento:not(.profile-bento--pre-enter)"); return !document.querySelector(".profile-auth-gate") && !!grid && grid.getAnimations({ subtree: true }).every((a) => a.playState !== "running");',
    );
  };
  // Stores a catalog through the back end and starts the page again on it.
  const useCatalog = async (snapshot) => {
    const reply = await app.session.invoke('catalog_persist_snapshot', { snapshot });
    assert.ok(reply.ok, JSON.stringify(reply.error));
    await p.js('window.__oldPage = true; location.reload();');
    await app.session.waitFor(
      "return !window.__oldPage && document.readyState === 'complete' && !document.getElementById('boot-screen') && !!document.querySelector('.cards');",
      { timeoutMs: 60000 },
    );
  };
  const everyScreen = async (step) => {
    try {
      for (const language of LANGUAGES) {
        await chooseLanguage(p, language);
        await openProfile();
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

  before(async () => {
    endKeyringTurn = await takeKeyringTurn();
    service = await startAccountService();
    home = mkdtempSync(path.join(tmpdir(), 'brivanta-profile-screens-home-'));
    registerFakeBrowser(home);
    ({ app, p } = await openWindow({
      snapshot: catalogOf(40),
      screen: '1920x1080',
      home,
      env: { BRIVANTA_TEST_ACCOUNT_SERVICE_URL: service.url, BRIVANTA_FAKE_BROWSER_LOG: path.join(home, 'browser.log') },
    }));
    seedOneAttended(path.join(app.appdata, 'brivanta', 'catalog.sqlite3'));
    await useCatalog(catalogOf(40));
    await resize(...SIZES[0]);
    await p.click('[data-section="perfil"]');
    await p.click('[data-login-provider="google"]');
    await p.el('.profile-user-name');
  });
  after(async () => {
    // Signed out again, so the next file that signs in starts from an empty keyring.
    await app?.session.invoke('auth_logout', {}).catch(() => {});
    await app?.stop();
    await service?.stop();
    if (home) rmSync(home, { recursive: true, force: true });
    await endKeyringTurn?.();
  });
  afterEach(async () => {
    await cleanPage(app.session);
  });

  it('reads its labels, genres and counts in the active language, and fits the statistics', async () => {
    const EXPECTED = {
      en_us: {
        labels: ['User info', 'Edit name', 'Stats'],
        genres: ['Adventure', 'Kids', 'Fantasy', 'Action', 'Comedy'],
        days: '1 day active this year',
      },
      es_mx: {
        labels: ['Datos del usuario', 'Editar nombre', 'Estadísticas'],
        genres: ['Aventuras', 'Infantil', 'Fantasía', 'Acción', 'Comedia'],
        days: '1 día activo este año',
      },
    };
    await everyScreen(async (language, width) => {
      await p.js('document.querySelector(".profile-shell__scroll").scrollTop = 0');
      const seen = await p.js(`
        const label = (s) => document.querySelector(s)?.getAttribute('aria-label');
        return {
          labels: [label('.profile-user-card'), label('[data-profile-edit-name]'), label('.profile-stats-card')],
          genres: [...document.querySelectorAll('.profile-genre-tag')].map((tag) => tag.textContent.trim()),
          days: document.querySelector('.profile-heatmap__label').textContent.trim(),
          cut: [...document.querySelectorAll('.profile-stat__label, .profile-stat__value')]
            .filter((el) => el.scrollWidth > el.clientWidth + 0.5)
            .map((el) => el.textContent.trim()),
        };`);
      assert.deepEqual(seen, { ...EXPECTED[language], cut: [] }, `${language} ${width}`);
      await captureWindow(app, `profile-screens-grid-${language}-${width}`);
      await p.js('document.querySelector(".profile-heatmap-card").scrollIntoView({ block: "end" })');
      await captureWindow(app, `profile-screens-activity-${language}-${width}`);
    });
  });

  // The tiles in the list's view: their heights, their pictures' heights, whether
  // each title shows whole, and the list's headings and state.
  const dialogShape = () =>
    p.js(`
      const list = document.querySelector('[data-profile-pins-list]');
      const view = list.getBoundingClientRect();
      const items = [...list.querySelectorAll('.profile-pins-modal__item')];
      const inView = items.filter((el) => { const r = el.getBoundingClientRect(); return r.top >= view.top - 0.5 && r.bottom <= view.bottom + 0.5; });
      const height = (el) => Math.round(el.getBoundingClientRect().height);
      return {
        tiles: [...new Set(inView.map(height))],
        thumbs: [...new Set(inView.map((el) => height(el.querySelector('.profile-pins-modal__item-thumb'))))],
        titlesWhole: inView.every((el) => { const t = el.querySelector('.profile-pins-modal__item-title'); return t.clientHeight >= 15 && t.scrollHeight <= t.clientHeight + 1; }),
        inView: inView.length,
        drawn: items.length,
        scrolls: list.scrollHeight > list.clientHeight + 1,
        headings: [...list.querySelectorAll('.profile-pins-modal__groupTitle')].map((h) => h.textContent.trim()),
      };`);

  it('keeps the featured tiles whole and lets the list scroll, a heading over each playlist, with 11 to 2,000 items', async () => {
    const tileHeight = {};
    for (const count of [11, 40, 120, 2000]) {
      await useCatalog(catalogOf(count));
      const shelves = Math.ceil(Math.max(0, count - 10) / 50);
      await everyScreen(async (language, width) => {
        await p.click('.profile-pins-card [data-profile-open-pins]');
        await p.el('.profile-pins-modal__item');
        const shape = await dialogShape();
        const name = `${count} items, ${language} ${width}`;
        // Every tile in view has one height, the same whatever the number of items.
        assert.equal(shape.tiles.length, 1, `${name}: ${shape.tiles}`);
        tileHeight[width] ??= shape.tiles[0];
        assert.equal(shape.tiles[0], tileHeight[width], name);
        assert.ok(shape.thumbs[0] >= 70, `${name}: pictures ${shape.thumbs}`);
        assert.equal(shape.titlesWhole, true, name);
        assert.ok(shape.inView >= 4, `${name}: ${shape.inView} tiles in view`);
        if (count >= 40) assert.equal(shape.scrolls, true, name);
        const homeName = language === 'es_mx' ? 'Inicio' : 'Home';
        assert.deepEqual(shape.headings.slice(0, 2), count > 10 ? [homeName, 'Shelf 01'] : [homeName], name);
        // 2,000 items open with their first few hundred drawn; the rest follow the scroll.
        if (count === 2000) assert.ok(shape.drawn <= 200, `${name}: ${shape.drawn} drawn at first`);
        if (count !== 11 && count !== 120) await captureWindow(app, `profile-screens-pins-${count}-${language}-${width}`);
        if (count === 2000 && language === 'en_us' && width === 1100) {
          // Scrolled to the end step by step, the list reaches the last shelf's last item.
          for (let drawn = shape.drawn; drawn < count; ) {
            await p.js('const list = document.querySelector("[data-profile-pins-list]"); list.scrollTop = list.scrollHeight;');
            await p.waitFor('return document.querySelectorAll(".profile-pins-modal__item").length > arguments[0]', drawn);
            drawn = (await dialogShape()).drawn;
          }
          const end = await p.js(`
            const list = document.querySelector('[data-profile-pins-list]');
            list.scrollTop = list.scrollHeight;
            const items = list.querySelectorAll('.profile-pins-modal__item');
            return [items.length, items[items.length - 1].dataset.profileTogglePin, list.querySelectorAll('.profile-pins-modal__group').length];`);
          assert.deepEqual(end, [2000, 's-1999', shelves + 1]);
          const last = await dialogShape();
          assert.equal(last.tiles.length, 1);
          assert.equal(last.tiles[0], tileHeight[width]);
          await captureWindow(app, `profile-screens-pins-2000-end-${language}-${width}`);
        }
        await p.click('.profile-pins-modal__close');
        await p.waitFor('return !document.querySelector(".profile-pins-modal")');
      });
    }
  });
});
