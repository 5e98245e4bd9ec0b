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
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';

import { artifactsDir, binary, programsOn } from './lib/harness.mjs';
import { largePictures, lastView, openFrieren, showSeededCatalog, storedPictures } from './lib/seeded_catalog.mjs';
import { cpuTicks, mappedWindowNames, mappedWindows, processesOf, sleep, startWatched, waitUntil } from './lib/watched_program.mjs';

// Seeds a catalog, then queues four large pictures and, behind them, a + on
// a series' counter whose save leaves at once: on the disk queue the edit
// waits for the pictures. Returns once every call has been sent.
async function queueEditBehindPictures(session) {
  await showSeededCatalog(session, 50);
  await openFrieren(session);
  const pictures = largePictures(4);
  const shown = await session.execute(
    `const [pictures] = arguments;
     const host = window.__brivanta__;
     for (const url of pictures) host.invoke('catalog_store_image_data_url', { imageDataUrl: url }).catch(() => {});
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
    const { app, db, exitStatus } = await startWatched(t);
    await queueEditBehindPictures(app.session);
    const [web] = processesOf(`BRIVANTA_E2E_RUN=${app.env.BRIVANTA_E2E_RUN}`, '/WebKitWebProcess');
    const before = cpuTicks(web);
    // Later than the script's own answer, which would otherwise never leave.
    await app.session.execute('setTimeout(() => { for (;;) {} }, 200);');
    // The loop runs once the page's process has spent a whole second on it.
    await waitUntil(() => cpuTicks(web) - before >= 100, 60000, 'the page to be busy');
    const sent = Date.now();
    // The close button's close, as an automation session asks for it.
    app.session.command('DELETE', '/window').catch(() => {});
    await waitUntil(() => programsOn(app.appdata) === 0, 150000, 'the program to end');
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
// the window's close is given up and the window comes back (the page says
// why and asks; refused_close.test.mjs follows the question); the next close
// that stores everything ends the program.
describe('a close the page refuses', { timeout: 300000 }, () => {
  test('brings the window back, and a later close ends the program', async (t) => {
    const { app, exitStatus } = await startWatched(t);
    await app.session.execute(
      `window.__flushes = 0;
       window.__brivantaFlushWrites = async () => { window.__flushes += 1; return { stored: false }; };`,
    );
    assert.deepEqual(mappedWindowNames(app.display), ['brivanta']);
    const [pid] = processesOf(`APPDATA=${app.appdata}`, '/brivanta');
    // The page's own close is the close button's, and leaves the driver its window.
    await app.session.execute('window.close();');
    await app.session.waitFor('return window.__flushes === 1;');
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

// The driver gives its session up when the page's process dies, so what
// comes back is watched from outside: a new page process, the window still
// shown with the notice at its foot (its colour at a point of its padding;
// the screenshots show the text), and a close afterwards that ends with 0
// and the catalog in place.
describe('a page process that ends outside a close', { timeout: 600000 }, () => {
  for (const [language, screenshot] of [['en_us', 'page_reloaded_en'], ['es_mx', 'page_reloaded_es']]) {
    test(`the page loads again and says so (${language})`, async (t) => {
      const { app, pid, db, exitStatus } = await startWatched(t);
      const { session } = app;
      assert.equal((await session.invoke('save_preferences', { input: { language } })).ok, true);
      await showSeededCatalog(session, 50);
      const tag = `BRIVANTA_E2E_RUN=${app.env.BRIVANTA_E2E_RUN}`;
      const [web] = processesOf(tag, '/WebKitWebProcess');
      process.kill(web, 'SIGKILL');
      await waitUntil(() => processesOf(tag, '/WebKitWebProcess').some((other) => other !== web), 60000, 'a new page process');
      const [window] = mappedWindows(app.display);
      assert.equal(window?.name, 'brivanta');
      const file = path.join(artifactsDir, `${screenshot}.png`);
      mkdirSync(artifactsDir, { recursive: true });
      // The notice's padding, 30 px in from its left end and 6 px up from its foot.
      const noticeColour = () => {
        execFileSync('import', ['-display', app.display, '-window', window.id, file]);
        const [width, height] = execFileSync('identify', ['-format', '%w %h', file], { encoding: 'utf8' }).split(' ').map(Number);
        const x = Math.round(width / 2 - Math.min(560, width - 28) / 2 + 30);
        const y = height - 18 - 6;
        const text = execFileSync('convert', [file, '-format', `%[pixel:p{${x},${y}}]`, 'info:'], { encoding: 'utf8' });
        return text.match(/\d+(\.\d+)?/g).slice(0, 3).map(Number);
      };
      const isNotice = ([r, g, b]) => r >= 45 && r <= 100 && g >= 28 && g <= 75 && b <= 40 && r > g && g > b;
      const deadline = Date.now() + 60000;
      let colour = noticeColour();
      while (!isNotice(colour) && Date.now() < deadline) {
        await sleep(500);
        colour = noticeColour();
      }
      assert.ok(isNotice(colour), `the notice's colour at its foot, found ${colour}`);
      assert.equal(programsOn(app.appdata), 1);
      process.kill(pid, 'SIGTERM');
      await waitUntil(() => programsOn(app.appdata) === 0, 60000, 'the program to end');
      await waitUntil(() => exitStatus() !== null, 10000, 'the exit status');
      assert.equal(exitStatus(), '0');
      assert.equal(lastView(db, 'a-frieren'), '20');
    });
  }
});
