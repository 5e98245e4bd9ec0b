// The catalog screens as a new user meets them, in the real window: an empty
// catalog, the first series made with the mouse, then editing and deleting with
// the keyboard alone; pictures from the web, files that are not pictures and
// tiny ones; the window's icon; and screenshots of each screen in both
// languages at the smallest and a large window size.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import path from 'node:path';
import { test } from 'node:test';

import { gradientPng as png } from './lib/png.mjs';
import { openWindow, page as windowPage } from './lib/window.mjs';
import { captureWindow } from './catalog/capture.mjs';

function page(session) {
  return {
    ...windowPage(session),
    async typeKeys(text) {
      await this.keys(...[...text]);
    },
    focused: () => session.execute(`const e = document.activeElement; return e ? e.outerHTML.slice(0, 160) : ''`),
    async focusIs(selector) {
      await this.waitFor('return !!document.activeElement?.matches(arguments[0])', selector).catch(async (error) => {
        error.message += `\nfocused: ${await this.focused()}\nlast key: ${await session.execute('return window.__lastKey ?? ""')}`;
        throw error;
      });
    },
    menuItems: () =>
      session.execute(
        `return [...document.querySelectorAll('.ctx--root .ctx-item')].map((b) => b.getAttribute('data-ctx-new-kind') ?? b.getAttribute('data-ctx-open-submenu') ?? ['duplicate', 'edit', 'delete'].find((n) => b.hasAttribute('data-ctx-' + n)) ?? b.textContent.trim())`,
      ),
    cardTitles: () => session.execute(`return [...document.querySelectorAll('.cards .card__title')].map((t) => t.getAttribute('title'))`),
  };
}

test('a new user makes the first series with the mouse, then edits and deletes it with the keyboard alone', { timeout: 10 * 60_000 }, async () => {
  const { app, p } = await openWindow({ helpers: page });
  try {
    assert.deepEqual(await p.cardTitles(), []);
    assert.match(await p.js(`return document.querySelector('[data-catalog-empty]')?.textContent ?? ''`), /Right-click/);

    // The middle of the empty panel is grid space.
    const [x, y] = await p.centreOf('.cards-shell');
    await p.rightClickAt(x, y);
    await p.el('[data-ctx-shell]');
    assert.deepEqual(await p.menuItems(), ['new', 'playlist']);
    await p.click('[data-ctx-open-submenu="new"]');
    await p.el('[data-title-editor="modal"].is-editing');
    await p.type('[data-title-editor="modal"]', 'Frieren');
    await p.click('[data-modal-save]');
    await p.waitFor(`return document.querySelectorAll('.cards .card').length === 1`);
    assert.deepEqual(await p.cardTitles(), ['Frieren']);
    assert.equal(await p.js(`return !!document.querySelector('[data-catalog-empty]')`), false);

    // From here on only keys: Tab to the card, Enter opens its counter.
    await p.js(`window.addEventListener('keydown', (e) => { window.__lastKey = [e.key, e.code, e.keyCode, e.shiftKey].join(' '); }, true)`);
    await p.js(`document.activeElement?.blur()`);
    for (let i = 0; i < 20 && !(await p.js(`return !!document.activeElement?.matches('.card')`)); i++) await p.keys('Tab');
    await p.focusIs('.card');
    await p.keys('Enter');
    await p.focusIs('[data-counter-inc]');
    await p.keys('Enter');
    await p.waitFor(`return document.querySelector('[data-counter-input]').value === '1'`);
    await p.keys('Escape');
    await p.waitFor(`return !document.querySelector('[data-modal-backdrop]')`);
    await p.focusIs('.card');

    // Shift+F10: the menu on the card; Edit is the item above Delete.
    await p.keys(['Shift', 'F10']);
    await p.focusIs('[data-ctx-open-submenu]');
    await p.keys('End', 'ArrowUp');
    await p.focusIs('[data-ctx-edit]');
    await p.keys('Enter');
    await p.focusIs('[data-title-editor="modal"]');
    await p.keys('Enter', 'End');
    await p.typeKeys(' Beyond');
    // Enter in the title saves, as in any other field of the form.
    await p.keys('Enter');
    await p.waitFor(`return !document.querySelector('[data-modal-backdrop]')`);
    assert.deepEqual(await p.cardTitles(), ['Frieren Beyond']);
    await p.focusIs('.card');
    // Shift+Tab from the title, the first control, goes round to the last: Save.
    await p.keys(['Shift', 'F10']);
    await p.focusIs('[data-ctx-open-submenu]');
    await p.keys('End', 'ArrowUp', 'Enter');
    await p.focusIs('[data-title-editor="modal"]');
    await p.keys(['Shift', 'Tab']);
    await p.focusIs('[data-modal-save]');
    await p.keys('Escape');
    await p.waitFor(`return !document.querySelector('[data-modal-backdrop]')`);
    await p.focusIs('.card');

    // The menu key again, Delete, and the question answered with the keyboard.
    await p.keys(['Shift', 'F10'], 'End');
    await p.focusIs('[data-ctx-delete]');
    await p.keys('Enter');
    await p.focusIs('[data-confirm-cancel]');
    await p.keys('Tab');
    await p.focusIs('[data-confirm-delete]');
    await p.keys('Enter');
    await p.waitFor(`return document.querySelectorAll('.cards .card').length === 0`);
    await p.el('[data-catalog-empty]');
  } finally {
    await app.stop();
  }
});

