// A notification service that takes 10 s to answer, on a session bus of the
// test's own: while it holds its answer the window goes on painting, the
// notification call itself answers, and the other commands answer.

import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { startApp } from './lib/harness.mjs';

const stallMs = 10000;

// A private session bus: its address, and a stop for it.
async function startBus() {
  const bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'ignore'] });
  let printed = '';
  const address = await new Promise((resolve, reject) => {
    bus.stdout.on('data', (chunk) => {
      printed += chunk;
      if (printed.includes('\n')) resolve(printed.split('\n')[0].trim());
    });
    bus.on('exit', () => reject(new Error('dbus-daemon ended')));
  });
  return { address, stop: () => bus.kill() };
}

let bus;
let mock;
let folder;
let log;
let app;

before(async () => {
  bus = await startBus();
  folder = mkdtempSync(path.join(tmpdir(), 'brivanta-slow-desktop-'));
  log = path.join(folder, 'notifications.log');
  const env = { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus.address };
  mock = spawn('/usr/bin/python3', ['-m', 'dbusmock', '--session', '-l', log,
    'org.freedesktop.Notifications', '/org/freedesktop/Notifications', 'org.freedesktop.Notifications'],
  { env, stdio: 'ignore' });
  execFileSync('gdbus', ['wait', '--session', '--timeout', '20', 'org.freedesktop.Notifications'], { env });
  // Notify answers only after the stall; the call is logged as it arrives.
  execFileSync('gdbus', ['call', '--session', '--dest', 'org.freedesktop.Notifications',
    '--object-path', '/org/freedesktop/Notifications', '--method', 'org.freedesktop.DBus.Mock.AddMethod',
    'org.freedesktop.Notifications', 'Notify', 'susssasa{sv}i', 'u', `time.sleep(${stallMs / 1000})\nret = 7`], { env });
  app = await startApp({ env: { DBUS_SESSION_BUS_ADDRESS: bus.address } });
  await app.session.waitFor('return !document.getElementById("boot-screen")', { timeoutMs: 60000 });
});

after(async () => {
  await app?.stop();
  mock?.kill();
  bus?.stop();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

test('a stalled notification service holds neither the window nor the commands', { timeout: 10 * 60_000 }, async (t) => {
  const title = `Reminder ${Date.now()}`;
  const seen = await app.session.executeAsync(`
    const [title, done] = [arguments[0], arguments[arguments.length - 1]];
    const host = window.__brivanta__;
    const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
    const measure = async () => {
      const began = performance.now();
      let frames = 0;
      let counting = true;
      const tick = () => { if (counting) { frames += 1; requestAnimationFrame(tick); } };
      requestAnimationFrame(tick);
      const shown = await host.invoke('plugin:notification|notify', { options: { title, body: 'Frieren' } });
      const preferences = await host.invoke('load_preferences', {});
      await new Promise((resolve) => setTimeout(resolve, 1000));
      counting = false;
      return { shown, preferences: typeof preferences, frames, elapsed: performance.now() - began };
    };
    // The first frames after a quiet spell come slowly; the count starts once they flow.
    (async () => {
      for (let i = 0; i < 5; i += 1) await frame();
      done(await measure());
    })().catch((error) => done({ error: String(error) }));`, title);
  // The window's own process still answers too: a screenshot goes through it.
  await app.saveScreenshot('slow_notification_service');
  const finished = Date.now() / 1000;

  // The service logs the call as it arrives, with the time (seconds).
  let arrived;
  while (!(arrived = readFileSync(log, 'utf8').split('\n').find((line) => line.includes(title))))
    await new Promise((resolve) => setTimeout(resolve, 100));
  const answerDue = Number(arrived.split(' ')[0]) + stallMs / 1000;
  t.diagnostic(`done ${Math.round((answerDue - finished) * 1000)} ms before the service's answer; ${seen.frames} frames in ${Math.round(seen.elapsed)} ms`);

  assert.equal(seen.error, undefined);
  assert.equal(seen.shown, null);
  assert.equal(seen.preferences, 'object');
  // All of it happened while the service still held its answer.
  assert.ok(finished < answerDue, `finished ${finished - answerDue} s after the service answered`);
  assert.ok(seen.frames >= 20, `${seen.frames} frames in ${Math.round(seen.elapsed)} ms`);
});
