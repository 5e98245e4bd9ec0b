// The account on screen, end to end: the real program signs in through a fake
// browser (registered as the desktop's http handler in the test home) against a
// fake account service on 127.0.0.1, keeps its tokens in the real keyring of the
// D-Bus session, and the profile page shows what came back. Needs the keyring
// that scripts/test.sh starts (org.freedesktop.secrets on the session bus):
//   dbus-run-session -- bash -c 'printf x | XDG_DATA_HOME=$(mktemp -d) gnome-keyring-daemon --unlock --components=secrets; node --test tests/e2e/account.test.mjs'

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { connect } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { captureWindow } from './catalog/capture.mjs';
import { fullCard } from './catalog/seed.mjs';
import { makePng, startAccountService } from './lib/account_service.mjs';
import { registerFakeBrowser } from './lib/fake_browser.mjs';
import { startApp } from './lib/harness.mjs';
import { takeKeyringTurn } from './lib/keyring_turn.mjs';

const WINDOW_ENV = { WEBKIT_DISABLE_DMABUF_RENDERER: '1' };
const KEY = { Tab: '\uE004', Enter: '\uE007', Shift: '\uE008', Escape: '\uE00C' };

// [id, kind, title, card]
const ITEMS = [
  ['a-frieren', 'anime', 'Frieren', { genders: 'Fantasy, Adventure, Drama', lifecycleState: 'live', watching: true, lastView: '20', maxCaps: '28' }],
  ['a-apothecary', 'anime', 'The Apothecary Diaries', { genders: 'Mystery, Drama', lifecycleState: 'live', watching: true, lastView: '14', currentCap: '14', maxCaps: '24' }],
  ['a-mob', 'anime', 'Mob Psycho 100', { genders: 'Action, Comedy', lifecycleState: 'finished', finished: true, lastView: '12', maxCaps: '12' }],
  ['a-dandadan', 'anime', 'Dandadan', { genders: 'Action, Comedy, action', lifecycleState: 'live', watching: true, lastView: '9', currentCap: '9', maxCaps: '12' }],
  ['o-hellsing', 'ova', 'Hellsing Ultimate', { genders: 'Action, Horror', lifecycleState: 'finished', lastView: '10', maxCaps: '10' }],
  ['s-junior', 'spinoff', 'Titan Junior High', { genders: 'Comedy', lifecycleState: 'paused', pending: true, lastView: '3' }],
  ['m-yourname', 'movie', 'Your Name', { releaseYear: '2016' }],
  ['m-spirited', 'movie', 'Spirited Away', { releaseYear: '2001' }],
];

function coverDataUrl(seed) {
  const colours = [
    [244, 114, 182],
    [96, 165, 250],
    [52, 211, 153],
    [251, 191, 36],
    [167, 139, 250],
  ];
  const from = colours[seed % colours.length];
  const to = colours[(seed + 2) % colours.length];
  return `data:image/png;base64,${makePng(64, from, to).toString('base64')}`;
}

function seedSnapshot() {
  const nodesById = { home: { id: 'home', kind: 'playlist', title: 'home', imageSrc: '' } };
  const detailsById = {};
  ITEMS.forEach(([id, kind, title, card], i) => {
    nodesById[id] = { id, kind, title, imageSrc: coverDataUrl(i) };
    detailsById[id] = fullCard({ name: title, ...card });
  });
  return {
    nodesById,
    childrenByPlaylistId: { home: ITEMS.map(([id]) => id) },
    parentById: { home: null, ...Object.fromEntries(ITEMS.map(([id]) => [id, 'home'])) },
    currentPath: ['home'],
    detailsById,
    imageIndexByFingerprint: {},
  };
}

