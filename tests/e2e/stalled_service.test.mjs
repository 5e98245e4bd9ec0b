// A stalled account service holds neither the start, nor a save, nor the close;
// a slow picture host holds neither the account nor the catalog.
// The real program runs against the fake account service on 127.0.0.1 with the
// real keyring of the D-Bus session (see account.test.mjs for how to start one);
// the service is made to answer only after 60 s, and the catalog is read from the
// database file.
//
// The starts and saves are measured a few rounds each; BRIVANTA_E2E_STALL_ROUNDS
// asks for more (the figures are printed as medians with their range).

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { seedCatalog } from './catalog/seed.mjs';
import { startAccountService } from './lib/account_service.mjs';
import { registerFakeBrowser } from './lib/fake_browser.mjs';
import { programsOn, startApp } from './lib/harness.mjs';
import { takeKeyringTurn } from './lib/keyring_turn.mjs';

const ROUNDS = Math.max(1, Number(process.env.BRIVANTA_E2E_STALL_ROUNDS ?? 3));
const WINDOW_ENV = { WEBKIT_DISABLE_DMABUF_RENDERER: '1' };
const NOISE_MS = 300;

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const figure = (values) =>
  `median ${median(values).toFixed(0)} ms (${Math.min(...values).toFixed(0)}-${Math.max(...values).toFixed(0)}, n=${values.length})`;

function lastView(db, id) {
  return execFileSync('sqlite3', [db, `SELECT last_view FROM anime_item WHERE id = '${id}'`], { encoding: 'utf8' }).trim();
}

