// The catalog browser in the real window: a data root seeded through the
// commands, then browsing, search, filters, sorting, the language switch and the
// error report, with screenshots of the catalog in both languages.

import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { startApp } from './lib/harness.mjs';
import { seedCatalog, SEED } from './catalog/seed.mjs';
import { captureWindow } from './catalog/capture.mjs';

// Under Xvfb the DMA-BUF renderer never ticks the compositor, so animation frames
// and composited layers stall; the shared-memory renderer draws normally (and the
// screenshots are taken from the display, see catalog/capture.mjs).
const WINDOW_ENV = { WEBKIT_DISABLE_DMABUF_RENDERER: '1' };

const texts = (session, selector) =>
  session.execute(
    'return [...document.querySelectorAll(arguments[0])].map((el) => el.getAttribute("data-item-id") ?? el.textContent.trim());',
    selector,
  );

const cardIds = (session) => texts(session, '#app .card');

async function waitForCards(session, expected) {
  await session.waitFor(
    'const ids = [...document.querySelectorAll("#app .card")].map((el) => el.dataset.itemId); return JSON.stringify(ids) === arguments[0];',
    { args: [JSON.stringify(expected)] },
  ).catch(async (error) => {
    error.message += `\ncards shown: ${JSON.stringify(await cardIds(session))}`;
    throw error;
  });
}

// Clicks an element once a render has put it on the page (renders follow on the next frame).
async function click(session, selector) {
  await session.waitFor('const el = document.querySelector(arguments[0]); return !!el && !el.closest("[hidden]");', { args: [selector] });
  await session.click(await session.findElement(selector));
}

async function setSelect(session, selector, value) {
  await session.execute(
    `const select = document.querySelector(arguments[0]);
     select.value = arguments[1];
     select.dispatchEvent(new Event('change', { bubbles: true }));`,
    selector,
    value,
  );
}

async function clearSearch(session) {
  await session.execute(
    `const input = document.querySelector('[data-catalog-search-input]');
     input.value = '';
     input.dispatchEvent(new Event('input', { bubbles: true }));`,
  );
}

