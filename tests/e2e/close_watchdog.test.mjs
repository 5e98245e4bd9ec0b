// The close ends a page's process only when it makes no progress. A page that
// works longer than a few seconds at a time (a large catalog's save on a busy
// machine) keeps its process: split edits then a close store every edit. A
// page in an endless loop still ends within two minutes, a stopped page
// process within seconds, and the next start says the last changes may be
// missing. A page that ends on every load is not loaded again for ever: the
// window says what happened and where the catalog is. A start made while a
// close waits hands over to the window once that close is given up.

import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { cpus, loadavg, tmpdir } from 'node:os';
import path from 'node:path';
import { describe, test } from 'node:test';

import { artifactsDir, binary, programsOn } from './lib/harness.mjs';
import { lastView, openFrieren, seedLargeCatalog, showSeededCatalog } from './lib/seeded_catalog.mjs';
import { cpuTicks, mappedWindows, processesOf, sleep, startWatched, waitUntil } from './lib/watched_program.mjs';

const pageProcesses = (app) => processesOf(`BRIVANTA_E2E_RUN=${app.env.BRIVANTA_E2E_RUN}`, '/WebKitWebProcess');
const endedNote = (appdata) => path.join(appdata, 'brivanta', 'page-ended-at-close');

// Closes the window as its close button does and returns how long the program
// took to end, with its exit status.
async function closeAndTime(watched, limitMs) {
  const { app, exitStatus } = watched;
  const sent = Date.now();
  app.session.command('DELETE', '/window').catch(() => {});
  await waitUntil(() => programsOn(app.appdata) === 0, limitMs, 'the program to end');
  const took = Date.now() - sent;
  await waitUntil(() => exitStatus() !== null, 10000, 'the exit status');
  return { took, status: exitStatus() };
}

// Waits until the page's process has spent `ms` of CPU time on its work.
async function waitForPageWork(app, ms) {
  const [web] = pageProcesses(app);
  assert.ok(web, 'the page process runs');
  const before = cpuTicks(web);
  await waitUntil(() => cpuTicks(web) - before >= ms / 10, 60000, 'the page to be busy');
  return web;
}

// Busy loops on one CPU, with the program and every process of its run pinned
// to it: a machine as busy as it gets, on demand. Each loop ends by itself
// after `seconds` at the latest.
function loadOneCpu(t, app, loops, seconds) {
  const cpu = String(cpus().length - 1);
  for (const pid of processesOf(`BRIVANTA_E2E_RUN=${app.env.BRIVANTA_E2E_RUN}`, '')) {
    try {
      execFileSync('taskset', ['-a', '-p', '-c', cpu, String(pid)], { stdio: 'ignore' });
    } catch {
      // ended meanwhile
    }
  }
  const busy = Array.from({ length: loops }, () =>
    spawn('timeout', [String(seconds), 'taskset', '-c', cpu, 'sh', '-c', 'while :; do :; done'], { stdio: 'ignore' }),
  );
  // SIGTERM, which `timeout` passes on to its loop: a SIGKILL would end
  // `timeout` alone and leave the loop running for ever.
  t.after(() => busy.forEach((loop) => loop.kill('SIGTERM')));
}

