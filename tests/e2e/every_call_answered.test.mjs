// Every call gets an answer, and a save applies its steps once. A fault
// injected under --automation (BRIVANTA_TEST_REPLY_FAULT) makes the reply to
// the page's first save throw after its commit, as a reply that cannot be
// built would: the page's call is rejected rather than left unanswered (which
// held every later save, and the close, for ever), the page sends that save
// again under its id, the back end does not run its counter step twice, and
// the next save is stored. The same fault in a posted call (a picture given as
// its bytes) rejects that call, and the calls behind it go on.

import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';

import { startApp } from './lib/harness.mjs';
import { gradientPng } from './lib/png.mjs';
import { seriesAtHome } from './catalog/seed.mjs';
import { click, dbFile, reloadPage, sqlite, started, waitUntil, WINDOW_ENV } from './reminders/page.mjs';

const SERIES = [['a-count', 'Counted Once', { lifecycleState: 'paused', currentCap: '50', lastView: '10', maxCaps: '100' }]];

const lastView = (db) => sqlite(db, "SELECT last_view FROM anime_item WHERE id = 'a-count'")[0].last_view;

async function counterUp(session) {
  await click(session, '.card[data-item-id="a-count"]');
  await click(session, '[data-counter-inc]');
  await click(session, '[data-modal-close]');
  await session.waitFor('return !document.querySelector("[data-modal-backdrop]")');
}

describe('a reply that cannot be built', { timeout: 5 * 60_000 }, () => {
  let app;
  let session;
  let db;

  before(async () => {
    // The seed is the first save of the run; the page's own + is the second.
    app = await startApp({
      env: { ...WINDOW_ENV, BRIVANTA_TEST_REPLY_FAULT: 'catalog_persist_snapshot:2' },
      screen: '1920x1080',
    });
    session = app.session;
    db = dbFile(app);
    await started(session);
    const reply = await session.invoke('catalog_persist_snapshot', { snapshot: seriesAtHome(SERIES) });
    assert.equal(reply.ok, true, JSON.stringify(reply.error));
    await reloadPage(session);
  });

  after(async () => {
    await app?.stop();
    for (const folder of [app?.appdata, app?.home]) if (folder) rmSync(folder, { recursive: true, force: true });
  });

  test('rejects the call, and the save sent again runs its step once; the next save is stored', async () => {
    await click(session, '.card[data-item-id="a-count"]');
    await click(session, '[data-counter-inc]');
    // The save was stored, and its answer rejected with the command's usual text.
    await waitUntil(() => lastView(db) === 11);
    await session.waitFor('return !!document.querySelector("[data-backend-error-backdrop]")', { timeoutMs: 60000 });
    const report = await session.execute('return document.querySelector("[data-backend-error-backdrop]").textContent');
    assert.match(report, /catalog_persist_snapshot failed: unexpected error: the reply could not be built/);
    await click(session, '[data-backend-error-close]');
    await click(session, '[data-modal-close]');
    await session.waitFor('return !document.querySelector("[data-modal-backdrop]")');

    // The page sends the save again (after its back-off, or at once for the close).
    const flushed = await session.executeAsync(
      'const done = arguments[arguments.length - 1]; window.__brivantaFlushWrites().then(done, (e) => done(String(e)));',
    );
    assert.deepEqual(flushed, { stored: true });
    assert.equal(lastView(db), 11, 'the counter step ran twice');

    await counterUp(session);
    await waitUntil(() => lastView(db) === 12);
    // The card shows what is stored.
    const card = await session.execute(
      'return document.querySelector(\'.card[data-item-id="a-count"]\').textContent.replace(/\\s+/g, " ")',
    );
    assert.match(card, /12\/100/);
  });
});

describe('a posted call whose answer cannot be built', { timeout: 5 * 60_000 }, () => {
  let app;

  after(async () => {
    await app?.stop();
    for (const folder of [app?.appdata, app?.home]) if (folder) rmSync(folder, { recursive: true, force: true });
  });

  test('is rejected, and the disk calls behind it are answered', async () => {
    app = await startApp({ env: { ...WINDOW_ENV, BRIVANTA_TEST_REPLY_FAULT: 'catalog_store_image_data_url' } });
    const session = app.session;
    await started(session);
    // Two pictures given as their bytes, and a load behind them on the disk queue.
    const outcomes = await session.executeAsync(
      `const done = arguments[arguments.length - 1];
      const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
      const store = () => window.__brivanta__
        .invoke('catalog_store_image_data_url', { imageDataUrl: new Blob([bytes], { type: 'image/png' }) })
        .then((value) => 'stored ' + typeof value?.imageSrc, (error) => 'rejected ' + error);
      Promise.all([store(), store(), window.__brivanta__.invoke('catalog_load_snapshot').then(() => 'loaded', String)])
        .then(done);`,
      gradientPng(8, 8).toString('base64'),
    );
    // Rejected as the command rejects any failure: its name, the error and a trace.
    assert.match(
      outcomes[0],
      /^rejected catalog_store_image_data_url failed: unexpected error: the reply could not be built \(a fault injected for tests\)\n\nStack backtrace:/,
    );
    assert.deepEqual(outcomes.slice(1), ['stored string', 'loaded']);
  });
});