describe('catalog browser in the window', { timeout: 20 * 60_000 }, () => {
  let app;

  before(async () => {
    app = await startApp({ env: WINDOW_ENV });
    const seeded = await seedCatalog(app.session);
    assert.ok(seeded.ok, `the catalog could not be seeded: ${seeded.error}`);
    // Start the page again so that its start-up loads the seeded catalog.
    await app.session.execute('location.reload();');
    await app.session.waitFor(
      "return document.readyState === 'complete' && !!window.__brivanta__ && !document.getElementById('boot-screen') && !!document.querySelector('#app .card');",
    );
  });

  after(async () => {
    await app?.stop();
  });

  it('shows the seeded catalog with playlists first', async () => {
    const { session } = app;
    await waitForCards(session, SEED.homeDefaultOrder);
    assert.equal(await session.execute('return document.querySelector("#app h1.title").textContent.trim();'), 'Home');
    // A hostile title is shown as text and never becomes markup.
    const hostile = await session.execute(
      `const card = document.querySelector('[data-item-id="a-evil"]');
       return { title: card.querySelector('.card__title').getAttribute('title'), images: card.querySelectorAll('img').length,
                injected: !!document.querySelector('#app img[src="x"]') };`,
    );
    assert.deepEqual(hostile, { title: SEED.hostileTitle, images: 1, injected: false });
    const chip = await texts(app.session, '[data-item-id="a-frieren"] .card__state, [data-item-id="a-frieren"] .card__badge');
    assert.deepEqual(chip, ['Watching', '20/28']);
    await captureWindow(app, 'catalog-en');
  });

  it('opens a playlist and goes back through the breadcrumb', async () => {
    const { session } = app;
    await click(session, '[data-item-id="pl-shonen"]');
    await waitForCards(session, SEED.shonenOrder);
    assert.equal(await session.execute('return document.querySelector("#app h1.title").textContent.trim();'), 'Shonen Classics');
    assert.deepEqual(await texts(session, '.breadcrumb .crumb'), ['Home', 'Shonen Classic…']);
    await click(session, '[data-crumb-id="home"]');
    await waitForCards(session, SEED.homeDefaultOrder);
  });

  it('searches, filters and sorts the cards of the current playlist', async () => {
    const { session } = app;
    const input = await session.findElement('[data-catalog-search-input]');
    await session.sendKeys(input, 'spin off');
    await waitForCards(session, ['s-junior']);
    // The field keeps the focus and the whole text while the grid follows each key.
    assert.deepEqual(
      await session.execute('const el = document.activeElement; return [el.hasAttribute("data-catalog-search-input"), el.value, el.selectionStart];'),
      [true, 'spin off', 8],
    );
    await clearSearch(session);
    await session.sendKeys(input, 'pelicula');
    // The bonus for "pelicula" also reaches a playlist titled with "movie".
    await waitForCards(session, ['pl-movies', 'm-yourname']);
    await clearSearch(session);
    await waitForCards(session, SEED.homeDefaultOrder);

    await setSelect(session, '[data-catalog-sort-select]', 'max_caps_desc');
    await waitForCards(session, SEED.homeByMaxCaps);
    await setSelect(session, '[data-catalog-sort-select]', 'title_asc');

    await click(session, '[data-catalog-filters-toggle]');
    await session.waitFor('return !document.querySelector("[data-catalog-filters-menu]").hidden;');
    await setSelect(session, '[data-catalog-filter-kind]', 'anime');
    // Changes inside the menu wait for Apply.
    await waitForCards(session, SEED.homeDefaultOrder);
    await click(session, '[data-catalog-filters-apply]');
    await waitForCards(session, SEED.homeAnime);

    await click(session, '[data-catalog-filters-toggle]');
    await click(session, '[data-catalog-filters-clear]');
    await session.execute(
      `const box = document.querySelector('[data-catalog-filter-inlive]');
       box.click();`,
    );
    await click(session, '[data-catalog-filters-apply]');
    await waitForCards(session, SEED.homeInLiveOnly);

    await click(session, '[data-catalog-filters-toggle]');
    await click(session, '[data-catalog-filters-clear]');
    await session.sendKeys(await session.findElement('[data-genre-editor]'), 'fantas\uE007');
    await session.waitFor('return document.querySelector("[data-genre-field]").dataset.genreValue === "Fantasy";');
    await click(session, '[data-catalog-filters-apply]');
    await waitForCards(session, ['a-frieren']);

    await click(session, '[data-catalog-filters-toggle]');
    await click(session, '[data-catalog-filters-clear]');
    await click(session, '[data-catalog-filters-apply]');
    await waitForCards(session, SEED.homeDefaultOrder);
  });

  it('shows Spanish everywhere after switching the language', async () => {
    const { session } = app;
    await click(session, '[data-section="ajustes"]');
    await click(session, '[data-settings-language-trigger]');
    await click(session, '[data-settings-language-option="es_mx"]');
    await session.waitFor('return document.querySelector("#app h1.title").textContent.trim() === "Ajustes";');
    await click(session, '[data-section="catalogo"]');
    await waitForCards(session, SEED.homeDefaultOrderEs);
    await click(session, '[data-catalog-filters-toggle]');
    const shown = await session.execute(
      `const menu = document.querySelector('[data-catalog-filters-menu]');
       const options = [...document.querySelectorAll('#app option')].map((option) => option.textContent.trim());
       return [document.body.innerText, menu.innerText, document.querySelector('[data-catalog-search-input]').placeholder, ...options,
               [...document.querySelectorAll('#app [aria-label]')].map((el) => el.getAttribute('aria-label')).join('\\n')].join('\\n');`,
    );
    for (const spanish of [
      'Catálogo', 'Notificaciones', 'Mi Calendario', 'Mi Perfil', 'Ajustes', 'Inicio', 'Filtros', 'Ordenar',
      'Buscar por título...', 'Búsqueda avanzada', 'Tipo', 'Estado', 'Géneros', 'Etiquetas', 'Solo en emisión',
      'Limpiar', 'Aplicar', 'Viendo', 'Completado', 'Pendiente', 'Título A-Z', 'Secciones', 'Ruta',
    ]) {
      assert.ok(shown.includes(spanish), `the page should show "${spanish}"`);
    }
    for (const english of [
      'Catalog\n', 'Notifications', 'My Calendar', 'My Profile', 'Settings', 'Filters', 'Sort\n', 'Search by title',
      'Advanced search', 'Only in live', 'Watching', 'Completed', 'Pending', 'Finished', 'Title A-Z', 'Sections', 'Path',
      'Clear', 'Apply', 'Home',
    ]) {
      assert.ok(!shown.includes(english), `the page still shows the English "${english.trim()}"`);
    }
    await click(session, '[data-catalog-filters-apply]');
    await captureWindow(app, 'catalog-es');
    await click(session, '[data-section="ajustes"]');
    await click(session, '[data-settings-language-trigger]');
    await click(session, '[data-settings-language-option="en_us"]');
    await click(session, '[data-section="catalogo"]');
    await waitForCards(session, SEED.homeDefaultOrder);
  });
});

describe('error report in the window', { timeout: 20 * 60_000 }, () => {
  it('opens the report with the failing command when the catalog cannot be read', async () => {
    // A folder where the catalog file should be makes every catalog command fail
    // (and before the catalog commands exist, they fail as unknown names).
    const { mkdtempSync, mkdirSync } = await import('node:fs');
    const { tmpdir } = await import('node:os');
    const appdata = mkdtempSync(path.join(tmpdir(), 'brivanta-appdata-broken-'));
    mkdirSync(path.join(appdata, 'brivanta', 'catalog.sqlite3'), { recursive: true });
    const app = await startApp({ appdata, env: WINDOW_ENV });
    try {
      const { session } = app;
      await session.waitFor('return !!document.querySelector(".backendError-dialog");');
      const report = await session.execute('return document.querySelector(".backendError-report").textContent;');
      // The dialog shows the last failure: the reminders start after the catalog load
      // and fail the same way.
      assert.match(report, /^Timestamp: \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z\nCommand: (catalog_debug_info|notifications_bootstrap_session|notifications_load_today)\n\nBackend error:\n/);
      assert.match(report, /\n\nFrontend stack:\nN\/A$/);
      assert.equal(await session.execute('return document.querySelector(".backendError-title").textContent.trim();'), 'Backend error detected');
      // Saves stay held back and the user is told why.
      assert.ok(await session.execute('return !!document.querySelector("[data-catalog-load-notice]");'));
      await captureWindow(app, 'catalog-error-report');
      await click(session, '[data-backend-error-close]');
      await session.waitFor('return !document.querySelector(".backendError-dialog");');
    } finally {
      await app.stop();
      const { rmSync } = await import('node:fs');
      rmSync(appdata, { recursive: true, force: true });
    }
  });
});

