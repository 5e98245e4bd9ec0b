// Where the focus is after each action, in the real window and in both languages:
// the card editor closed over a grid of 2,000 cards after a right-click or a click
// left the focus in the search field or the sidebar; the counter's "+" at the last
// episode released; Escape in an empty genre field; the menu opened with the menu
// key after a click; the chosen pills' check marks; a cut JPEG named incomplete;
// and the profile's Save, Add friend, Remove and Log out.
// Screenshots: artifacts/e2e/keyboard-focus-*-<language>.png, at 1100 x 700.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, it, test } from 'node:test';

import { captureWindow } from './catalog/capture.mjs';
import { openAccountWindow } from './lib/account_window.mjs';
import { focusChecks } from './lib/focus_checks.mjs';
import { showSeededCatalog } from './lib/seeded_catalog.mjs';
import { chooseLanguage, contextMenuOn, openWindow } from './lib/window.mjs';

const TEXTS = {
  en_us: { incomplete: /^This picture is cut short: the file is incomplete\./ },
  es_mx: { incomplete: /^Esta imagen está cortada: el archivo está incompleto\./ },
};

const closed = (p) => p.waitFor(`return !document.querySelector('[data-modal-backdrop]')`);

for (const language of ['en_us', 'es_mx']) {
  test(`the focus stays where the user was in a catalog of 2,000 cards (${language})`, { timeout: 10 * 60_000 }, async () => {
    const { app, p } = await openWindow({ screen: '1920x1080' });
    const k = focusChecks(p);
    const shot = (name) => captureWindow(app, `keyboard-focus-${name}-${language}`);
    try {
      await showSeededCatalog(app.session, 2000);
      await app.session.setWindowRect({ x: 0, y: 0, width: 1100, height: 700 });
      await p.waitFor('return innerWidth === 1100');
      if (language === 'es_mx') await chooseLanguage(p, 'es_mx');

      // A card far down the big playlist, reached with the scroll bar; the search
      // field holds the focus when the card's menu is opened with a right-click.
      await p.click('.cards .card[data-item-id="pl-big"]');
      await p.el('.cards .card[data-item-id^="big-"]');
      await p.js(`document.querySelector('.cards-shell').scrollTop = 60 * document.querySelector('.cards .card').offsetHeight`);
      const far = await p.waitFor(`const shell = document.querySelector('.cards-shell').getBoundingClientRect();
        const card = [...document.querySelectorAll('.cards .card')].find((c) => c.getBoundingClientRect().top > shell.top + 40);
        return card && card.dataset.itemId > 'big-0200' ? card.dataset.itemId : null;`);
      const farCard = `.cards .card[data-item-id="${far}"]`;
      await p.click('.catalogToolbar__searchInput');
      await k.expectFocus('.catalogToolbar__searchInput', 'the search field');
      await contextMenuOn(app.session, farCard);
      await p.click('[data-ctx-edit]');
      await k.expectFocus('[data-modal-backdrop] *', 'the editor');
      await p.keys('Escape');
      await closed(p);
      await k.expectFocus(farCard, 'the editor opened from the menu, closed');
      await shot('editor-closed');

      // A click that leaves the focus in the sidebar opens the counter; Escape.
      await p.click('[data-section="catalogo"]');
      await p.js(`document.querySelector(arguments[0]).click()`, farCard);
      await k.expectFocus('.modal--counter *', 'the counter');
      await p.keys('Escape');
      await closed(p);
      await k.expectFocus(farCard, 'the counter opened by a click, closed');

      // Home, where Frieren airs at episode 24 and is at 20: Enter opens the counter
      // on "+", and four presses reach the last episode out; the focus goes to the value.
      await p.click('.crumb[data-crumb-id="home"]');
      await p.el('.cards .card[data-item-id="a-frieren"]');
      await p.js(`document.querySelector('.cards .card[data-item-id="a-frieren"]').focus()`);
      await p.keys('Enter');
      await k.expectFocus('[data-counter-inc]', 'the counter on Enter');
      for (const episode of ['21', '22', '23', '24']) {
        await p.keys('Enter');
        await p.waitFor(`return document.querySelector('[data-counter-input]').value === arguments[0]`, episode);
      }
      assert.equal(await p.js(`return document.querySelector('[data-counter-inc]').disabled`), true);
      await k.expectFocus('[data-counter-input]', 'the counter at the last episode out');
      await k.expectRing('the counter at the last episode out');
      await shot('counter-top');
      // Escape from the value closes the counter onto the card.
      await p.keys('Escape');
      await closed(p);
      await k.expectFocus('.cards .card[data-item-id="a-frieren"]', 'after the counter');

      // The editor of a live series: its chosen pills carry a check mark and
      // aria-pressed; a cut JPEG is named incomplete; Escape in the empty genre
      // field closes the editor onto the card.
      await p.keys('Enter');
      await k.expectFocus('.modal--counter [data-modal-open-edit]', 'the counter with nothing left to add');
      await p.js(`document.querySelector('[data-modal-open-edit]').focus()`);
      await p.keys('Enter');
      await k.expectFocus('[data-modal-backdrop] *', 'the editor');
      // Monday chosen for the screenshot, and taken back after it.
      const monday = `document.querySelector('[data-modal-backdrop] [data-airday="mon"]').click()`;
      await p.js(monday);
      await p.waitFor(`return document.querySelector('[data-modal-backdrop] [data-airday="mon"]').classList.contains('is-active')`);
      const pills = await p.js(`return [...document.querySelectorAll('[data-modal-backdrop] .statePill, [data-modal-backdrop] .day-pill')]
        .map((pill) => [pill.classList.contains('is-active'), pill.getAttribute('aria-pressed'), getComputedStyle(pill, '::before').content]);`);
      assert.ok(pills.some(([active]) => active) && pills.some(([active]) => !active), JSON.stringify(pills));
      for (const [active, pressed, mark] of pills) {
        assert.deepEqual([pressed, mark], active ? ['true', '"✓"'] : ['false', 'none'], JSON.stringify(pills));
      }
      const cut = path.join(app.home, 'cut.jpg');
      execFileSync('convert', ['-size', '640x360', 'gradient:#f5c518-#1e90ff', cut]);
      const whole = readFileSync(cut);
      writeFileSync(cut, whole.subarray(0, Math.floor(whole.length / 2)));
      await p.type('[data-image-input]', cut);
      await p.el('[data-image-error]');
      assert.match(await p.js(`return document.querySelector('[data-image-error]').textContent.trim()`), TEXTS[language].incomplete);
      await p.js(`document.querySelector('[data-modal-backdrop] [data-airday]')?.scrollIntoView({ block: 'nearest' })`);
      await shot('pills-and-cut-picture');
      await p.js(monday);
      await p.waitFor(`return !document.querySelector('[data-modal-backdrop] [data-airday="mon"]').classList.contains('is-active')`);
      await k.tabTo('[data-modal-layer] [data-genre-editor]');
      await p.keys('Escape');
      await closed(p);
      await k.expectFocus('.cards .card[data-item-id="a-frieren"]', 'Escape in the empty genre field');
      await k.expectRing('Escape in the empty genre field');

      // The menu key on a card a press of the mouse had focused (a right-click,
      // its menu dismissed): the menu's focused item shows the highlight and the ring.
      await p.rightPress('.cards .card[data-item-id="m-yourname"]');
      await p.el('[data-ctx-shell]');
      await k.expectFocus('.cards .card[data-item-id="m-yourname"]', 'the right-clicked card');
      await p.keys('Escape');
      await p.waitFor(`return !document.querySelector('[data-ctx-shell]')`);
      await p.keys(['Shift', 'F10']);
      await k.expectFocus('[data-ctx-shell] .ctx-item', 'the menu');
      await p.keys('ArrowDown');
      await k.expectFocus('[data-ctx-shell] [data-ctx-new-kind="playlist"]', 'the menu\'s second item');
      const item = await p.js(`const s = getComputedStyle(document.activeElement); return [s.backgroundColor, s.outlineStyle, s.outlineWidth];`);
      assert.notEqual(item[0], 'rgba(0, 0, 0, 0)', `the focused item's fill: ${item}`);
      assert.deepEqual(item.slice(1), ['solid', '3px'], `the focused item's ring: ${item}`);
      await shot('menu-key');
      await p.keys('Escape');
      await p.waitFor(`return !document.querySelector('[data-ctx-shell]')`);
    } finally {
      await app.stop();
    }
  });
}

