// The catalog's screens as they look, in both languages, at the smallest window
// (1100 x 700) and at 1920 x 1080: the empty catalog, the menus, the editor, the
// editor after a file that is not a picture, and the counter of a series with a
// 300-character title. Screenshots go to artifacts/e2e/screens-*.png; the checks
// are what a user would notice: every control within the window, no cut text.

import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { startApp } from './lib/harness.mjs';
import { captureWindow } from './catalog/capture.mjs';

const WINDOW_ENV = { WEBKIT_DISABLE_DMABUF_RENDERER: '1' };
const SIZES = [
  [1100, 700],
  [1920, 1080],
];
const LONG_TITLE = 'The Extraordinarily Long Chronicle '.repeat(9).slice(0, 300);

function page(session) {
  const waitFor = (script, ...args) => session.waitFor(script, { args });
  const el = async (selector) => {
    await waitFor('return !!document.querySelector(arguments[0])', selector);
    return session.findElement(selector);
  };
  return {
    js: (script, ...args) => session.execute(script, ...args),
    waitFor,
    el,
    async click(selector) {
      await session.click(await el(selector));
    },
    async type(selector, text) {
      await session.sendKeys(await el(selector), text);
    },
    async rightClick(selector, dy = 0) {
      await el(selector);
      await session.execute(
        `const r = document.querySelector(arguments[0]).getBoundingClientRect(); const x = r.left + r.width / 2, y = r.top + r.height / 2 + arguments[1];
         document.elementFromPoint(x, y).dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: x, clientY: y, button: 2 }));`,
        selector,
        dy,
      );
    },
    async hover(selector) {
      const id = await el(selector);
      await session.command('DELETE', '/actions');
      await session.command('POST', '/actions', {
        actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [{ type: 'pointerMove', origin: { 'element-6066-11e4-a52e-4f735466cecf': id }, x: 0, y: 0, duration: 0 }] }],
      });
    },
    // The selectors whose elements do not lie wholly inside the window.
    outside: (selectors) =>
      session.execute(
        `return arguments[0].filter((s) => { const e = document.querySelector(s); if (!e) return true; const r = e.getBoundingClientRect();
           return r.left < 0 || r.top < 0 || r.right > innerWidth || r.bottom > innerHeight; });`,
        selectors,
      ),
  };
}

async function chooseLanguage(p, code) {
  await p.click('[data-section="ajustes"]');
  await p.el('[data-settings-language-trigger]');
  await p.js(`document.querySelector('[data-settings-language-trigger]').click()`);
  await p.el(`[data-settings-language-option="${code}"]`);
  await p.js(`document.querySelector(arguments[0]).click()`, `[data-settings-language-option="${code}"]`);
  await p.click('[data-section="catalogo"]');
  await p.el('.cards');
}

for (const [width, height] of SIZES) {
  test(`the catalog's screens at ${width} x ${height} in both languages`, async () => {
    const app = await startApp({ env: WINDOW_ENV, screen: '1920x1080' });
    const p = page(app.session);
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