const pad = (n) => String(n).padStart(2, '0');
const localDay = (date) => `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;

// Attended reminders at local noon: today twice, yesterday, two days ago, and
// ten days ago: a streak of 3, four active days, and the apothecary series this week.
function seedAttended(db) {
  const now = new Date();
  const rows = [
    [0, 'a-frieren'],
    [0, 'a-apothecary'],
    [1, 'a-frieren'],
    [2, 'a-apothecary'],
    [10, 'a-mob'],
  ].map(([daysAgo, anime], i) => {
    const day = new Date(now.getFullYear(), now.getMonth(), now.getDate() - daysAgo, 12, 0, 0);
    const at = day.toISOString().replace(/\.\d{3}Z$/, 'Z');
    return `('seed-${i}', 'inactivity_catchup', '${anime}', '${localDay(day)}', 'attended', '${anime}', '', '', '${at}', NULL, 0, '${at}', '${at}', '${at}')`;
  });
  execFileSync('sqlite3', [
    db,
    `INSERT INTO notification_event (id, kind, anime_id, local_day, status, title_snapshot, image_src_snapshot, source_snapshot,
       first_eligible_at, last_notified_at, notified_count, attended_at, created_at, updated_at) VALUES ${rows.join(',')};`,
  ]);
}

function keyringItems() {
  const out = execFileSync(
    'gdbus',
    ['call', '--session', '--dest', 'org.freedesktop.secrets', '--object-path', '/org/freedesktop/secrets',
      '--method', 'org.freedesktop.Secret.Service.SearchItems', "{'service': 'brivanta'}"],
    { encoding: 'utf8' },
  );
  return [...out.matchAll(/'(\/org\/freedesktop\/secrets\/[^']+)'/g)].map((match) => match[1]);
}

function portIsClosed(port) {
  return new Promise((resolve) => {
    const socket = connect({ host: '127.0.0.1', port });
    socket.once('connect', () => {
      socket.destroy();
      resolve(false);
    });
    socket.once('error', () => resolve(true));
  });
}

describe('account on screen', { timeout: 20 * 60_000 }, () => {
  let endKeyringTurn;
  let service;
  let app;
  let home;
  let appdata;
  const js = (script, ...args) => app.session.execute(script, ...args);
  const waitFor = (script, ...args) => app.session.waitFor(script, { args });
  const text = (selector) => js('return document.querySelector(arguments[0])?.textContent.trim() ?? null;', selector);
  const click = async (selector) => {
    await waitFor('const el = document.querySelector(arguments[0]); return !!el && !el.disabled;', selector);
    await app.session.click(await app.session.findElement(selector));
  };
  const openProfile = async () => {
    await click('[data-section="perfil"]');
    await waitFor('return !!document.querySelector(".profile-shell") && !document.getElementById("boot-screen")');
  };
  const launch = async () => {
    app = await startApp({
      home,
      appdata,
      screen: '1920x1080',
      env: { ...WINDOW_ENV, BRIVANTA_TEST_ACCOUNT_SERVICE_URL: service.url, BRIVANTA_FAKE_BROWSER_LOG: path.join(home, 'browser.log') },
    });
    await waitFor('return !document.getElementById("boot-screen")');
  };
  const restart = async () => {
    await app.stop();
    await launch();
  };
  // Hands the avatar input a 300 x 300 picture and draws a round selection on it.
  const chooseAvatarPicture = async () => {
    await js(
      `const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
       const input = document.querySelector('[data-profile-avatar-upload]');
       const transfer = new DataTransfer();
       transfer.items.add(new File([bytes], 'me.png', { type: 'image/png' }));
       input.files = transfer.files;
       input.dispatchEvent(new Event('change', { bubbles: true }));`,
      makePng(300, [250, 204, 21], [220, 38, 38]).toString('base64'),
    );
    await waitFor('const img = document.querySelector("[data-profile-avatar-cropper-image]"); return !!img && img.complete && img.naturalWidth === 300;');
    const stage = await js('const r = document.querySelector("[data-profile-avatar-cropper-image]").getBoundingClientRect(); return [r.left, r.top, r.width, r.height];');
    const [left, top, width, height] = stage;
    const scale = Math.min(width / 300, height / 300);
    const originX = left + (width - 300 * scale) / 2;
    const originY = top + (height - 300 * scale) / 2;
    await app.session.command('POST', '/actions', {
      actions: [{
        type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
        actions: [
          { type: 'pointerMove', duration: 0, x: Math.round(originX + 20 * scale), y: Math.round(originY + 20 * scale) },
          { type: 'pointerDown', button: 0 },
          { type: 'pointerMove', duration: 100, x: Math.round(originX + 220 * scale), y: Math.round(originY + 220 * scale) },
          { type: 'pointerUp', button: 0 },
        ],
      }],
    });
    await waitFor('return !document.querySelector("[data-profile-avatar-cropper-accept]").disabled');
  };
  // Keys sent to whatever has the focus.
  const press = async (...keys) => {
    const actions = keys.flatMap((key) => [{ type: 'keyDown', value: key }, { type: 'keyUp', value: key }]);
    await app.session.command('DELETE', '/actions');
    await app.session.command('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
  };
  const shiftTab = async () => {
    await app.session.command('POST', '/actions', {
      actions: [{ type: 'key', id: 'keyboard', actions: [{ type: 'keyDown', value: KEY.Shift }, { type: 'keyDown', value: KEY.Tab }, { type: 'keyUp', value: KEY.Tab }, { type: 'keyUp', value: KEY.Shift }] }],
    });
  };
  const focusIs = (selector) => waitFor('return !!document.activeElement?.matches(arguments[0])', selector);
  // Hands the avatar input a file of the given bytes, as the file chooser would.
  const chooseAvatarFile = (base64, name, type) =>
    js(
      `const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
       const input = document.querySelector('[data-profile-avatar-upload]');
       const transfer = new DataTransfer();
       transfer.items.add(new File([bytes], arguments[1], { type: arguments[2] }));
       input.files = transfer.files;
       input.dispatchEvent(new Event('change', { bubbles: true }));`,
      base64,
      name,
      type,
    );
  const signInRequests = () => service.requests.filter((r) => r.path.startsWith('/auth/native/oauth/'));
  const chooseLanguage = async (code) => {
    await click('[data-section="ajustes"]');
    await click('[data-settings-language-trigger]');
    await click(`[data-settings-language-option="${code}"]`);
    await openProfile();
  };
  const resize = async (width, height) => {
    await app.session.setWindowRect({ x: 0, y: 0, width, height });
    await waitFor('return window.innerWidth === arguments[0]', width);
  };
  // Runs `show` and saves the window in both languages at both sizes.
  const shootEverywhere = async (name, show, hide = async () => {}) => {
    for (const language of ['en_us', 'es_mx']) {
      await chooseLanguage(language);
      for (const [width, height] of [[1100, 700], [1920, 1080]]) {
        await resize(width, height);
        await show();
        await captureWindow(app, `profile-${name}-${language}-${width}`);
        await hide();
      }
    }
    await chooseLanguage('en_us');
    await resize(1100, 700);
  };

  before(async () => {
    endKeyringTurn = await takeKeyringTurn();
    service = await startAccountService();
    home = mkdtempSync(path.join(tmpdir(), 'brivanta-account-home-'));
    appdata = mkdtempSync(path.join(tmpdir(), 'brivanta-account-appdata-'));
    registerFakeBrowser(home);
    await launch();
    const seeded = await app.session.invoke('catalog_persist_snapshot', { snapshot: seedSnapshot() });
    assert.equal(seeded.ok, true, JSON.stringify(seeded.error));
    seedAttended(path.join(appdata, 'brivanta', 'catalog.sqlite3'));
    await restart();
  });

  after(async () => {
    // Signed out again, so the next file that signs in starts from an empty keyring.
    await app?.session.invoke('auth_logout', {}).catch(() => {});
    await app?.stop();
    await service?.stop();
    for (const folder of [home, appdata]) if (folder) rmSync(folder, { recursive: true, force: true });
    await endKeyringTurn?.();
  });

  it('starts signed out, and Cancel while the browser is open returns at once and closes the port', async () => {
    await openProfile();
    assert.equal(await text('.profile-auth-gate__google-btn'), 'Continue with Google');

    await shootEverywhere('signed-out', async () => {});
    service.hold('/auth/native/oauth/');
    await shootEverywhere(
      'waiting',
      async () => {
        await click('[data-login-provider="google"]');
        await waitFor('return !!document.querySelector("[data-cancel-login]")');
      },
      () => click('[data-cancel-login]'),
    );
    service.release('/auth/native/oauth/');
    service.hold('/auth/native/oauth/');
    const before = signInRequests().length;
    await click('[data-login-provider="google"]');
    await waitFor('return !!document.querySelector("[data-cancel-login]")');
    assert.equal(await text('.profile-auth-gate__title'), 'Complete sign-in in your browser…');
    const deadline = Date.now() + 10000;
    while (signInRequests().length === before && Date.now() < deadline) await new Promise((r) => setTimeout(r, 100));
    const request = signInRequests().at(-1);
    assert.equal(request.query.redirect_uri.startsWith('http://127.0.0.1:'), true);
    const port = Number(new URL(request.query.redirect_uri).port);
    assert.equal(await portIsClosed(port), false);

    await click('[data-cancel-login]');
    assert.equal(await text('.profile-auth-gate__google-btn'), 'Continue with Google');
    for (let i = 0; i < 50 && !(await portIsClosed(port)); i++) await new Promise((r) => setTimeout(r, 100));
    assert.equal(await portIsClosed(port), true);
    service.release('/auth/native/oauth/');
    // The late browser finds no one listening, and the page stays signed out.
    await new Promise((r) => setTimeout(r, 500));
    assert.equal(await js('return !!document.querySelector(".profile-auth-gate__google-btn")'), true);
    assert.deepEqual(keyringItems(), []);
  });

  it('shows "Login failed. Please try again." when the code exchange fails', async () => {
    service.script.exchange = { status: 400, body: { error: 'invalid_code' } };
    await click('[data-login-provider="google"]');
    await waitFor('return !!document.querySelector(".profile-auth-gate__error")');
    assert.equal(await text('.profile-auth-gate__error'), 'Login failed. Please try again.');
    assert.equal(await js('return document.querySelector(".profile-auth-gate__error").getAttribute("role")'), 'alert');
    await shootEverywhere('login-error', async () => {});
    service.script.exchange = null;
    assert.deepEqual(keyringItems(), []);
  });

  it('signs in through the browser: success, then the profile with name, tier and the downloaded avatar', async () => {
    await app.session.sendKeys(await app.session.findElement('[data-login-provider="google"]'), KEY.Enter);
    await waitFor('return !!document.querySelector(".profile-auth-gate__success-check")');
    assert.equal(await js('return !!document.querySelector(".profile-auth-gate--contracting")'), true);
    // The Cancel button that held the focus is gone: the gate holds it, never the page body.
    await waitFor('return document.activeElement?.matches(".profile-auth-gate") || !!document.querySelector(".profile-user-name")');
    await captureWindow(app, 'profile-success-en_us-1100');
    await waitFor('return !!document.querySelector(".profile-user-name")');
    // Once the profile shows, its first control has the focus.
    await waitFor('return document.activeElement?.matches(".profile-avatar-upload-zone__overlay")');
    assert.equal(await text('.profile-user-name'), 'Ana Lopez');
    assert.equal(await text('.profile-tier-badge'), 'pro');
    assert.equal(await js('return document.querySelector(".profile-tier-badge").classList.contains("profile-tier-badge--pro")'), true);
    assert.equal(await text('.profile-user-username'), 'analopez');
    assert.equal(await js('return getComputedStyle(document.querySelector(".profile-avatar--lg")).getPropertyValue("--avatar-hue").trim()'), '210');
    await waitFor('return document.querySelector(".profile-avatar--lg img")?.getAttribute("src")?.startsWith("data:image/png;base64,")');
    const exchange = service.requests.find((r) => r.path === '/auth/exchange');
    assert.deepEqual([exchange.body.code, exchange.body.pkce_id], ['code-123', 'pkce-456']);
    assert.equal(service.requests.some((r) => r.path === '/avatar.png'), true);
    assert.equal(keyringItems().length > 0, true);
    // The page never asked for the remote picture itself.
    assert.equal(await js('return performance.getEntriesByType("resource").some((e) => e.name.includes("/avatar.png"))'), false);
  });

  it('computes the statistics and the year of activity from the catalog and the attended reminders', async () => {
    const stats = await js('return [...document.querySelectorAll(".profile-stat__value")].map((e) => e.textContent);');
    assert.deepEqual(stats, ['8', '1', '3', '68']);
    const genres = await js('return [...document.querySelectorAll(".profile-genre-tag")].map((e) => [e.textContent, e.dataset.weight]);');
    assert.deepEqual(genres.slice(0, 3), [['Action', '5'], ['Comedy', '5'], ['Drama', '4']]);
    // Dandadan's "action" is the same catalog genre as its "Action": one tag.
    assert.equal(genres.some(([name]) => name === 'action'), false);
    assert.equal(await text('.profile-streak__count'), '3d');
    assert.deepEqual(await js('return [...document.querySelectorAll(".profile-anime-card")].map((e) => e.dataset.nodeId);'), [
      'a-frieren',
      'a-apothecary',
      'a-dandadan',
    ]);
    assert.equal(await js('return document.querySelectorAll(".profile-heatmap__week").length'), 53);
    const today = localDay(new Date());
    assert.equal(await js('return document.querySelector(`.profile-heatmap__cell[title^="${arguments[0]}"]`).dataset.level', today), '4');
    assert.equal(await text('.profile-heatmap__label'), '4 days active this year');
    await shootEverywhere('grid', async () => {});
    await shootEverywhere('activity', () => js('document.querySelector(".profile-heatmap-card").scrollIntoView({ block: "end" });'));
  });

  it('keeps a friend, pins in a dragged order and a cropped avatar across a restart', async () => {
    await click('[data-profile-add-friend-toggle]');
    await waitFor('return document.activeElement?.matches("[data-profile-friend-name]")');
    await app.session.sendKeys(await app.session.findElement('[data-profile-friend-name]'), '  Kai Tanaka ');
    await click('[data-profile-add-friend-confirm]');
    await waitFor('return !!document.querySelector(".profile-friend-item")');

    await click('.profile-pins-card [data-profile-open-pins]');
    await waitFor('return !!document.querySelector(".profile-pins-modal")');
    for (const id of ['a-frieren', 'm-yourname', 'a-mob']) await click(`[data-profile-toggle-pin="${id}"]`);
    assert.equal(await text('.profile-pins-modal__count'), '3/10 selected');
    await click('.profile-pins-modal__close');
    await waitFor('return document.querySelectorAll(".profile-pin-slot[data-pin-id]").length === 3');

    // Drag the first pin slowly onto the third slot: they swap.
    await js('document.querySelector(".profile-pins-grid").scrollIntoView({ block: "center" });');
    const box = (selector) => js('const r = document.querySelector(arguments[0]).getBoundingClientRect(); return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];', selector);
    const [fromX, fromY] = await box('[data-pin-index="0"]');
    const [toX, toY] = await box('[data-pin-index="2"]');
    const moves = [1, 2, 3, 4].map((step) => ({ type: 'pointerMove', duration: 0, x: fromX + step, y: fromY }));
    await app.session.command('POST', '/actions', {
      actions: [{
        type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
        actions: [
          { type: 'pointerMove', duration: 0, x: fromX, y: fromY },
          { type: 'pointerDown', button: 0 },
          ...moves,
          { type: 'pointerMove', duration: 100, x: toX, y: toY },
          { type: 'pointerUp', button: 0 },
        ],
      }],
    });
    await waitFor('return document.querySelector("[data-pin-index=\\"0\\"]")?.dataset.pinId === "a-mob"');
    assert.deepEqual(await js('return [...document.querySelectorAll(".profile-pin-slot[data-pin-id]")].map((e) => e.dataset.pinId);'), ['a-mob', 'm-yourname', 'a-frieren']);

    await chooseAvatarPicture();
    await click('[data-profile-avatar-cropper-accept]');
    await waitFor('return !document.querySelector(".profile-avatar-cropper-backdrop")');
    const stored = JSON.parse(await js('return localStorage.getItem("brivanta_profile_v1")'));
    assert.match(stored.avatarDataUrl, /^data:image\/png;base64,/);
    assert.deepEqual(stored.friends.map((f) => f.name), ['Kai Tanaka']);

    await shootEverywhere('grid-filled', async () => {});
    await shootEverywhere(
      'pins-dialog',
      async () => {
        await click('.profile-pins-card [data-profile-open-pins]');
        await waitFor('return !!document.querySelector(".profile-pins-modal")');
      },
      () => click('.profile-pins-modal__close'),
    );
    await shootEverywhere('avatar-cropper', chooseAvatarPicture, () => click('[data-profile-avatar-cropper-cancel]'));

    const signInsBefore = signInRequests().length;
    await restart();
    await openProfile();
    await waitFor('return !!document.querySelector(".profile-user-name")');
    assert.equal(await text('.profile-user-name'), 'Ana Lopez');
    assert.equal(await text('.profile-friend-item__name'), 'Kai Tanaka');
    assert.deepEqual(await js('return [...document.querySelectorAll(".profile-pin-slot[data-pin-id]")].map((e) => e.dataset.pinId);'), ['a-mob', 'm-yourname', 'a-frieren']);
    assert.match(JSON.parse(await js('return localStorage.getItem("brivanta_profile_v1")')).avatarDataUrl, /^data:image\/png;base64,/);
    assert.equal(signInRequests().length, signInsBefore, 'no new sign-in was needed');
  });

  it('gives the avatar one visible Tab stop, refuses a file that is no whole picture, and keeps the focus on the avatar button', async () => {
    // A photo is set: the user card's stops are the avatar button, Remove photo, Edit
    // name; the hidden file input takes none.
    await waitFor('return !!document.querySelector("[data-profile-avatar-remove]")');
    await js('document.querySelector("[data-profile-edit-name]").focus()');
    await shiftTab();
    await focusIs('[data-profile-avatar-remove]');
    await shiftTab();
    await focusIs('.profile-avatar-upload-zone__overlay');
    // The focused button shows itself (its fade takes a moment).
    await waitFor('return getComputedStyle(document.querySelector(".profile-avatar-upload-zone__overlay")).opacity === "1"');
    await press(KEY.Tab);
    await focusIs('[data-profile-avatar-remove]');
    await shiftTab();
    // Enter on the visible button opens the chooser (kept shut here: the test hands files in).
    await js(`window.__chooserAsked = false;
      document.querySelector('[data-profile-avatar-upload]').addEventListener('click', (event) => { event.preventDefault(); window.__chooserAsked = true; }, { once: true });`);
    await press(KEY.Enter);
    await waitFor('return window.__chooserAsked === true');

    // A text file named .png, and a JPEG cut short, open no cropper: the editor's message says why.
    const jpeg = await js(`const canvas = document.createElement('canvas');
      canvas.width = 640; canvas.height = 360;
      const g = canvas.getContext('2d');
      const fill = g.createLinearGradient(0, 0, 640, 360);
      fill.addColorStop(0, '#f5c518'); fill.addColorStop(1, '#1e90ff');
      g.fillStyle = fill; g.fillRect(0, 0, 640, 360);
      return canvas.toDataURL('image/jpeg', 0.95).split(',')[1];`);
    const cut = Buffer.from(jpeg, 'base64');
    const refuse = async (name, bytes, type, message) => {
      await chooseAvatarFile(bytes.toString('base64'), name, type);
      await waitFor('return !!document.querySelector("[data-profile-avatar-error]")');
      assert.match(await text('[data-profile-avatar-error]'), message, name);
      assert.equal(await js('return !!document.querySelector(".profile-avatar-cropper-backdrop")'), false, name);
    };
    await refuse('notes.png', Buffer.from('These are notes, not a picture.\n'), 'image/png', /^This file is not a picture\./);
    // The whole picture opens the cropper, and the message goes; Escape closes the
    // cropper onto the avatar button.
    await chooseAvatarFile(jpeg, 'whole.jpg', 'image/jpeg');
    await waitFor('return !!document.querySelector("[data-profile-avatar-cropper-stage]") && document.activeElement?.matches("[data-profile-avatar-cropper-stage]")');
    assert.equal(await js('return !!document.querySelector("[data-profile-avatar-error]")'), false);
    await press(KEY.Escape);
    await waitFor('return !document.querySelector(".profile-avatar-cropper-backdrop")');
    await focusIs('.profile-avatar-upload-zone__overlay');
    await refuse('cut.jpg', cut.subarray(0, Math.floor(cut.length / 2)), 'image/jpeg', /^This picture is cut short: the file is incomplete\./);
    await shootEverywhere('avatar-not-picture', async () => {
      await waitFor('return !!document.querySelector("[data-profile-avatar-error]")');
      const seen = await text('[data-profile-avatar-error]');
      const spanish = await js('return document.documentElement.lang === "es"');
      assert.match(seen, spanish ? /^Esta imagen está cortada: el archivo está incompleto\./ : /^This picture is cut short: the file is incomplete\./);
    });
    // Remove photo takes its own button away: the focus goes to the avatar button.
    await js('document.querySelector("[data-profile-avatar-remove]").focus()');
    await press(KEY.Enter);
    await waitFor('return !document.querySelector("[data-profile-avatar-remove]")');
    await focusIs('.profile-avatar-upload-zone__overlay');
    assert.equal(JSON.parse(await js('return localStorage.getItem("brivanta_profile_v1")')).avatarDataUrl, null);
  });

  it('logs out: the gate returns, and after a restart the keyring is empty', async () => {
    await click('[data-profile-logout]');
    await waitFor('return !!document.querySelector(".profile-auth-gate__google-btn")');
    assert.equal(service.requests.some((r) => r.path === '/auth/logout'), true);
    await restart();
    await openProfile();
    assert.equal(await text('.profile-auth-gate__google-btn'), 'Continue with Google');
    assert.deepEqual(keyringItems(), []);
    assert.equal(await js('return localStorage.getItem("brivanta_account_v1")'), null);
    const log = readFileSync(path.join(home, 'browser.log'), 'utf8');
    assert.match(log, /"status":302/);

    // Signed in again with a slow profile service and no stored copy: the skeleton
    // shows. The back end waits 15 s for the service, and a busy machine can take
    // that long to resize and capture the window, so each picture gets a sign-in
    // of its own, made at the picture's size.
    for (const language of ['en_us', 'es_mx']) {
      await chooseLanguage(language);
      for (const [width, height] of [[1100, 700], [1920, 1080]]) {
        await resize(width, height);
        service.hold('/auth/me');
        await click('[data-login-provider="google"]');
        await waitFor('return !!document.querySelector(".profile-bento--loading")');
        // Sizes set through the CSSOM hold under the page's policy (no inline style attributes).
        assert.equal(await js('return document.querySelector(".profile-bento--loading .profile-skel-info .profile-skel-line").style.width'), '58%');
        await captureWindow(app, `profile-loading-${language}-${width}`);
        service.release('/auth/me');
        await waitFor('return !!document.querySelector(".profile-user-name")');
        await click('[data-profile-logout]');
        await waitFor('return !!document.querySelector(".profile-auth-gate__google-btn")');
      }
      await resize(1100, 700);
    }
    await chooseLanguage('en_us');
    assert.deepEqual(keyringItems(), []);
  });

  it('checks the stored session at start, renewing an expired one', async () => {
    service.script.expiresIn = -60;
    await click('[data-login-provider="google"]');
    await waitFor('return !!document.querySelector(".profile-user-name")');
    service.script.expiresIn = 3600;
    // The check runs under the boot screen; lift it to see the gate while the
    // renewal is held at the service.
    service.hold('/auth/refresh');
    await app.stop();
    app = await startApp({
      home,
      appdata,
      screen: '1920x1080',
      env: { ...WINDOW_ENV, BRIVANTA_TEST_ACCOUNT_SERVICE_URL: service.url },
    });
    await js('document.getElementById("boot-screen")?.remove(); document.querySelector(\'[data-section="perfil"]\').click();');
    await waitFor('return !!document.querySelector(".profile-auth-gate__spinner")');
    assert.equal(await js('return document.querySelector(".profile-auth-gate__spinner").getAttribute("aria-label")'), 'Checking session...');
    await captureWindow(app, 'profile-checking-en_us-1100');
    await resize(1920, 1080);
    await captureWindow(app, 'profile-checking-en_us-1920');
    await resize(1100, 700);
    service.release('/auth/refresh');
    await waitFor('return !!document.querySelector(".profile-user-name")');
    assert.equal(service.requests.filter((r) => r.path === '/auth/refresh').length >= 1, true);
    await click('[data-profile-logout]');
    await waitFor('return !!document.querySelector(".profile-auth-gate__google-btn")');
    assert.deepEqual(keyringItems(), []);
  });
});