test('pictures: web addresses are shown, files that are not pictures are named, tiny pictures can be cropped', { timeout: 10 * 60_000 }, async () => {
  const poster = png(320, 180);
  const server = createServer((request, response) => {
    if (request.url === '/poster.png') {
      response.writeHead(200, { 'Content-Type': 'image/png', 'Content-Length': poster.length });
      response.end(poster);
    } else {
      response.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const address = `http://127.0.0.1:${server.address().port}/poster.png`;
  // A card whose picture is a web address, stored through the back end and loaded again.
  const snapshot = {
    nodesById: {
      home: { id: 'home', kind: 'playlist', title: 'home', imageSrc: '' },
      web: { id: 'web', kind: 'movie', title: 'From the web', imageSrc: address },
    },
    childrenByPlaylistId: { home: ['web'] },
    parentById: { home: null, web: 'home' },
    currentPath: ['home'],
    detailsById: {},
    imageIndexByFingerprint: {},
  };
  let app;
  try {
    const opened = await openWindow({ snapshot, helpers: page });
    app = opened.app;
    const p = opened.p;
    await p.waitFor(
      `const img = document.querySelector('.card[data-item-id="web"] .card__image'); return img.complete && img.naturalWidth === 320 && img.dataset.defaultImage === '0'`,
    );

    // A text file named .png: no cropper, a line that says why.
    const fake = path.join(app.home, 'notes.png');
    writeFileSync(fake, 'this is not a picture\n');
    const tiny = path.join(app.home, 'dot.png');
    writeFileSync(tiny, png(1, 1));
    const [x, y] = await p.centreOf('.cards-shell');
    await p.rightClickAt(x, y + 120);
    await p.click('[data-ctx-open-submenu="new"]');
    await p.el('[data-title-editor="modal"].is-editing');
    await p.type('[data-image-input]', fake);
    await p.el('[data-image-error]');
    assert.match(await p.js(`return document.querySelector('[data-image-error]').textContent`), /not a picture/);
    assert.equal(await p.js(`return !!document.querySelector('[data-modal-image-cropper-stage]')`), false);

    // A 1 x 1 picture: a drag across it selects it whole and Accept works.
    await p.type('[data-image-input]', tiny);
    await p.el('[data-modal-image-cropper-stage]');
    assert.equal(await p.js(`return !!document.querySelector('[data-image-error]')`), false);
    await p.waitFor(`return document.querySelector('[data-modal-image-cropper-image]').naturalWidth === 1`);
    // A press on the picture, dragged far beyond it.
    const [sx, sy] = await p.centreOf('[data-modal-image-cropper-image]');
    await app.session.command('DELETE', '/actions');
    await app.session.command('POST', '/actions', {
      actions: [
        {
          type: 'pointer',
          id: 'mouse',
          parameters: { pointerType: 'mouse' },
          actions: [
            { type: 'pointerMove', x: sx - 40, y: sy - 40, duration: 0 },
            { type: 'pointerDown', button: 0 },
            { type: 'pointerMove', x: sx + 300, y: sy + 300, duration: 100 },
            { type: 'pointerUp', button: 0 },
          ],
        },
      ],
    });
    await p.waitFor(`return !document.querySelector('[data-modal-image-cropper-accept]').disabled`);
    await p.click('[data-modal-image-cropper-accept]');
    await p.waitFor(`return !document.querySelector('[data-modal-image-cropper-stage]') && document.querySelector('.modal__image').src.startsWith('asset:')`);
    // Escape closes the cropper only, then the editor asks before dropping the picture.
    await p.type('[data-image-input]', tiny);
    await p.el('[data-modal-image-cropper-stage]');
    await p.focusIs('.settings-cropperModal *');
    await p.keys('Escape');
    await p.waitFor(`return !document.querySelector('[data-modal-image-cropper-stage]') && !!document.querySelector('[data-modal-backdrop]')`);

    // A PNG whose header is sound but whose data stops short of its end: the file is incomplete.
    assert.equal(await p.js(`return !!document.querySelector('[data-image-error]')`), false);
    const broken = path.join(app.home, 'broken.png');
    writeFileSync(broken, Buffer.concat([png(64, 64).subarray(0, 33), Buffer.alloc(256, 7)]));
    await p.type('[data-image-input]', broken);
    await p.el('[data-image-error]');
    assert.match(await p.js(`return document.querySelector('[data-image-error]').textContent`), /the file is incomplete/);
    assert.equal(await p.js(`return !!document.querySelector('[data-modal-image-cropper-stage]')`), false);
  } finally {
    await app?.stop();
    server.close();
  }
});

test('the window carries its own 256 x 256 icon', { timeout: 10 * 60_000 }, async () => {
  const { app } = await openWindow();
  try {
    const tree = execFileSync('xwininfo', ['-display', app.display, '-root', '-tree'], { encoding: 'utf8' });
    const ids = [...tree.matchAll(/^\s+(0x[0-9a-f]+) "brivanta"/gim)].map((m) => m[1]);
    assert.ok(ids.length > 0, tree);
    // The first two numbers of the property are the first icon's width and height.
    const sizes = ids.map((id) =>
      execFileSync('xprop', ['-display', app.display, '-id', id, '-f', '_NET_WM_ICON', '32c', ' = $0 x $1\n', '_NET_WM_ICON'], { encoding: 'utf8' }).trim(),
    );
    assert.ok(sizes.includes('_NET_WM_ICON(CARDINAL) = 256 x 256'), sizes.join('\n'));
  } finally {
    await app.stop();
  }
});
