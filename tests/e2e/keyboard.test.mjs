// The catalog by keyboard alone, in the real window and in both languages: Tab
// order, a new language, moving a card into another playlist, opening a playlist,
// the counter, a picture added through the cropper, the error report closed with
// Escape, and a grid of 2,000 cards gone through with the arrow and page keys. No pointer event is sent; every step checks where the focus is.
// Screenshots go to artifacts/e2e/keyboard-*-<language>-<width>x<height>.png, each
// at 1100 x 700 and at 1920 x 1080.

import assert from 'node:assert/strict';
import { renameSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { captureWindow } from './catalog/capture.mjs';
import { buildSeedSnapshot } from './catalog/seed.mjs';
import { focusChecks } from './lib/focus_checks.mjs';
import { gradientPng } from './lib/png.mjs';
import { chooseLanguage, openWindow } from './lib/window.mjs';

const SIZES = [
  [1100, 700],
  [1920, 1080],
];

const TEXTS = {
  en_us: {
    lifted: 'Moving Frieren. Arrow keys or Tab choose a playlist, Enter drops, Escape cancels.',
    target: 'Drop into Shonen Classics',
    moved: 'Frieren moved to Shonen Classics.',
  },
  es_mx: {
    lifted: 'Moviendo Frieren. Las flechas o Tab eligen una lista, Enter la suelta, Escape cancela.',
    target: 'Soltar en Shonen Classics',
    moved: 'Frieren se movió a Shonen Classics.',
  },
};

for (const language of ['en_us', 'es_mx']) {
  test(`every catalog task by keyboard alone (${language})`, { timeout: 10 * 60_000 }, async () => {
    const { app, p } = await openWindow({ snapshot: buildSeedSnapshot(0), screen: '1920x1080' });
    const k = focusChecks(p);
    const text = TEXTS[language];
    const picture = path.join(app.home, 'poster.png');
    writeFileSync(picture, gradientPng(960, 720));
    const root = path.join(app.appdata, 'brivanta');
    const resize = async (width, height) => {
      await app.session.setWindowRect({ x: 0, y: 0, width, height });
      await p.waitFor('return innerWidth === arguments[0] && innerHeight === arguments[1]', width, height);
    };
    // Each screen at both sizes; the steps themselves run in the smallest window.
    const shot = async (name) => {
      for (const [width, height] of [...SIZES].reverse()) {
        await resize(width, height);
        await captureWindow(app, `keyboard-${name}-${language}-${width}x${height}`);
      }
    };
    try {
      await resize(...SIZES[0]);
      await p.js(`document.activeElement?.blur()`);

      // The Tab order follows the page: the sidebar, then the toolbar, then the grid.
      const stops = await k.tabTo('.cards .card[data-item-id="pl-big"]');
      const firstToolbar = stops.findIndex((stop) => stop.includes('catalogToolbar'));
      assert.ok(stops[0].includes('[section=catalogo]'), `Tab starts at ${stops[0]}`);
      assert.ok(stops.slice(0, firstToolbar).every((stop) => stop.includes('nav-item')), stops.join(' > '));
      assert.ok(stops.slice(firstToolbar).every((stop) => !stop.includes('nav-item')), stops.join(' > '));

      if (language === 'es_mx') {
        // A new language, chosen by keyboard, leaves the focus on the language control.
        await k.tabTo('[data-section="ajustes"]', { back: true });
        await p.keys('Enter');
        await k.tabTo('[data-settings-language-trigger]');
        await p.keys('Enter');
        await k.expectFocus('[data-settings-language-option]', 'the open language list');
        await k.pressTo('ArrowDown', '[data-settings-language-option="es_mx"]');
        await p.keys('Enter');
        await p.waitFor(`return document.documentElement.lang === 'es'`);
        await k.expectFocus('[data-settings-language-trigger]', 'after the new language');
        await k.tabTo('[data-section="catalogo"]', { back: true });
        await p.keys('Enter');
        await k.tabTo('.cards .card[data-item-id="pl-big"]');
      }

      // A text field and a card show the same ring as every button.
      await k.tabTo('.catalogToolbar__searchInput', { back: true });
      await k.expectRing('the search field');
      await shot('search-ring');
      // The grid is one Tab stop: the arrows go from card to card.
      await k.tabTo('.cards .card[data-item-id="pl-big"]');
      await k.pressTo('ArrowRight', '.cards .card[data-item-id="a-mob"]');
      await k.expectRing('a card');
      // A finished series' counter has nothing to add: Enter lands on Edit, with the ring.
      await p.keys('Enter');
      await k.expectFocus('.modal--counter [data-modal-open-edit]', 'the counter at its last episode');
      await k.expectRing('Edit');
      await p.keys('Escape');
      await p.waitFor(`return !document.querySelector('.modal--counter')`);
      await k.expectFocus('.cards .card[data-item-id="a-mob"]', 'after the counter');
      await k.pressTo('ArrowLeft', '.cards .card[data-item-id="a-frieren"]');

      // Moving a card into another playlist: M lifts it, arrows choose, Enter drops.
      await p.keys('m');
      await p.waitFor(`return document.querySelector('[data-card-move-status]')?.textContent === arguments[0]`, text.lifted);
      await k.expectFocus('[data-item-id="a-frieren"].is-dragging', 'the lifted card');
      await k.pressTo('ArrowRight', '[data-item-id="pl-shonen"].is-drop-target');
      assert.equal(await p.js(`return document.querySelector('[data-card-move-status]').textContent`), text.target);
      await k.expectRing('the chosen playlist');
      await shot('move-target');
      await p.keys('Enter');
      await p.waitFor(`return !document.querySelector('.cards .card[data-item-id="a-frieren"]')`);
      assert.equal(await p.js(`return document.querySelector('[data-card-move-status]').textContent`), text.moved);
      await k.expectFocus('.cards .card[data-item-id="pl-shonen"]', 'after the drop');
      const stored = await app.session.invoke('catalog_load_snapshot', {});
      assert.ok(stored.ok && stored.value.childrenByPlaylistId['pl-shonen'].includes('a-frieren'), 'the move is stored');

      // Enter opens the playlist with the focus on its first card.
      await p.keys('Enter');
      await p.waitFor(`return document.querySelector('h1.title').textContent === 'Shonen Classics'`);
      await k.expectFocus('.cards .card[data-item-id="a-bleach"]', 'the opened playlist');

      // The counter opens on Enter with a visible ring; Edit leads to the editor.
      await p.keys('Enter');
      await k.expectFocus('.modal--counter [data-counter-inc]', 'the counter');
      await k.expectRing('the counter');
      await shot('counter-ring');
      await k.tabTo('[data-modal-open-edit]', { back: true });
      await k.expectRing('Edit');
      await p.keys('Enter');
      await k.expectFocus('.modal [role="dialog"] *, .modal[role="dialog"] *, [data-modal-backdrop] *', 'the editor');
      // Escape in the genre field closes its list and leaves the focus in the field,
      // and the editor open (in the empty field it closes the editor, as elsewhere).
      await k.tabTo('[data-modal-layer] [data-genre-editor]');
      await p.keys('a', 'c', 'ArrowDown');
      await p.el('[data-modal-layer] .genreField__suggestion.is-active');
      await p.keys('Escape');
      await p.waitFor(`return document.querySelector('[data-modal-layer] [data-genre-suggestions]').hidden`);
      await k.expectFocus('[data-modal-layer] [data-genre-editor]', 'Escape in the genre field');
      assert.equal(await p.js(`return !!document.querySelector('[data-modal-backdrop]')`), true);
      await shot('genre-escape');
      await k.tabTo('[data-image-upload]');
      // The file chooser is the system's; the file goes to the input as it would from it.
      await p.type('[data-image-input]', picture);
      await k.expectFocus('[data-modal-image-cropper-stage]', 'the cropper');
      await p.waitFor(`return !!document.querySelector('[data-modal-image-cropper-image]')?.naturalWidth`);
      assert.equal(await p.js(`return document.querySelector('[data-modal-image-cropper-accept]').disabled`), true);
      await p.keys('Enter');
      await p.waitFor(`return !document.querySelector('[data-modal-image-cropper-accept]').disabled`);
      await p.keys(['Shift', 'ArrowLeft'], ['Shift', 'ArrowLeft'], ['Shift', 'ArrowLeft'], 'ArrowRight', 'ArrowDown');
      const box = await p.js(
        `const s = document.querySelector('[data-modal-image-cropper-selection]'); return [s.classList.contains('is-hidden'), s.querySelectorAll('.cropper-handle').length];`,
      );
      assert.deepEqual(box, [false, 8]);
      await k.expectRing('the cropper stage');
      await shot('cropper');
      await p.keys('Enter');
      await p.waitFor(`return !document.querySelector('[data-modal-image-cropper-stage]') && document.querySelector('.modal__image')?.src.startsWith('asset:')`, );
      await k.expectFocus('[data-modal-backdrop] *', 'the editor after the cropper');
      await k.tabTo('[data-modal-save]');
      await p.keys('Enter');
      await p.waitFor(`return !document.querySelector('[data-modal-backdrop]')`);
      await p.waitFor(`return document.querySelector('.cards .card[data-item-id="a-bleach"] .card__image')?.dataset.defaultImage === '0'`);
      await k.expectFocus('.cards .card[data-item-id="a-bleach"]', 'the card after its editor');
      // The editor's save has reached the disk before the data folder is taken away.
      for (let i = 0; ; i++) {
        const saved = await app.session.invoke('catalog_load_snapshot', {});
        if (saved.ok && saved.value.nodesById['a-bleach'].imageSrc) break;
        assert.ok(i < 600, 'the picture is stored');
        await new Promise((resolve) => setTimeout(resolve, 100));
      }

      // A save that fails opens the error report with the focus in it; Escape closes
      // it and the focus goes back. A file in the data folder's place fails the save.
      renameSync(root, `${root}.away`);
      writeFileSync(root, 'not a folder');
      try {
        await p.keys('m');
        await k.pressTo('ArrowRight', '.crumb[data-crumb-id="home"].is-drop-target');
        await p.keys('Enter');
        await p.el('.backendError-dialog');
        await k.expectFocus('.backendError-dialog button', 'the error report');
        await k.expectRing('the error report');
        await shot('error-report');
        await p.keys('Escape');
        await p.waitFor(`return !document.querySelector('.backendError-dialog')`);
        await k.expectFocus('.crumb[data-crumb-id="home"]', 'after the error report');
      } finally {
        rmSync(root, { force: true });
        renameSync(`${root}.away`, root);
      }
    } finally {
      await app.stop();
    }
  });
}

for (const language of ['en_us', 'es_mx']) {
  test(`a grid of 2,000 cards by keyboard: one Tab stop, the arrows by the grid's columns, the focused card in view (${language})`, async () => {
    const { app, p } = await openWindow({ snapshot: buildSeedSnapshot(), screen: '1920x1080' });
    const k = focusChecks(p);
    try {
      if (language === 'es_mx') await chooseLanguage(p, 'es_mx');
      for (const [width, height] of SIZES) {
        await app.session.setWindowRect({ x: 0, y: 0, width, height });
        await p.waitFor('return innerWidth === arguments[0] && innerHeight === arguments[1]', width, height);
        await p.js(`document.querySelector('[data-section="catalogo"]').click()`);
        await p.el('.cards .card[data-item-id="pl-big"]');
        await p.js(`document.querySelector('.cards .card[data-item-id="pl-big"]').focus()`);
        await p.keys('Enter');
        await k.expectFocus('.cards .card[data-item-id^="big-"]', 'the opened playlist');
        // Where the focused card stands in the grid's layer (row and column from its
        // place), whether it is wholly in the grid's view, and the grid's columns.
        const where = () =>
          p.js(`const a = document.activeElement;
            const grid = document.querySelector('.cards');
            const cards = [...grid.querySelectorAll('.card')];
            const shell = document.querySelector('.cards-shell').getBoundingClientRect();
            const r = a.getBoundingClientRect();
            const pitch = a.offsetHeight + 14;
            return {
              id: a.dataset.itemId,
              row: Math.round((a.offsetTop - 14) / pitch),
              column: cards.filter((c) => c.offsetTop === a.offsetTop && c.offsetLeft < a.offsetLeft).length,
              columns: cards.filter((c) => c.offsetTop === 14).length,
              last: Math.abs(a.offsetTop + a.offsetHeight + 14 - grid.offsetHeight) < 2,
              inView: a.matches('.cards .card') && r.top >= shell.top - 1 && r.bottom <= shell.bottom + 1,
              stops: cards.filter((c) => c.tabIndex === 0).length,
            };`);
        const start = await where();
        assert.deepEqual([start.row, start.column], [0, 0]);
        assert.ok(start.columns > 1, `${start.columns} columns`);
        const step = async (key, why) => {
          await p.keys(key);
          await p.waitFor('return document.activeElement?.matches(".cards .card")');
          const now = await where();
          assert.equal(now.inView, true, `${why}: ${now.id} out of view`);
          assert.equal(now.stops, 1, `${why}: one Tab stop`);
          return now;
        };
        const right = await step('ArrowRight', 'Right');
        assert.deepEqual([right.row, right.column], [0, 1], 'Right');
        const down = await step('ArrowDown', 'Down');
        assert.deepEqual([down.row, down.column], [1, 1], 'Down goes one row of the grid, in its column');
        let reached = down;
        for (let i = 0; i < 3; i++) reached = await step('PageDown', 'Page Down');
        assert.ok(reached.row > 3 && reached.column === 1, `Page Down reached row ${reached.row}, column ${reached.column}`);
        const end = await step('End', 'End');
        assert.equal(end.last, true, 'End reaches the last card');
        await captureWindow(app, `keyboard-grid-end-${language}-${width}x${height}`);
        // Tab leaves the grid at once, and Shift+Tab comes back to the card it left.
        await p.keys('Tab');
        assert.equal(await p.js('return !!document.activeElement?.closest(".cards")'), false);
        await p.keys(['Shift', 'Tab']);
        await k.expectFocus(`.cards .card[data-item-id="${end.id}"]`, 'back into the grid');
        const home = await step('Home', 'Home');
        assert.equal(home.id, start.id);
        assert.equal((await step('ArrowUp', 'Up in the first row')).id, start.id);
        await captureWindow(app, `keyboard-grid-home-${language}-${width}x${height}`);
        await p.js(`document.querySelector('.crumb[data-crumb-id="home"]').click()`);
        await p.el('.cards .card[data-item-id="pl-big"]');
      }
    } finally {
      await app.stop();
    }
  });
}
