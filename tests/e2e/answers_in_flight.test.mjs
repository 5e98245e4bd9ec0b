// Answers that arrive after the page that asked has gone: the page reloads,
// or the window closes, while slow commands still run (avatar downloads held
// by the fake account service). The program must neither crash nor lose its
// page: its new page keeps calling, and a close ends with status 0.
//
// WebKit lets the script context of the page's messages go after about ten
// seconds without a message; an answer that comes later than that, after a
// reload, is the case that once tore down WebKit's heap. Each round therefore
// holds its answers for longer than that, and one test hands such an answer
// to the page that is still there. The default run does two rounds of
// reloads and one close; BRIVANTA_E2E_ANSWER_ROUNDS=N does N of each.

import assert from 'node:assert/strict';
import { chmodSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { buildSeedSnapshot } from './catalog/seed.mjs';
import { startAccountService } from './lib/account_service.mjs';
import { binary, programsOn, startApp } from './lib/harness.mjs';
import { takeKeyringTurn } from './lib/keyring_turn.mjs';

const rounds = Number(process.env.BRIVANTA_E2E_ANSWER_ROUNDS ?? 0);
const reloadRounds = rounds || 2;
const closeRounds = rounds || 1;
// Longer than WebKit keeps an idle script context.
const heldFor = 12000;

const WINDOW_ENV = { WEBKIT_DISABLE_DMABUF_RENDERER: '1' };
const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const hostReady = "return document.readyState === 'complete' && !!window.__brivanta__ && location.href.startsWith('app://localhost/')";
// The slow calls a test started have reached the account service, held there
// (the first of them at least: the others may wait behind it in the program).
const avatarsAsked = (service, before) =>
  service.requests.filter((request) => request.path === '/avatar.png').length > before;

async function until(check, what, timeoutMs = 60000) {
  const deadline = Date.now() + timeoutMs;
  while (!check()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await wait(50);
  }
}

// Starts slow calls the page does not wait for: avatar downloads the service
// holds, then a catalog load (a large answer, an object rather than a text)
// and the same load posted as a Blob, queued behind them.
async function startSlowCalls(session, avatarUrl) {
  await session.execute(
    `const invoke = window.__brivanta__.invoke;
     for (let i = 0; i < 3; i++) invoke('auth_download_avatar', { url: arguments[0] }).catch(() => {});
     invoke('catalog_load_snapshot', {}).catch(() => {});
     invoke('catalog_load_snapshot', new Blob(['{}'])).catch(() => {});`,
    avatarUrl,
  );
}

describe('answers in flight', { timeout: 20 * 60_000 }, () => {
  let service;
  let folder;
  let endKeyringTurn;
  before(async () => {
    // Its programs read the shared keyring at start (see lib/keyring_turn.mjs).
    endKeyringTurn = await takeKeyringTurn();
    service = await startAccountService();
    folder = mkdtempSync(path.join(tmpdir(), 'brivanta-answers-'));
  });
  after(async () => {
    await service?.stop();
    if (folder) rmSync(folder, { recursive: true, force: true });
    await endKeyringTurn?.();
  });

  test('answers that come after the page reloaded leave the program and its new page working', async () => {
    const app = await startApp({ env: { ...WINDOW_ENV, BRIVANTA_TEST_ACCOUNT_SERVICE_URL: service.url } });
    const { session } = app;
    try {
      const seeded = await session.invoke('catalog_persist_snapshot', { snapshot: buildSeedSnapshot(300) });
      assert.equal(seeded.ok, true, JSON.stringify(seeded.error));
      for (let round = 0; round < reloadRounds; round++) {
        service.hold('/avatar.png');
        const before = service.requests.filter((request) => request.path === '/avatar.png').length;
        await startSlowCalls(session, `${service.url}/avatar.png`);
        await until(() => avatarsAsked(service, before), 'the avatar downloads to reach the service');
        await session.reload(hostReady);
        await wait(heldFor);
        service.release('/avatar.png');
        // The late answers land; then a few more documents come and go.
        for (let reload = 0; reload < 3; reload++) {
          await wait(1000);
          await session.reload(hostReady);
        }
        const loaded = await session.invoke('catalog_load_snapshot', {});
        assert.equal(loaded.ok, true, `round ${round}: ${JSON.stringify(loaded.error)}`);
        assert.equal(programsOn(app.appdata), 1, `round ${round}: the program ended`);
      }
    } finally {
      service.release('/avatar.png');
      await app.stop();
    }
  });

  test('an answer that comes after its page was quiet for longer than WebKit keeps a context reaches it', async () => {
    // The program holds WebKit's context for a short while after each
    // message; this answer is ready long after, when only a fresh context
    // may carry it.
    const app = await startApp({ env: { ...WINDOW_ENV, BRIVANTA_TEST_ACCOUNT_SERVICE_URL: service.url } });
    const { session } = app;
    try {
      await session.waitFor(hostReady, { timeoutMs: 60000 });
      for (let round = 0; round < reloadRounds; round++) {
        service.hold('/avatar.png');
        await session.execute(
          `window.__late = null;
           window.__brivanta__.invoke('auth_download_avatar', { url: arguments[0] }).then(
             (answer) => { window.__late = String(answer).slice(0, 22); },
             (error) => { window.__late = 'refused: ' + String(error); });`,
          `${service.url}/avatar.png`,
        );
        await wait(heldFor);
        service.release('/avatar.png');
        await session.waitFor('return window.__late !== null;', { timeoutMs: 30000 });
        assert.equal(await session.execute('return window.__late;'), 'data:image/png;base64,', `round ${round}`);
        const loaded = await session.invoke('catalog_load_snapshot', {});
        assert.equal(loaded.ok, true, `round ${round}: ${JSON.stringify(loaded.error)}`);
        assert.equal(programsOn(app.appdata), 1, `round ${round}: the program ended`);
      }
    } finally {
      service.release('/avatar.png');
      await app.stop();
    }
  });

  test('a close while answers are in flight ends the program with status 0', async () => {
    // The program's status, written by a shell that starts it in the driver's place.
    const status = path.join(folder, 'status');
    const wrapper = path.join(folder, 'brivanta-with-status.sh');
    writeFileSync(wrapper, `#!/bin/sh\n"${binary}" "$@"\necho $? > "${status}"\n`);
    chmodSync(wrapper, 0o755);
    for (let round = 0; round < closeRounds; round++) {
      rmSync(status, { force: true });
      const app = await startApp({
        env: { ...WINDOW_ENV, BRIVANTA_TEST_ACCOUNT_SERVICE_URL: service.url },
        browser: { binary: wrapper, args: ['--automation'] },
      });
      const { session } = app;
      try {
        await session.waitFor(hostReady, { timeoutMs: 60000 });
        service.hold('/avatar.png');
        await startSlowCalls(session, `${service.url}/avatar.png`);
        await wait(heldFor);
        await session.command('DELETE', '/window').catch(() => {});
        // The window goes; the held downloads answer while it goes.
        await wait(2000);
        service.release('/avatar.png');
        const ended = Date.now() + 40000;
        while (programsOn(app.appdata) > 0 && Date.now() < ended) await wait(100);
        assert.equal(programsOn(app.appdata), 0, `round ${round}: the program did not end`);
        const deadline = Date.now() + 5000;
        let code = '';
        while (Date.now() < deadline) {
          try {
            code = readFileSync(status, 'utf8').trim();
            if (code) break;
          } catch {
            // not written yet
          }
          await wait(50);
        }
        assert.equal(code, '0', `round ${round}: the program ended with status ${code}`);
      } finally {
        service.release('/avatar.png');
        await app.stop();
      }
    }
  });
});
