// Every way the program is asked to end runs the window's close: a logout or
// shutdown (SIGTERM), a closed terminal (SIGHUP) and Ctrl+C (SIGINT) store an
// edit queued behind slow picture stores and end the program with status 0.
// A close whose page does not answer (a script in an endless loop, a stopped
// page process) still ends, with every queued write stored, and a start made
// meanwhile never shows the closing window: it opens its own once the first
// program has ended. A page process that dies outside a close comes back
// with the catalog and says so once.

import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { chmodSync, existsSync, mkdtempSync, readdirSync, readFileSync, readlinkSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { describe, test } from 'node:test';

import { seedCatalog } from './catalog/seed.mjs';
import { makePng } from './lib/account_service.mjs';
import { binary, programsOn, startApp } from './lib/harness.mjs';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function lastView(db, id) {
  return execFileSync('sqlite3', [db, `SELECT last_view FROM anime_item WHERE id = '${id}'`], { encoding: 'utf8' }).trim();
}

// The processes whose environment holds `entry` and whose program's path ends in `suffix`.
function processesOf(entry, suffix) {
  const pids = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      if (!readlinkSync(`/proc/${name}/exe`).endsWith(suffix)) continue;
      if (readFileSync(`/proc/${name}/environ`, 'latin1').split('\0').includes(entry)) pids.push(Number(name));
    } catch {
      // gone already, or not ours
    }
  }
  return pids;
}

// The names of the top-level windows mapped on an X display.
function mappedWindowNames(display) {
  const tree = execFileSync('xwininfo', ['-display', display, '-root', '-children'], { encoding: 'utf8' });
  const names = [];
  for (const [, id, name] of tree.matchAll(/^\s+(0x[0-9a-f]+) "([^"]*)"/gm)) {
    const info = execFileSync('xwininfo', ['-display', display, '-id', id], { encoding: 'utf8' });
    if (/Map State: IsViewable/.test(info)) names.push(name);
  }
  return names;
}

async function waitUntil(check, timeoutMs, what) {
  const deadline = Date.now() + timeoutMs;
  while (!check()) {
    if (Date.now() > deadline) throw new Error(`timed out after ${timeoutMs} ms waiting for ${what}`);
    await sleep(50);
  }
}

// The program started by the driver through a small script that writes its
// exit status to a file once it has ended.
async function startWatched(t) {
  const appdata = mkdtempSync(path.join(tmpdir(), 'brivanta-close-ends-'));
  const watch = mkdtempSync(path.join(tmpdir(), 'brivanta-close-status-'));
  t.after(() => {
    rmSync(appdata, { recursive: true, force: true });
    rmSync(watch, { recursive: true, force: true });
  });
  const statusFile = path.join(watch, 'status');
  const wrapper = path.join(watch, 'run.sh');
  writeFileSync(wrapper, `#!/bin/sh\n"${binary}" "$@"\necho $? > "${statusFile}"\n`);
  chmodSync(wrapper, 0o755);
  const app = await startApp({ appdata, browser: { binary: wrapper, args: ['--automation'] } });
  t.after(() => app.stop({ keepFolders: true }));
  await app.session.waitFor(
    "return document.readyState === 'complete' && !!window.__brivanta__ && location.href.startsWith('app://localhost/')",
    { timeoutMs: 60000 },
  );
  const [pid] = processesOf(`APPDATA=${appdata}`, '/brivanta');
  assert.ok(pid, 'the program runs');
  return {
    app,
    pid,
    db: path.join(appdata, 'brivanta', 'catalog.sqlite3'),
    exitStatus: () => (existsSync(statusFile) ? readFileSync(statusFile, 'utf8').trim() : null),
  };
}

const storedPictures = (appdata) => {
  const images = path.join(appdata, 'brivanta', 'images');
  return existsSync(images) ? readdirSync(images, { recursive: true }).filter((name) => /[0-9a-f]{64}\.\w+$/.test(name)).length : 0;
};

