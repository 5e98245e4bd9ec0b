// The application shell end to end: the real program under Xvfb, driven
// through WebKitWebDriver (see lib/harness.mjs).

import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync, symlinkSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { binary, programsOn, startApp } from './lib/harness.mjs';

const fetchInPage = `
  const done = arguments[arguments.length - 1];
  fetch(arguments[0], { headers: arguments[1] || {} }).then(
    (r) => r.text().then((text) => done({
      status: r.status, text,
      type: r.headers.get('content-type'),
      csp: r.headers.get('content-security-policy'),
      range: r.headers.get('content-range'),
    })),
    (error) => done({ status: 0, text: String(error) }));`;

// Subscribes the page to an event; what arrives is kept in window.__heard[event].
const hearInPage = `
  const [event] = arguments;
  window.__heard = window.__heard || {};
  window.__heard[event] = [];
  const handler = window.__brivanta__.transformCallback((message) => window.__heard[event].push(message.payload));
  const done = arguments[arguments.length - 1];
  window.__brivanta__.invoke('plugin:event|listen', { event, target: { kind: 'Any' }, handler }).then(done, done);`;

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

// Runs the program as a person would start it again, and waits for its end.
function startAgain(env, args) {
  return new Promise((resolve, reject) => {
    const child = spawn(binary, args, { env, stdio: ['ignore', 'ignore', 'pipe'] });
    let stderr = '';
    child.stderr.on('data', (chunk) => { stderr += chunk; });
    const timer = setTimeout(() => child.kill('SIGKILL'), 30000);
    child.on('error', reject);
    child.on('exit', (code, signal) => {
      clearTimeout(timer);
      resolve({ code, signal, stderr });
    });
  });
}