describe('a stalled account service', { timeout: 20 * 60_000 }, () => {
  let endKeyringTurn;
  let service;
  let app;
  let home;
  let appdata;
  let db;
  const js = (script, ...args) => app.session.execute(script, ...args);
  const waitFor = (script, options) => app.session.waitFor(script, options);

  const launch = async () => {
    app = await startApp({
      home,
      appdata,
      env: { ...WINDOW_ENV, BRIVANTA_TEST_ACCOUNT_SERVICE_URL: service.url },
    });
  };
  // A fresh start of the program; answers when its catalog was drawn, in
  // milliseconds after the page began to load.
  const start = async () => {
    await app.stop({ keepFolders: true });
    await launch();
    await waitFor(
      "return !document.getElementById('boot-screen') && !!document.querySelector('.card[data-item-id=\"a-frieren\"]');",
      { timeoutMs: 60000 },
    );
    return js("return performance.getEntriesByName('startup:drawn')[0]?.startTime ?? null;");
  };
  const openFrieren = async () => {
    await js('document.querySelector(\'.card[data-item-id="a-frieren"]\').click();');
    await waitFor("return !!document.querySelector('[data-counter-inc]');");
  };
  // One click on the counter (+ and - in turn, so that the value always
  // changes): how long until its save is answered, and whether a profile
  // request asked just before it had been answered by then.
  let clicks = 0;
  const timedSave = () =>
    app.session.executeAsync(
      `const [button, done] = arguments;
       let profileAnswered = false;
       window.__brivanta__.invoke('auth_get_me', {}).then(() => {}, () => {}).finally(() => { profileAnswered = true; });
       const shown = document.querySelector('[data-counter-input]').value;
       const began = performance.now();
       document.querySelector(button).click();
       if (document.querySelector('[data-counter-input]').value === shown) done({ unchanged: shown });
       else window.__brivantaSavesSettled().then(() => done({ ms: performance.now() - began, profileAnswered }));`,
      clicks++ % 2 === 0 ? '[data-counter-inc]' : '[data-counter-dec]',
    );
  const signedIn = async () => {
    for (let i = 0; i < 300; i++) {
      const answer = await app.session.invoke('auth_get_session', {});
      if (answer.ok && answer.value) return;
      await new Promise((resolve) => setTimeout(resolve, 200));
    }
    assert.fail('the sign-in did not end with a session');
  };

  before(async () => {
    endKeyringTurn = await takeKeyringTurn();
    service = await startAccountService();
    home = mkdtempSync(path.join(tmpdir(), 'brivanta-stall-home-'));
    appdata = mkdtempSync(path.join(tmpdir(), 'brivanta-stall-appdata-'));
    db = path.join(appdata, 'brivanta', 'catalog.sqlite3');
    registerFakeBrowser(home);
    await launch();
    const seeded = await seedCatalog(app.session, 50);
    assert.ok(seeded.ok, seeded.error);
  });

  after(async () => {
    // Signed out again, so the next file that signs in starts from an empty
    // keyring: a fresh program asks, and a program that does not answer in
    // time is replaced by another one.
    service?.unstall('/auth/');
    service?.unstall('/avatar');
    for (let attempt = 0; attempt < 3; attempt++) {
      try {
        await app?.stop({ keepFolders: true });
        await launch();
        const timeout = new Promise((resolve) => setTimeout(() => resolve(null), 20000));
        const out = await Promise.race([app.session.invoke('auth_logout', {}), timeout]);
        if (out?.ok) break;
      } catch {
        // The next attempt starts another program.
      }
    }
    await app?.stop();
    await service?.stop();
    for (const folder of [home, appdata]) if (folder) rmSync(folder, { recursive: true, force: true });
    await endKeyringTurn?.();
  });

  it('the catalog appears in its normal time with an expired session and a stalled service', async () => {
    // No profile is ever cached here: the profile test below needs none.
    service.script.me = { status: 500, body: '{"error":"internal"}' };
    const plain = [];
    for (let round = 0; round < ROUNDS; round++) plain.push(await start());

    // A session whose token has already expired: every start renews it first.
    service.script.expiresIn = -120;
    await js("window.__brivanta__.invoke('auth_initiate_login', { provider: 'google' });");
    await signedIn();
    service.stall('/auth/');
    service.stall('/avatar');
    const stalled = [];
    for (let round = 0; round < ROUNDS; round++) stalled.push(await start());
    // The account state is still being checked: the renewal waits for the service.
    assert.equal(service.requests.filter((r) => r.path === '/auth/refresh').length >= ROUNDS, true);

    console.log(`# start to drawn catalog, no account: ${figure(plain)}`);
    console.log(`# start to drawn catalog, expired session, stalled service: ${figure(stalled)}`);
    // Within 1.2 times the start without an account, give or take a busy
    // machine's few hundred milliseconds: a start held by the service waits
    // for the whole request time-out (15 s), far past either.
    assert.ok(
      median(stalled) <= 1.2 * median(plain) + NOISE_MS,
      `a stalled service held the start: ${figure(stalled)} against ${figure(plain)} without an account`,
    );
  });

  it('a picture host that does not answer holds no account call, no catalog call and not the close', async () => {
    service.unstall('/auth/');
    service.unstall('/avatar');
    service.script.expiresIn = 3600;
    await start();
    const asked = () => service.requests.filter((r) => r.path === '/avatar.png').length;
    const picturesBefore = asked();
    service.hold('/avatar');
    try {
      // The picture asked for twice, once posted; then the session check,
      // Sign in (which opens the browser) and a catalog load.
      await js(
        `const [url] = arguments;
         const invoke = window.__brivanta__.invoke;
         window.__settled = [];
         const note = (name, answer) => answer.then(() => window.__settled.push(name), () => window.__settled.push(name + ' failed'));
         note('picture', invoke('auth_download_avatar', { url }));
         note('posted picture', invoke('auth_download_avatar', new Blob([JSON.stringify({ url })])));`,
        service.profile.avatar_url,
      );
      for (let i = 0; i < 200 && asked() === picturesBefore; i++) await new Promise((resolve) => setTimeout(resolve, 100));
      assert.ok(asked() > picturesBefore, 'the picture was asked for');
      await js(
        `const invoke = window.__brivanta__.invoke;
         const note = (name, answer) => answer.then(() => window.__settled.push(name), () => window.__settled.push(name + ' failed'));
         note('session', invoke('auth_get_session', {}));
         note('sign in', invoke('auth_initiate_login', { provider: 'google' }));
         note('catalog', invoke('catalog_load_snapshot', {}));`,
      );
      // Generous against a machine's load; a held host holds for ever.
      await waitFor("return ['session', 'sign in', 'catalog'].every((name) => window.__settled.includes(name));", {
        timeoutMs: 20000,
      }).catch(async () => assert.fail(`answered while the picture host held: ${JSON.stringify(await js('return window.__settled;'))}`));
      assert.deepEqual(
        (await js('return window.__settled;')).filter((name) => name.includes('picture')),
        [],
        'the picture answered although its host held it',
      );
      const browserAsked = () => service.requests.some((r) => r.path.startsWith('/auth/native/oauth/'));
      for (let i = 0; i < 200 && !browserAsked(); i++) await new Promise((resolve) => setTimeout(resolve, 50));
      assert.ok(browserAsked(), 'Sign in opened the browser');

      // The close ends the held download: the program exits.
      await app.session.command('DELETE', '/window').catch(() => {});
      const deadline = Date.now() + 30000;
      while (programsOn(appdata) > 0 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
      assert.equal(programsOn(appdata), 0, 'the close waited for the held picture');
    } finally {
      service.release('/avatar');
      // The tests after this one go on with a running program.
      await app.stop({ keepFolders: true });
      await launch();
    }
  });

  it('a profile that cannot load, with none cached, shows a message and Retry in both languages', async () => {
    service.unstall('/auth/');
    service.unstall('/avatar');
    service.script.expiresIn = 3600;
    const showProfile = async () => {
      await start();
      await js(`document.querySelector('[data-section="perfil"]').click();`);
      await waitFor("return !!document.querySelector('.profile-load-error [data-profile-retry]');", { timeoutMs: 60000 });
      return js(
        "return [document.querySelector('.profile-load-error .profile-auth-gate__title').textContent.trim(), document.querySelector('[data-profile-retry]').textContent.trim()];",
      );
    };
    for (const [language, texts] of [
      ['en_us', ['Your profile could not be loaded.', 'Retry']],
      ['es_mx', ['No se pudo cargar tu perfil.', 'Reintentar']],
    ]) {
      const saved = await app.session.invoke('save_preferences', { input: { language } });
      assert.equal(saved.ok, true, JSON.stringify(saved.error));
      assert.deepEqual(await showProfile(), texts);
      await app.saveScreenshot(`profile-load-error-${language}`);
    }
    // Retry asks again; once the service answers, the profile shows.
    service.script.me = null;
    await js("document.querySelector('[data-profile-retry]').click();");
    await waitFor("return !!document.querySelector('.profile-user-name');", { timeoutMs: 60000 });
    const saved = await app.session.invoke('save_preferences', { input: { language: 'en_us' } });
    assert.equal(saved.ok, true, JSON.stringify(saved.error));
  });

  it('a save during a stalled profile and picture completes at once, and an edit closed at once is stored', async () => {
    // A current session: the start asks for the profile, which answers at once.
    service.unstall('/auth/');
    service.unstall('/avatar');
    service.script.expiresIn = 3600;
    await start();
    await signedIn();
    await openFrieren();
    const quick = [];
    for (let round = 0; round < ROUNDS; round++) {
      const save = await timedSave();
      assert.equal(save.unchanged, undefined);
      assert.equal(save.profileAnswered, true);
      quick.push(save.ms);
    }

    service.stall('/auth/me');
    service.stall('/avatar');
    const asked = (where) => service.requests.filter((r) => r.path === where).length;
    const [profilesBefore, picturesBefore] = [asked('/auth/me'), asked('/avatar.png')];
    await start();
    await js(`window.__brivanta__.invoke('auth_download_avatar', { url: arguments[0] }).catch(() => {});`, service.profile.avatar_url);
    // Both requests wait at the service before the saves begin.
    for (let i = 0; i < 600 && (asked('/auth/me') === profilesBefore || asked('/avatar.png') === picturesBefore); i++)
      await new Promise((resolve) => setTimeout(resolve, 100));
    assert.ok(asked('/auth/me') > profilesBefore && asked('/avatar.png') > picturesBefore, 'the stalled requests were made');
    await openFrieren();
    const stalled = [];
    for (let round = 0; round < ROUNDS; round++) {
      const save = await timedSave();
      assert.equal(save.unchanged, undefined);
      // The save did not wait for the profile requests in front of it.
      assert.equal(save.profileAnswered, false, 'the save waited for the stalled profile request');
      stalled.push(save.ms);
    }
    console.log(`# save with a quick service: ${figure(quick)}`);
    console.log(`# save while the profile and picture stall: ${figure(stalled)}`);

    const valueBefore = await js("return document.querySelector('[data-counter-input]').value;");
    const shown = await js(
      `document.querySelector('[data-counter-inc]').click();
       return document.querySelector('[data-counter-input]').value;`,
    );
    assert.notEqual(shown, valueBefore);
    await app.session.command('DELETE', '/window').catch(() => {});
    const deadline = Date.now() + 60000;
    while (programsOn(appdata) > 0 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
    assert.equal(programsOn(appdata), 0, 'the program should end when its window closes');
    assert.equal(lastView(db, 'a-frieren'), shown);
  });
});