// Seeds a catalog, then queues four large pictures and, behind them, a + on
// a series' counter whose save leaves at once: on the disk queue the edit
// waits for the pictures. Returns once every call has been sent.
async function queueEditBehindPictures(session) {
  const seeded = await seedCatalog(session, 50);
  assert.ok(seeded.ok, seeded.error);
  await session.execute('location.reload();');
  await session.waitFor(
    "return document.readyState === 'complete' && !document.getElementById('boot-screen') && !!document.querySelector('.card[data-item-id=\"a-frieren\"]');",
  );
  await session.execute('document.querySelector(\'.card[data-item-id="a-frieren"]\').click();');
  await session.waitFor("return !!document.querySelector('[data-counter-inc]');");
  const pictures = Array.from({ length: 4 }, (_, i) => `data:image/png;base64,${makePng(2400, [i * 40, 90, 200], [250, i * 40, 40]).toString('base64')}`);
  const shown = await session.execute(
    `const [pictures] = arguments;
     const bridge = window.__brivanta__;
     for (const url of pictures) bridge.invoke('catalog_store_image_data_url', { imageDataUrl: url }).catch(() => {});
     document.querySelector('[data-counter-inc]').click();
     // The save leaves now, behind the pictures.
     (window.__brivantaFlushWrites ?? window.__brivantaFlushSaves)();
     return document.querySelector('[data-counter-input]').value;`,
    pictures,
  );
  assert.equal(shown, '21');
}

describe('signals run the window close', { timeout: 600000 }, () => {
  for (const signal of ['SIGTERM', 'SIGINT', 'SIGHUP']) {
    test(`${signal} stores an edit queued behind picture stores and exits 0`, async (t) => {
      const { app, pid, db, exitStatus } = await startWatched(t);
      assert.equal(lastView(db, 'a-frieren') || '', '');
      await queueEditBehindPictures(app.session);
      const sent = Date.now();
      process.kill(pid, signal);
      await waitUntil(() => programsOn(app.appdata) === 0, 60000, 'the program to end');
      const took = Date.now() - sent;
      console.log(`# ${signal}: the program ended ${took} ms after the signal`);
      await waitUntil(() => exitStatus() !== null, 10000, 'the exit status');
      assert.equal(exitStatus(), '0');
      assert.equal(lastView(db, 'a-frieren'), '21');
      assert.equal(storedPictures(app.appdata), 4);
      // Well within the time a session manager waits before it kills.
      assert.ok(took < 20000, `ended after ${took} ms`);
    });
  }
});

describe('a close whose page does not answer', { timeout: 600000 }, () => {
  test('a page script busy in an endless loop: the close ends and every queued write is stored', async (t) => {
    const { app, pid, db, exitStatus } = await startWatched(t);
    await queueEditBehindPictures(app.session);
    await app.session.execute('setTimeout(() => { for (;;) {} }, 0);');
    const sent = Date.now();
    process.kill(pid, 'SIGTERM');
    await waitUntil(() => programsOn(app.appdata) === 0, 90000, 'the program to end');
    console.log(`# busy page: the program ended ${Date.now() - sent} ms after the close began`);
    await waitUntil(() => exitStatus() !== null, 10000, 'the exit status');
    assert.equal(exitStatus(), '0');
    assert.equal(lastView(db, 'a-frieren'), '21');
    assert.equal(storedPictures(app.appdata), 4);
  });

  test('a stopped page process: the close ends, and a start meanwhile waits and then opens its own window', async (t) => {
    const { app, pid, db, exitStatus } = await startWatched(t);
    await queueEditBehindPictures(app.session);
    const [web] = processesOf(`BRIVANTA_E2E_RUN=${app.env.BRIVANTA_E2E_RUN}`, '/WebKitWebProcess');
    assert.ok(web, 'the page process runs');
    process.kill(web, 'SIGSTOP');
    t.after(() => {
      try {
        process.kill(web, 'SIGKILL');
      } catch {
        // ended with the close
      }
    });
    const sent = Date.now();
    // The close button's close, as an automation session asks for it.
    app.session.command('DELETE', '/window').catch(() => {});
    await waitUntil(() => mappedWindowNames(app.display).length === 0, 30000, 'the window to hide');

    // A second start while the first closes.
    const marker = `BRIVANTA_SECOND_START=${process.pid}-${Date.now()}`;
    const [key, value] = marker.split('=');
    const second = spawn(binary, ['--automation'], { env: { ...app.env, [key]: value }, stdio: ['ignore', 'ignore', 'pipe'] });
    let stderr = '';
    second.stderr.on('data', (chunk) => { stderr += chunk; });
    const secondEnded = new Promise((resolve) => second.on('exit', (code, sig) => resolve({ code, sig })));
    t.after(() => second.kill('SIGKILL'));
    await waitUntil(() => /closing its window/.test(stderr) || programsOn(app.appdata) < 2, 60000, 'the second start');
    if (processesOf(`APPDATA=${app.appdata}`, '/brivanta').includes(pid)) {
      assert.match(stderr, /closing its window/);
      // The closing window never comes back.
      assert.deepEqual(mappedWindowNames(app.display), []);
    }
    await waitUntil(() => !processesOf(`APPDATA=${app.appdata}`, '/brivanta').includes(pid), 90000, 'the first program to end');
    console.log(`# stopped page: the first program ended ${Date.now() - sent} ms after the close began`);
    await waitUntil(() => exitStatus() !== null, 10000, 'the exit status');
    assert.equal(exitStatus(), '0');
    assert.equal(lastView(db, 'a-frieren'), '21');
    assert.equal(storedPictures(app.appdata), 4);

    // The second start then opens its own window on the same folder.
    await waitUntil(() => mappedWindowNames(app.display).includes('brivanta'), 60000, "the second start's window");
    assert.equal(programsOn(app.appdata), 1);
    second.kill('SIGTERM');
    assert.deepEqual(await secondEnded, { code: 0, sig: null });
  });
});

