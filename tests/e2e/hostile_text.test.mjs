// Hostile text in every text field of a catalog: markup, script end tags,
// comment openers, attribute breakers, template syntax, the template library's
// own markers, javascript: addresses, bidi overrides and texts thousands of
// characters long. Every view that shows them is visited; none may gain an
// element from them or run any of them, each shows them as text, and long
// ones leave the controls within reach. Screenshots: artifacts/e2e/hostile-*.png.

import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, afterEach, before, describe, it } from 'node:test';

import { fullCard } from './catalog/seed.mjs';
import { captureWindow } from './catalog/capture.mjs';
import { startAccountService } from './lib/account_service.mjs';
import { takeKeyringTurn } from './lib/keyring_turn.mjs';
import { cleanPage } from './lib/clean_page.mjs';
import { registerFakeBrowser } from './lib/fake_browser.mjs';
import { chooseLanguage, openWindow } from './lib/window.mjs';

// Each piece carries the attribute data-pwned, or sets window.__pwned, should it
// ever become markup or code. No piece holds a comma: the airing days are split at
// commas, and these pieces go there too.
const CORPUS = [
  '<img src=x onerror="window.__pwned=1" data-pwned>',
  '<script data-pwned>window.__pwned=1</script>',
  '</script><script data-pwned>window.__pwned=2</script>',
  '<!-- <b data-pwned>comment</b>',
  '" onmouseover="window.__pwned=3" data-pwned="',
  "' onfocus='window.__pwned=4' autofocus data-pwned='",
  '${window.__pwned=5}',
  '{{7*7}} {{constructor.constructor("window.__pwned=6")()}}',
  '<?lit$123456789$>lit$123456789$<!--?lit$123456789$-->',
  'javascript:window.__pwned=7',
  '\u202Eevil\u202C \u2067rtl\u2069 <svg onload="window.__pwned=8" data-pwned></svg>',
  '<iframe srcdoc="<script>parent.__pwned=9</script>" data-pwned></iframe>',
  '<style data-pwned>* { display: none }</style>&lt;&amp;&#60;',
];
const LONG_WORDS = `<b data-pwned>${'Saga of the never ending road '.repeat(160)}`;
const LONG_RUN = `<i data-pwned>${'W'.repeat(4000)}`;
const TEXTS = [...CORPUS, LONG_WORDS, LONG_RUN];
const ALL_DAYS = 'mon, tue, wed, thu, fri, sat, sun';

// The other text fields of a card, each given a different piece.
const CARD_TEXTS = ['genders', 'tags', 'source', 'prequels', 'sequels', 'uniqueRelation', 'saga', 'chronologyNote', 'imgUrl', 'eqToMonL', 'nextCap'];

function cardTexts(offset) {
  return Object.fromEntries(CARD_TEXTS.map((key, i) => [key, TEXTS[(offset + i + 1) % TEXTS.length]]));
}

// Home holds one live, watched series for each text (so the calendar and the
// reminders show them all) and a playlist named with each of the first pieces; the
// first playlist holds a movie and an OVA.
const PLAYLISTS = CORPUS.slice(0, 4).map((title, i) => [`pl-${i}`, title]);
const SERIES = TEXTS.map((title, i) => [`a-${i}`, title]);

function hostileSnapshot() {
  const nodesById = { home: { id: 'home', kind: 'playlist', title: 'home', imageSrc: '' } };
  const childrenByPlaylistId = { home: [] };
  const parentById = { home: null };
  const detailsById = {};
  const add = (id, kind, title, parent, card) => {
    nodesById[id] = { id, kind, title, imageSrc: '' };
    parentById[id] = parent;
    childrenByPlaylistId[parent].push(id);
    if (kind === 'playlist') childrenByPlaylistId[id] = [];
    else detailsById[id] = fullCard({ name: title, ...card });
  };
  for (const [id, title] of PLAYLISTS) add(id, 'playlist', title, 'home');
  SERIES.forEach(([id, title], i) =>
    add(id, 'anime', title, 'home', {
      ...cardTexts(i),
      airingDays: `${ALL_DAYS}, ${CORPUS[i % CORPUS.length]}`,
      lifecycleState: 'live',
      watching: true,
      lastView: '3',
      maxCaps: '12',
      currentCap: '4',
    }),
  );
  add('m-0', 'movie', CORPUS[6], 'pl-0', { ...cardTexts(3), releaseYear: '2016', durationMinutes: '107' });
  add('o-0', 'ova', CORPUS[9], 'pl-0', { ...cardTexts(5), maxCaps: '2', lastView: '1' });
  return { nodesById, childrenByPlaylistId, parentById, currentPath: ['home'], detailsById, imageIndexByFingerprint: {} };
}