describe('application shell', { timeout: 20 * 60_000 }, () => {
  let app;
  let session;

  before(async () => {
    app = await startApp();
    session = app.session;
  });
  after(async () => {
    await app?.stop();
  });

  test('the window "main" is 1100 x 700 and cannot be made smaller', async () => {
    assert.deepEqual(await session.windowRect(), { x: 0, y: 0, width: 1100, height: 700 });
    await session.setWindowRect({ width: 700, height: 400 }).catch(() => {});
    const rect = await session.windowRect();
    assert.ok(rect.width >= 1100 && rect.height >= 700, JSON.stringify(rect));
    assert.equal(await session.title(), await session.execute('return document.title'));
  });

  test('the page boots from the embedded table with its security policy', async () => {
    assert.equal(await session.url(), 'app://localhost/index.html');
    assert.equal(await session.execute('return window.__BRIVANTA_DESKTOP__'), true);
    assert.equal(await session.execute('return window.isSecureContext && typeof crypto.randomUUID'), 'function');

    const page = await session.executeAsync(fetchInPage, '/index.html');
    assert.equal(page.status, 200);
    assert.match(page.text, /^<!doctype html>/i);
    assert.match(page.type, /^text\/html/);
    assert.match(page.csp, /script-src 'self'/);
    assert.match(page.csp, /frame-src 'none'/);
    // Any other path of the origin answers with the page itself.
    const fallback = await session.executeAsync(fetchInPage, '/some/made-up/route');
    assert.equal(fallback.text, page.text);
    // Every script and style sheet the page names came from the same table.
    const resources = await session.execute(
      "return [...document.querySelectorAll('script[src], link[rel=stylesheet]')].map((e) => e.src || e.href)");
    for (const url of resources) {
      assert.ok(url.startsWith('app://localhost/'), url);
      const file = await session.executeAsync(fetchInPage, url);
      assert.equal(file.status, 200, url);
      assert.notEqual(file.text, page.text, `${url} fell back to the page`);
    }
    // The policy is in force: an inline script does not run.
    assert.equal(await session.execute(`
      const script = document.createElement('script');
      script.textContent = 'window.__inlineRan = true';
      document.body.append(script);
      return window.__inlineRan === true;`), false);
  });

  test('a command round trip', async () => {
    assert.deepEqual(await session.invoke('no_such_command', {}), {
      ok: false, error: 'Command no_such_command not found',
    });
    assert.deepEqual(await session.invoke('catalog_load_snapshot ', {}), {
      ok: false, error: 'Command catalog_load_snapshot  not found',
    });
    assert.deepEqual(await session.invoke('plugin:window|set_title', { title: 'x' }), {
      ok: false, error: 'Command plugin:window|set_title not allowed by ACL',
    });
    assert.deepEqual(await session.invoke('plugin:opener|open_url', { url: 'ftp://example.com/' }), {
      ok: false, error: 'Not allowed to open url ftp://example.com/',
    });
    const listened = await session.invoke('plugin:event|listen', {
      event: 'auth://session-ready', target: { kind: 'Any' }, handler: 1,
    });
    assert.equal(listened.ok, true);
    assert.equal(typeof listened.value, 'number');
    assert.deepEqual(await session.invoke('plugin:event|unlisten', {
      event: 'auth://session-ready', eventId: listened.value,
    }), { ok: true, value: null });
  });

  test('calls keep their order', async () => {
    const order = await session.executeAsync(`
      const done = arguments[arguments.length - 1];
      const results = [];
      const calls = [];
      for (let i = 0; i < 20; i += 1) {
        calls.push(window.__brivanta__.invoke('missing_' + i).catch((error) => results.push(error)));
      }
      Promise.all(calls).then(() => done(results));`);
    assert.deepEqual(order, Array.from({ length: 20 }, (_, i) => `Command missing_${i} not found`));
  });

  test('local files: served inside the per-user root, refused outside it', async () => {
    const root = path.join(app.appdata, 'brivanta');
    mkdirSync(path.join(root, 'images'), { recursive: true });
    const inside = path.join(root, 'images', 'stored picture.txt');
    writeFileSync(inside, 'inside the root');
    const outside = path.join(app.home, 'desktop-copy.txt');
    writeFileSync(outside, 'outside the root');
    symlinkSync(outside, path.join(root, 'link-out.txt'));

    const url = (file) => session.execute('return window.__brivanta__.convertFileSrc(arguments[0])', file);
    const served = await session.executeAsync(fetchInPage, await url(inside));
    assert.equal(served.status, 200);
    assert.equal(served.text, 'inside the root');

    const part = await session.executeAsync(fetchInPage, await url(inside), { Range: 'bytes=7-9' });
    assert.equal(part.status, 206);
    assert.equal(part.text, 'the');
    assert.equal(part.range, `bytes 7-9/${'inside the root'.length}`);

    for (const refused of [outside, path.join(root, 'link-out.txt'), `${root}/../${path.basename(app.home)}/desktop-copy.txt`]) {
      const answer = await session.executeAsync(fetchInPage, await url(refused));
      assert.equal(answer.status, 403, refused);
      assert.ok(!answer.text.includes('outside the root'), refused);
    }
  });

  test('links that open elsewhere go to the system, new windows are refused', async () => {
    const prevented = await session.execute(`
      const check = (attributes, init) => {
        const link = document.createElement('a');
        Object.assign(link, attributes);
        document.body.append(link);
        let result;
        const watch = (event) => { result = event.defaultPrevented; event.preventDefault(); };
        window.addEventListener('click', watch);
        link.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, button: 0, ...init }));
        window.removeEventListener('click', watch);
        link.remove();
        return result;
      };
      return [
        check({ href: 'https://example.com/', target: '_blank' }, {}),
        check({ href: 'mailto:someone@example.com' }, { ctrlKey: true }),
        check({ href: 'https://example.com/' }, {}),
        check({ href: 'https://example.com/', target: '_blank' }, { altKey: true }),
        check({ href: 'ftp://example.com/', target: '_blank' }, {}),
      ];`);
    assert.deepEqual(prevented, [true, true, false, false, false]);
    assert.equal(await session.execute("return window.open('https://example.com/') === null"), true);
  });

  test('notifications go through the desktop notification service', { skip: !process.env.BRIVANTA_NOTIFICATION_LOG }, async () => {
    assert.deepEqual(await session.invoke('plugin:notification|is_permission_granted', {}), { ok: true, value: true });
    assert.deepEqual(await session.invoke('plugin:notification|request_permission', {}), { ok: true, value: 'granted' });
    const title = `Anime reminder ${Date.now()}`;
    assert.deepEqual(await session.invoke('plugin:notification|notify', {
      options: { title, body: 'Frieren is pending in today\'s reminders.' },
    }), { ok: true, value: null });
    // The call answers without waiting for the service, which gets it a moment later.
    while (!readFileSync(process.env.BRIVANTA_NOTIFICATION_LOG, 'utf8').includes(title))
      await new Promise((resolve) => setTimeout(resolve, 50));
  });

  // The page's first commands create the per-user root; start-up itself
  // creates nothing of the program's own anywhere else.
  test('start-up creates no folder of the program outside the per-user root', async () => {
    const created = readdirSync(app.appdata).filter((name) => name !== 'brivanta');
    assert.deepEqual(created, []);
    assert.equal(existsSync(path.join(app.home, '.config', 'brivanta')), false);
    assert.equal(existsSync(path.join(app.home, '.config', 'com.quendorval.brivanta')), false);
  });

  test('a second start on the same folder hands its URL to the running window and ends', async () => {
    for (const event of ['deep-link://new-url', 'auth://login-error', 'auth://session-ready'])
      assert.equal(typeof (await session.executeAsync(hearInPage, event)), 'number');
    assert.deepEqual(mappedWindowNames(app.display), ['brivanta']);

    // A sign-in callback while no sign-in is pending.
    const url = 'brivanta://auth/callback?code=stray-code&pkce_id=no-such-sign-in';
    const second = await startAgain(app.env, [url]);
    assert.deepEqual({ code: second.code, signal: second.signal }, { code: 0, signal: null }, second.stderr);

    await session.waitFor("return window.__heard['deep-link://new-url'].length > 0");
    assert.deepEqual(await session.execute("return window.__heard['deep-link://new-url']"), [[url]]);
    // The callback completes nothing: the back end drops it without a word.
    assert.deepEqual(await session.execute("return [window.__heard['auth://login-error'], window.__heard['auth://session-ready']]"), [[], []]);

    // A start without a URL only brings the window forward.
    const third = await startAgain(app.env, []);
    assert.equal(third.code, 0, third.stderr);
    assert.equal(programsOn(app.appdata), 1);
    assert.deepEqual(mappedWindowNames(app.display), ['brivanta']);
    assert.equal((await session.execute("return window.__heard['deep-link://new-url']")).length, 1);
  });

  test('a child frame of the page cannot call the back end', async () => {
    const prefs = path.join(app.appdata, 'brivanta', 'preferences.json');
    const before = existsSync(prefs) ? readFileSync(prefs, 'utf8') : null;
    // A frame of the page's own origin, which reaches the message handler
    // through its own window as any script in it would.
    const outcome = await session.executeAsync(`
      const done = arguments[arguments.length - 1];
      const frame = document.createElement('iframe');
      document.body.append(frame);
      const child = frame.contentWindow;
      const handler = child.webkit?.messageHandlers?.brivanta;
      const seen = { origin: child.origin === window.origin, host: '__brivanta__' in child, handler: !!handler };
      if (!handler) return done(seen);
      const call = { name: 'save_preferences', args: JSON.stringify({ input: { language: 'es_mx' } }) };
      Promise.allSettled([handler.postMessage(call), handler.postMessage({ ...call, token: 'guessed' })]).then((replies) => {
        frame.remove();
        done({ ...seen, replies: replies.map((r) => r.status + ': ' + (r.reason?.message ?? r.reason ?? r.value)) });
      });`);
    const refusal = 'rejected: calls are accepted from the application page only';
    assert.deepEqual(outcome, { origin: true, host: false, handler: true, replies: [refusal, refusal] });
    assert.equal(existsSync(prefs) ? readFileSync(prefs, 'utf8') : null, before);
    const prefsNow = await session.invoke('load_preferences', {});
    assert.notEqual(prefsNow.value?.language, 'es_mx');
  });

  test('a screenshot of the window is saved', async () => {
    const file = await app.saveScreenshot('shell');
    const png = readFileSync(file);
    assert.equal(png.subarray(1, 4).toString(), 'PNG');
  });
});

test('web storage persists across runs, outside the per-user root', { timeout: 10 * 60_000 }, async () => {
  const first = await startApp();
  try {
    await first.session.execute("localStorage.setItem('brivanta_profile_v1', '{\"name\":\"kept\"}')");
  } finally {
    await first.stop({ keepFolders: true });
  }
  const second = await startApp({ appdata: first.appdata, home: first.home });
  try {
    assert.equal(await second.session.execute("return localStorage.getItem('brivanta_profile_v1')"), '{"name":"kept"}');
    // WebKit keeps it in the usual per-user data folder, not in our root.
    assert.ok(existsSync(path.join(first.home, '.local/share/com.quendorval.brivanta/webkit')));
  } finally {
    await second.stop();
    await first.stop();
  }
});

test('start-up failure ends the process with status 101 and says why', { timeout: 10 * 60_000 }, async () => {
  const { spawnSync } = await import('node:child_process');
  const { binary } = await import('./lib/harness.mjs');
  const env = { ...process.env, GDK_BACKEND: 'x11' };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const run = spawnSync(binary, [], { env, encoding: 'utf8', timeout: 30000 });
  assert.equal(run.status, 101);
  assert.match(run.stderr, /error while running brivanta application/);
});