// The page answers { stored: false } when the disk refused a write for good:
// the close is given up and the window comes back (the page says why); the
// next close that stores everything ends the program.
describe('a close the page refuses', { timeout: 300000 }, () => {
  test('brings the window back, and a later close ends the program', async (t) => {
    const { app, exitStatus } = await startWatched(t);
    await app.session.execute(
      'window.__brivantaFlushWrites = async () => ({ stored: false }); window.__brivantaFlushSaves = window.__brivantaFlushWrites;',
    );
    assert.deepEqual(mappedWindowNames(app.display), ['brivanta']);
    const [pid] = processesOf(`APPDATA=${app.appdata}`, '/brivanta');
    // A signal's close is the window's close, and leaves the driver its window.
    process.kill(pid, 'SIGTERM');
    await waitUntil(() => mappedWindowNames(app.display).length === 0, 30000, 'the window to hide');
    await waitUntil(() => mappedWindowNames(app.display).length === 1, 30000, 'the window to come back');
    assert.equal(programsOn(app.appdata), 1);
    // Still driven and answering.
    assert.equal((await app.session.invoke('load_preferences', {})).ok, true);
    await app.session.execute('window.__brivantaFlushWrites = async () => ({ stored: true });');
    process.kill(pid, 'SIGTERM');
    await waitUntil(() => programsOn(app.appdata) === 0, 60000, 'the program to end');
    await waitUntil(() => exitStatus() !== null, 10000, 'the exit status');
    assert.equal(exitStatus(), '0');
  });
});

describe('a page process that ends outside a close', { timeout: 300000 }, () => {
  test('the page comes back with the catalog and says so once, in its language', async (t) => {
    const app = await startApp();
    t.after(() => app.stop());
    const { session } = app;
    const seeded = await seedCatalog(session, 50);
    assert.ok(seeded.ok, seeded.error);
    const cardsShown = "return document.readyState === 'complete' && !document.getElementById('boot-screen') && !!document.querySelector('.card[data-item-id=\"a-frieren\"]');";
    const killPage = () => {
      const pids = processesOf(`BRIVANTA_E2E_RUN=${app.env.BRIVANTA_E2E_RUN}`, '/WebKitWebProcess');
      assert.equal(pids.length, 1);
      process.kill(pids[0], 'SIGKILL');
      return pids[0];
    };
    for (const [language, title, screenshot] of [
      ['en_us', 'The window stopped unexpectedly and was loaded again.', 'page_reloaded_en'],
      ['es_mx', 'La ventana se detuvo de forma inesperada y se volvió a cargar.', 'page_reloaded_es'],
    ]) {
      assert.equal((await session.invoke('save_preferences', { input: { language } })).ok, true);
      await session.execute('location.reload();');
      await session.waitFor(cardsShown);
      const killed = killPage();
      await waitUntil(() => !existsSync(`/proc/${killed}`), 10000, 'the page process to end');
      const notice = await session.waitFor(
        "const n = document.querySelector('[data-reload-notice]'); return n && !document.getElementById('boot-screen') && !!document.querySelector('.card[data-item-id=\"a-frieren\"]') && n.textContent;",
        { timeoutMs: 60000 },
      );
      assert.match(notice, new RegExp(title.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')));
      assert.equal(await session.execute('return location.search;'), '');
      await app.saveScreenshot(screenshot);
      // Said once: a reload says nothing.
      await session.execute('location.reload();');
      await session.waitFor(cardsShown);
      assert.equal(await session.execute("return !!document.querySelector('[data-reload-notice]');"), false);
    }
  });
});