describe('the profile keeps the focus after each action, in both languages', { timeout: 15 * 60_000 }, () => {
  let opened;
  let app;
  let p;
  let k;

  before(async () => {
    opened = await openAccountWindow({ name: 'keyboard-focus' });
    ({ app, p } = opened);
    k = focusChecks(p);
    await app.session.setWindowRect({ x: 0, y: 0, width: 1100, height: 700 });
  });
  after(() => opened?.close());

  for (const language of ['en_us', 'es_mx']) {
    it(`Save, Add friend, Remove and Log out (${language})`, async () => {
      const shot = (name) => captureWindow(app, `keyboard-focus-profile-${name}-${language}`);
      await chooseLanguage(p, language);
      await p.click('[data-section="perfil"]');
      await p.click('[data-login-provider="google"]');
      await p.el('.profile-user-name');
      await p.waitFor(`return !document.querySelector('.profile-auth-gate')`);

      // The name: the pencil, the field, Enter; the focus comes back to the pencil.
      await p.js(`document.querySelector('[data-profile-edit-name]').focus()`);
      await p.keys('Enter');
      await k.expectFocus('[data-profile-field="displayName"]', 'the name field');
      await p.js(`document.activeElement.value = ''`);
      await p.keys(...'Ana');
      await p.keys('Enter');
      await p.waitFor(`return !document.querySelector('[data-profile-field="displayName"]')`);
      await k.expectFocus('[data-profile-edit-name]', 'after saving the name');
      await k.expectRing('after saving the name');

      // Two friends added with Enter: the focus comes back to Add friend each time.
      for (const name of ['Rin', 'Sho']) {
        await p.js(`document.querySelector('[data-profile-add-friend-toggle]').focus()`);
        await p.keys('Enter');
        await k.expectFocus('[data-profile-friend-name]', 'the friend field');
        await p.keys(...name);
        await p.keys('Enter');
        await p.waitFor(`return [...document.querySelectorAll('.profile-friend-item__name')].some((n) => n.textContent === arguments[0])`, name);
        await k.expectFocus('[data-profile-add-friend-toggle]', `after adding ${name}`);
        await k.expectRing(`after adding ${name}`);
      }
      await shot('friend-added');
      // Remove goes to the friend now in its place, then to Add friend.
      await p.js(`document.querySelector('[data-profile-remove-friend]').focus()`);
      await p.keys('Enter');
      await p.waitFor(`return document.querySelectorAll('.profile-friend-item').length === 1`);
      await k.expectFocus('[data-profile-remove-friend]', 'after removing the first friend');
      await p.keys('Enter');
      await p.waitFor(`return document.querySelectorAll('.profile-friend-item').length === 0`);
      await k.expectFocus('[data-profile-add-friend-toggle]', 'after removing the last friend');
      await k.expectRing('after removing the last friend');

      // Log out: the sign-in gate comes, its first control with the focus.
      await p.js(`document.querySelector('[data-profile-logout]').focus()`);
      await p.keys('Enter');
      await p.el('[data-login-provider="google"]');
      await k.expectFocus('[data-login-provider="google"]', 'after logging out');
      await k.expectRing('after logging out');
      await shot('logged-out');
    });
  }
});