// A page that works for longer than a page may answer nothing when its
// process does no work, in one task and after its saves.
describe('a close whose page works long', { timeout: 900000 }, () => {
  const cases = [
    {
      name: 'split edits, the second followed by 12 s of work in the same task',
      grown: 0,
      limitMs: 120000,
      act: async (app) => {
        // The second + comes while the first save may still be on its way,
        // and the page then works before anything else runs.
        await app.session.execute(
          `document.querySelector('[data-counter-inc]').click();
           setTimeout(() => {
             document.querySelector('[data-counter-inc]').click();
             const end = Date.now() + 12000;
             while (Date.now() < end) {}
           }, 400);`,
        );
        await waitForPageWork(app, 1000);
      },
    },
    {
      name: '50,000 series, + then + 0.4 s later, everything pinned to one CPU with 3 busy loops',
      grown: 50000,
      // The program, its page and the display share a quarter of one CPU: the
      // page's own two saves of the whole catalog take most of this.
      limitMs: 180000,
      act: async (app, t) => {
        loadOneCpu(t, app, 3, 300);
        await app.session.execute("document.querySelector('[data-counter-inc]').click();");
        await sleep(400);
        const shown = await app.session.execute(
          "document.querySelector('[data-counter-inc]').click(); return document.querySelector('[data-counter-input]').value;",
        );
        assert.equal(shown, '22');
      },
    },
  ];
  for (const { name, grown, limitMs, act } of cases) {
    // The busy-CPU case takes minutes and a CPU of its own: it runs when asked
    // for (BRIVANTA_E2E_LONG=1), not in every run of the test command.
    const skip = grown > 0 && process.env.BRIVANTA_E2E_LONG !== '1' ? 'a long run: BRIVANTA_E2E_LONG=1' : false;
    test(`${name}, then a close: both edits are stored`, { skip }, async (t) => {
      const watched = await startWatched(t);
      const { app, db } = watched;
      if (grown > 0) await seedLargeCatalog(app.session, grown);
      else await showSeededCatalog(app.session, 50);
      await openFrieren(app.session);
      await act(app, t);
      const { took, status } = await closeAndTime(watched, 240000);
      console.log(`# ${name} (load ${loadavg()[0].toFixed(1)}): the program ended ${took} ms after the close began`);
      assert.equal(status, '0');
      assert.equal(existsSync(endedNote(app.appdata)), false, 'a page that worked was not ended');
      assert.equal(lastView(db, 'a-frieren'), '22');
      assert.ok(took < limitMs, `ended after ${took} ms`);
    });
  }
});

// The notice at the next start, in the stored language, with its screenshot.
async function expectEndedNotice(t, appdata, screenshot) {
  const next = await startWatched(t, { appdata });
  const { session } = next.app;
  await session.waitFor(
    "return !document.getElementById('boot-screen') && !!document.querySelector('[data-reload-notice=\"ended\"]');",
    { timeoutMs: 60000 },
  );
  // Painted before the picture is taken.
  await session.execute('return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(true))));');
  await next.app.saveScreenshot(screenshot);
  assert.equal(existsSync(endedNote(appdata)), false, 'the note is said once');
  const { status } = await closeAndTime(next, 60000);
  assert.equal(status, '0');
}

describe('a close whose page makes no progress', { timeout: 900000 }, () => {
  const cases = [
    {
      name: 'a page script in an endless loop ends within two minutes',
      language: 'en_us',
      limitMs: 120000,
      screenshot: 'page_ended_en',
      stall: async (app) => {
        // Later than the script's own answer, which would otherwise never leave.
        await app.session.execute('setTimeout(() => { for (;;) {} }, 200);');
        await waitForPageWork(app, 1000);
      },
    },
    {
      name: 'a stopped page process ends within ten seconds',
      language: 'es_mx',
      limitMs: 10000,
      screenshot: 'page_ended_es',
      stall: async (app, t) => {
        const [web] = pageProcesses(app);
        process.kill(web, 'SIGSTOP');
        t.after(() => {
          try {
            process.kill(web, 'SIGKILL');
          } catch {
            // ended with the close
          }
        });
      },
    },
  ];
  for (const { name, language, limitMs, screenshot, stall } of cases) {
    test(`${name}, and the next start says the last changes may be missing (${language})`, async (t) => {
      const appdata = mkdtempSync(path.join(tmpdir(), 'brivanta-watchdog-'));
      t.after(() => rmSync(appdata, { recursive: true, force: true }));
      const watched = await startWatched(t, { appdata });
      const { session } = watched.app;
      assert.equal((await session.invoke('save_preferences', { input: { language } })).ok, true);
      await stall(watched.app, t);
      const { took, status } = await closeAndTime(watched, limitMs + 60000);
      console.log(`# ${name}: the program ended ${took} ms after the close began`);
      assert.equal(status, '0');
      assert.ok(took < limitMs, `ended after ${took} ms`);
      assert.equal(existsSync(endedNote(appdata)), true);
      await expectEndedNotice(t, appdata, screenshot);
    });
  }
});