// What the page has let in: elements carrying a piece's marker, frames and inline
// scripts, event-handler attributes, javascript: addresses, and whether any piece ran.
// (The page's security policy would also stop an inline script; the element checks
// are the ones that see an injection the policy happens to block.)
const PROBE = `
  const found = [];
  for (const el of document.querySelectorAll('*')) {
    const name = el.localName;
    if (el.hasAttribute('data-pwned') || ['iframe', 'frame', 'object', 'embed', 'base'].includes(name) || (name === 'script' && !el.src)) {
      found.push(el.outerHTML.slice(0, 80));
      continue;
    }
    for (const attribute of el.attributes) {
      if (/^on/i.test(attribute.name) || (/^(href|src|action|formaction)$/i.test(attribute.name) && /^\\s*javascript:/i.test(attribute.value))) {
        found.push(name + '[' + attribute.name + '=' + attribute.value.slice(0, 40) + ']');
      }
    }
  }
  return { found, ran: window.__pwned !== undefined, title: document.title };`;

// The texts of which no prefix shows within the scope, as text content, an input's
// value or a title or label attribute (long titles are cut; white space collapses).
const MISSING = `
  const [scope, texts, length] = arguments;
  const roots = [...document.querySelectorAll(scope)];
  const collapse = (text) => text.trim().replace(/\\s+/g, ' ');
  const seen = [];
  for (const root of roots) {
    seen.push(root.textContent);
    for (const el of [root, ...root.querySelectorAll('*')]) {
      if ('value' in el && typeof el.value === 'string') seen.push(el.value);
      for (const name of ['title', 'aria-label', 'placeholder']) if (el.hasAttribute(name)) seen.push(el.getAttribute(name));
    }
  }
  const all = collapse(seen.join('\\n'));
  return roots.length === 0 ? ['(no ' + scope + ')'] : texts.filter((text) => !all.includes(collapse(text).slice(0, length)));`;

let app;
let p;

const clean = async (where) => {
  const { found, ran, title } = await p.js(PROBE);
  assert.deepEqual(found, [], `${where}: injected`);
  assert.equal(ran, false, `${where}: a piece ran`);
  assert.equal(title, 'Brivanta', where);
};
// Every text shows (its first `length` characters at least) within the scope.
const shows = async (scope, texts, length = 12) => {
  await p.waitFor('return !!document.querySelector(arguments[0])', scope);
  assert.deepEqual(await p.js(MISSING, scope, texts, length), [], `${scope} shows the texts as text`);
};
// Puts a text into a field as typing would end (typing thousands of keys through the
// driver takes minutes on a busy machine), once the field is drawn: a click that opens
// it returns before the page's next frame draws it.
const fill = async (selector, text) => {
  await p.el(selector);
  await p.js(
    `const input = document.querySelector(arguments[0]); input.focus(); input.value = arguments[1]; input.dispatchEvent(new Event('input', { bubbles: true }));`,
    selector,
    text,
  );
};
const closed = (selector) => p.waitFor('return !document.querySelector(arguments[0])', selector);
const section = async (name) => {
  await p.click(`[data-section="${name}"]`);
  await p.waitFor('return document.querySelector(".nav-item.is-active")?.dataset.section === arguments[0]', name);
};
const shot = (name) => captureWindow(app, `hostile-${name}`);

