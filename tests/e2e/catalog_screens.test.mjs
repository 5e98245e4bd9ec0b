// The catalog's screens as they look, in both languages, at the smallest window
// (1100 x 700) and at 1920 x 1080: the empty catalog, the menus, the editor, the
// editor after a file that is not a picture, and the counter of a series with a
// 300-character title. Screenshots go to artifacts/e2e/screens-*.png; the checks
// are what a user would notice: every control within the window, no cut text.

import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { chooseLanguage, openWindow } from './lib/window.mjs';
import { captureWindow } from './catalog/capture.mjs';

const SIZES = [
  [1100, 700],
  [1920, 1080],
];
const LONG_TITLE = 'The Extraordinarily Long Chronicle '.repeat(9).slice(0, 300);

for (const [width, height] of SIZES) {
  test(`the catalog's screens at ${width} x ${height} in both languages`, { timeout: 10 * 60_000 }, async () => {
    const { app, p } = await openWindow({ screen: '1920x1080' });
    const notPicture = path.join(app.home, 'notes.png');
    writeFileSync(notPicture, 'plain text, not a picture\n');
    try {
      await app.session.setWindowRect({ x: 0, y: 0, width, height });
      await p.waitFor('return innerWidth === arguments[0] && innerHeight === arguments[1]', width, height);
      for (const language of ['en_us', 'es_mx']) {
        const shot = (name) => captureWindow(app, `screens-${name}-${language}-${width}x${height}`);
        await chooseLanguage(p, language);
        await p.el('[data-catalog-empty]');
        // The sort control shows its longest choice whole.
        await p.js(
          `const s = document.querySelector('[data-catalog-sort-select]'); s.value = 'updated_desc'; s.dispatchEvent(new Event('change', { bubbles: true }));`,
        );
        await p.waitFor(`return document.querySelector('[data-catalog-sort-select]').value === 'updated_desc'`);
        const room = await p.js(
          `const s = document.querySelector('[data-catalog-sort-select]'); const cs = getComputedStyle(s);
           const c = document.createElement('canvas').getContext('2d'); c.font = cs.font;
           const text = c.measureText(s.selectedOptions[0].textContent.trim()).width;
           return s.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight) - text;`,
        );
        assert.ok(room >= 0, `the sort text is cut by ${-room} px`);
        await shot('empty');

        await p.rightClick('.cards-shell');
        await p.hover('[data-ctx-open-submenu="new"]');
        await p.el('.ctx--submenu.is-open');
        assert.deepEqual(await p.outside(['.ctx--root', '.ctx--submenu']), []);
        await shot('menu-new');

        await p.click('[data-ctx-open-submenu="new"]');
        await p.el('[data-title-editor="modal"].is-editing');
        await p.type('[data-title-editor="modal"]', 'Frieren');
        assert.deepEqual(await p.outside(['[data-modal-close]', '[data-modal-save]', '[data-image-upload]']), []);
        await shot('editor');
        await p.type('[data-image-input]', notPicture);
        await p.el('[data-image-error]');
        await shot('editor-not-a-picture');
        await p.click('[data-modal-close]');
        await p.click('[data-confirm-discard-accept]');
        await p.waitFor(`return !document.querySelector('[data-modal-backdrop]')`);

        // A series with a 300-character title: its counter keeps every control in reach.
        await p.rightClick('.cards-shell');
        await p.click('[data-ctx-open-submenu="new"]');
        await p.el('[data-title-editor="modal"].is-editing');
        await p.type('[data-title-editor="modal"]', LONG_TITLE);
        await p.click('[data-modal-save]');
        await p.waitFor(`return document.querySelectorAll('.cards .card').length === 1`);
        await p.click('.cards .card');
        await p.el('[data-counter-inc]');
        assert.deepEqual(
          await p.outside(['.modal--counter .modal__title', '[data-modal-open-edit]', '[data-modal-close]', '[data-counter-dec]', '[data-counter-input]', '[data-counter-inc]', '[data-counter-reset]']),
          [],
        );
        await shot('counter-long-title');
        await p.click('[data-modal-close]');
        await p.waitFor(`return !document.querySelector('[data-modal-backdrop]')`);

        await p.rightClick('.cards .card');
        await p.el('[data-ctx-delete]');
        await shot('menu-item');
        await p.click('[data-ctx-delete]');
        await p.el('[data-confirm-delete]');
        assert.deepEqual(await p.outside(['[data-confirm-cancel]', '[data-confirm-delete]']), []);
        await shot('delete-long-title');
        await p.click('[data-confirm-delete]');
        await p.waitFor(`return document.querySelectorAll('.cards .card').length === 0`);
      }
    } finally {
      await app.stop();
    }
  });
}