// The driver gives its session up when the page's process dies, so what
// happens is watched from outside: the page processes, and the windows on the
// display.
describe('a page that ends on every load', { timeout: 600000 }, () => {
  for (const [language, screenshot] of [['en_us', 'page_keeps_ending_en'], ['es_mx', 'page_keeps_ending_es']]) {
    test(`is loaded again a few times, then the window says so (${language})`, async (t) => {
      const { app, pid, exitStatus } = await startWatched(t);
      assert.equal((await app.session.invoke('save_preferences', { input: { language } })).ok, true);
      const ended = new Set();
      const seen = new Map();
      // Every page process this window starts is killed a second after it
      // shows, as the page it loads would crash it.
      const deadline = Date.now() + 90000;
      while (mappedWindows(app.display).length < 2) {
        assert.ok(Date.now() < deadline, `no message after ${ended.size} page ends`);
        for (const web of pageProcesses(app)) {
          if (ended.has(web)) continue;
          if (!seen.has(web)) seen.set(web, Date.now());
          if (Date.now() - seen.get(web) < 1000) continue;
          ended.add(web);
          process.kill(web, 'SIGKILL');
        }
        await sleep(50);
      }
      // Three reloads, then the fourth end is not loaded again.
      assert.equal(ended.size, 4);
      await sleep(3000);
      assert.deepEqual(pageProcesses(app).filter((web) => !ended.has(web)), []);
      mkdirSync(artifactsDir, { recursive: true });
      execFileSync('import', ['-display', app.display, '-window', 'root', path.join(artifactsDir, `${screenshot}.png`)]);
      process.kill(pid, 'SIGTERM');
      await waitUntil(() => programsOn(app.appdata) === 0, 60000, 'the program to end');
      await waitUntil(() => exitStatus() !== null, 10000, 'the exit status');
      assert.equal(exitStatus(), '0');
    });
  }
});

describe('a start made while a close waits', { timeout: 300000 }, () => {
  test('hands over to the window once the close is given up', async (t) => {
    const { app } = await startWatched(t);
    // A flush that answers only when told, then says a write was refused.
    await app.session.execute(
      `window.__brivantaFlushWrites = () => new Promise((resolve) => { window.__refuse = () => resolve({ stored: false }); });`,
    );
    // The window's own close: one begun by a signal goes on without refused
    // writes, and is never given up.
    await app.session.execute('window.close();');
    await app.session.waitFor("return typeof window.__refuse === 'function';");
    const second = spawn(binary, ['--automation'], { env: app.env, stdio: ['ignore', 'ignore', 'pipe'] });
    let stderr = '';
    second.stderr.on('data', (chunk) => {
      stderr += chunk;
    });
    const secondEnded = new Promise((resolve) => second.on('exit', (code, sig) => resolve({ code, sig })));
    t.after(() => second.kill('SIGKILL'));
    await waitUntil(() => /closing its window/.test(stderr), 60000, 'the second start to wait');
    await app.session.execute('window.__refuse();');
    const outcome = await Promise.race([secondEnded, sleep(30000).then(() => 'still waiting')]);
    assert.deepEqual(outcome, { code: 0, sig: null }, stderr);
    assert.match(stderr, /already open/);
    assert.equal(programsOn(app.appdata), 1);
    assert.deepEqual(mappedWindows(app.display).map(({ name }) => name), ['brivanta']);
  });
});