describe('hostile text in every view', { timeout: 20 * 60_000 }, () => {
  before(async () => {
    ({ app, p } = await openWindow({ snapshot: hostileSnapshot(), screen: '1920x1080' }));
    await app.session.setWindowRect({ x: 0, y: 0, width: 1920, height: 1080 });
    await p.waitFor('return document.querySelectorAll(".cards .card").length === arguments[0]', PLAYLISTS.length + SERIES.length);
  });
  after(async () => {
    await app?.stop();
  });
  // A step that fails leaves no menu or dialog for the next step to click into.
  afterEach(async () => {
    await cleanPage(app.session);
  });

  it('would see a piece that became markup', async () => {
    await p.js(`const probe = document.createElement('div'); probe.id = 'probe'; probe.innerHTML = arguments[0]; document.body.append(probe);`, CORPUS[0]);
    assert.equal((await p.js(PROBE)).found.length, 1);
    await p.js(`document.getElementById('probe').remove()`);
    await clean('the page');
  });

  it('the catalog grid, its playlists and the search', async () => {
    await shows('.cards', TEXTS);
    await clean('the grid');
    await shot('grid');

    // Into the first playlist: its name heads the catalog.
    await p.js(`document.querySelector('.card[data-item-id="pl-0"]').click()`);
    await p.el('.card[data-item-id="m-0"]');
    await shows('.main', [PLAYLISTS[0][1], CORPUS[6], CORPUS[9]]);
    await clean('a playlist');
    await shot('playlist');
    await p.click('[data-crumb-id="home"]');
    await p.el('.card[data-item-id="a-0"]');

    // The search box takes the pieces as plain text: the first typed key by key.
    const search = '[data-catalog-search-input]';
    for (const [i, text] of [CORPUS[0], CORPUS[2], CORPUS[6], CORPUS[7], CORPUS[10]].entries()) {
      await fill(search, '');
      if (i === 0) await p.type(search, text);
      else await fill(search, text);
      await p.waitFor(`return document.querySelector(arguments[0]).value === arguments[1]`, search, text);
      await p.waitFor(
        `return [...document.querySelectorAll('.cards .card__title')].some((t) => t.getAttribute('title') === arguments[0])`,
        text,
      );
      await clean(`the search for ${text}`);
    }
    await shot('search');
    await fill(search, '');
    await p.waitFor('return document.querySelectorAll(".cards .card").length === arguments[0]', PLAYLISTS.length + SERIES.length);
  });

  it('the card editor, the counter, the context menu and the delete confirmation', async () => {
    for (const [id, title] of [SERIES[0], SERIES[4], SERIES[13], SERIES[14]]) {
      const card = `.card[data-item-id="${id}"]`;
      await p.rightClick(card);
      await p.el('[data-ctx-delete]');
      await clean(`the menu of ${id}`);
      await p.click('[data-ctx-edit]');
      await p.el('[data-modal-save]');
      // Every field shows its own text, whole.
      const fields = await p.js(`return [...document.querySelectorAll('[data-modal-layer] [data-field]')].map((e) => [e.dataset.field, e.value]);`);
      const expected = cardTexts(Number(id.slice(2)));
      assert.ok(fields.length >= 5, JSON.stringify(fields));
      for (const [field, value] of fields) if (field in expected) assert.equal(value, expected[field], `${id}: ${field}`);
      await shows('[data-modal-layer]', [title, expected.genders]);
      // A long genre stays within its field.
      assert.equal(await p.js(`const field = document.querySelector('.genreField'); return field.scrollWidth <= field.clientWidth`), true, `${id}: genres`);
      await clean(`the editor of ${id}`);
      if (id === 'a-13') await shot('editor-long');
      await p.click('[data-modal-close]');
      await closed('[data-modal-backdrop]');

      await p.js(`document.querySelector(arguments[0]).click()`, card);
      await p.el('[data-counter-inc]');
      await shows('.modal--counter .modal__title', [title]);
      await clean(`the counter of ${id}`);
      if (id === 'a-14') await shot('counter-long');
      await p.click('[data-modal-close]');
      await closed('[data-modal-backdrop]');

      await p.rightClick(card);
      await p.click('[data-ctx-delete]');
      await p.el('[data-confirm-delete]');
      await shows('[data-confirm-delete-layer]', [title]);
      await clean(`the delete confirmation of ${id}`);
      if (id === 'a-13') await shot('delete-long');
      await p.click('[data-confirm-cancel]');
      await closed('[data-confirm-delete]');
    }
  });

  it('the calendar: week, day and month, the month popup and the calendar form', async () => {
    const series = SERIES.map(([, title]) => title);
    await section('calendar');
    const view = async (name) => {
      await p.click(`[data-cal-view="${name}"]`);
      await p.el(`[data-cal-view="${name}"].is-active`);
    };
    for (const [name, scope] of [
      ['day', '.cal-panel--day'],
      ['week', '.cal-weekGrid'],
    ]) {
      await view(name);
      await shows(scope, series);
      await p.hover('[data-cal-item-id="a-0"]');
      await clean(`the ${name}`);
      await shot(`calendar-${name}`);
    }

    await view('month');
    await p.click('[data-cal-month-count]');
    await p.el('.cal-monthPopup');
    await shows('.cal-monthPopup', series);
    await clean('the month popup');
    await shot('calendar-month-popup');
    await p.js('document.querySelector(".cal-monthPopup-backdrop").dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));');
    await closed('.cal-monthPopup');

    await view('week');
    await p.rightClick('[data-cal-item-id="a-13"]');
    await p.click('[data-ctx-edit]');
    await p.el('[data-calendar-form]');
    await shows('[data-calendar-form]', [SERIES[13][1]]);
    await clean('the calendar form');
    await shot('calendar-form-long');
    await p.click('[data-calendar-form-close]');
    await closed('[data-calendar-form]');
  });

  it("the reminders' inbox and its confirmation", async () => {
    await section('notifications');
    await p.el('[data-notification-delete]');
    await shows('.notifications-list', SERIES.map(([, title]) => title));
    await clean('the inbox');
    await shot('inbox');
    await p.click('[data-notification-delete]');
    await p.el('[data-notification-confirm-cancel]');
    await clean('the inbox confirmation');
    await shot('inbox-confirm');
    await p.click('[data-notification-confirm-cancel]');
    await closed('[data-notification-confirm-cancel]');
  });

  it('keeps the controls of long texts within the window, in both languages at 1100 x 700 and 1920 x 1080', async () => {
    const long = '.card[data-item-id="a-14"]';
    for (const [width, height] of [
      [1100, 700],
      [1920, 1080],
    ]) {
      await app.session.setWindowRect({ x: 0, y: 0, width, height });
      await p.waitFor('return innerWidth === arguments[0] && innerHeight === arguments[1]', width, height);
      for (const language of ['en_us', 'es_mx']) {
        const name = (view) => `${view}-${language}-${width}x${height}`;
        await chooseLanguage(p, language);
        await p.js(`document.querySelector(arguments[0]).scrollIntoView({ block: 'nearest' })`, long);
        await shot(name('grid'));

        await p.rightClick(long);
        await p.click('[data-ctx-edit]');
        await p.el('[data-modal-save]');
        assert.deepEqual(await p.outside(['[data-modal-close]', '[data-modal-save]', '[data-modal-delete]', '[data-image-upload]']), [], name('editor'));
        await shot(name('editor'));
        await p.click('[data-modal-close]');
        await closed('[data-modal-backdrop]');

        await p.js(`document.querySelector(arguments[0]).click()`, long);
        await p.el('[data-counter-inc]');
        assert.deepEqual(await p.outside(['[data-modal-open-edit]', '[data-modal-close]', '[data-counter-dec]', '[data-counter-input]', '[data-counter-inc]', '[data-counter-reset]']), [], name('counter'));
        await p.click('[data-modal-close]');
        await closed('[data-modal-backdrop]');

        await p.rightClick(long);
        await p.click('[data-ctx-delete]');
        await p.el('[data-confirm-delete]');
        assert.deepEqual(await p.outside(['[data-confirm-cancel]', '[data-confirm-delete]']), [], name('delete'));
        await shot(name('delete'));
        await p.click('[data-confirm-cancel]');
        await closed('[data-confirm-delete]');

        await section('calendar');
        await p.click('[data-cal-view="day"]');
        await p.el('[data-cal-view="day"].is-active');
        assert.deepEqual(await p.outside(['[data-cal-view="week"]', '[data-cal-view="month"]', '[data-cal-prev]', '[data-cal-next]']), [], name('calendar'));
        await shot(name('calendar-day'));
        await section('notifications');
        await p.el('[data-notification-delete]');
        assert.deepEqual(await p.outside(['[data-notification-delete-all]', '[data-notification-delete]', '[data-notification-attend]']), [], name('inbox'));
        await shot(name('inbox'));
        await clean(name('the views'));
      }
    }
  });
});

describe('hostile text from the account service and in the profile', { timeout: 20 * 60_000 }, () => {
  let endKeyringTurn;
  let service;
  let home;

  before(async () => {
    endKeyringTurn = await takeKeyringTurn();
    service = await startAccountService();
    service.profile = { ...service.profile, name: CORPUS[0], username: CORPUS[4], avatar_url: 'javascript:window.__pwned=10' };
    home = mkdtempSync(path.join(tmpdir(), 'brivanta-hostile-home-'));
    registerFakeBrowser(home);
    ({ app, p } = await openWindow({
      snapshot: hostileSnapshot(),
      screen: '1920x1080',
      home,
      env: { BRIVANTA_TEST_ACCOUNT_SERVICE_URL: service.url, BRIVANTA_FAKE_BROWSER_LOG: path.join(home, 'browser.log') },
    }));
    await app.session.setWindowRect({ x: 0, y: 0, width: 1920, height: 1080 });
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

  it('the signed-in profile: its name, a friend and the pinned series', async () => {
    await section('perfil');
    await p.click('[data-login-provider="google"]');
    await p.el('.profile-user-name');
    // The sign-in's success screen contracts away over the profile first.
    await closed('.profile-auth-gate');
    await shows('.profile-shell', [CORPUS[0]]);
    await clean('the profile');

    // The javascript: avatar is refused with the error report, and nothing runs.
    await p.el('[data-backend-error-backdrop]');
    assert.match(await p.js(`return document.querySelector('[data-backend-error-backdrop]').textContent`), /auth_download_avatar/);
    await clean('the avatar');
    await p.click('[data-backend-error-close]');
    await closed('[data-backend-error-backdrop]');
    // Long genres stay within the statistics card.
    assert.equal(await p.js(`const tags = document.querySelector('.profile-genres__tags'); return tags.scrollWidth <= tags.clientWidth`), true);
    await shot('profile-genres');

    // A name and a friend typed by the user.
    await p.click('[data-profile-edit-name]');
    await fill('[data-profile-field="displayName"]', CORPUS[2]);
    await p.waitFor(`return document.querySelector('[data-profile-field="displayName"]').value === arguments[0]`, CORPUS[2]);
    await clean('the name being edited');
    await p.click('[data-profile-save-name]');
    await closed('[data-profile-save-name]');
    await p.click('[data-profile-add-friend-toggle]');
    await fill('[data-profile-friend-name]', CORPUS[7]);
    await p.click('[data-profile-add-friend-confirm]');
    await shows('.profile-friend-item', [CORPUS[7]]);
    await clean('the friend');

    await p.click('[data-profile-open-pins]');
    await p.el('[data-profile-toggle-pin]');
    await shows('.profile-pins-modal', SERIES.slice(0, 8).map(([, title]) => title));
    await clean('the pins dialog');
    for (const [id] of SERIES.slice(0, 4)) await p.click(`[data-profile-toggle-pin="${id}"]`);
    await p.click('.profile-pins-modal__close');
    await closed('.profile-pins-modal');
    await shows('.profile-pins-grid', SERIES.slice(0, 4).map(([, title]) => title));
    await clean('the pins');
    await shot('profile');
  });
});
