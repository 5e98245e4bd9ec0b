// One program per catalog beyond one session bus: a start on the same folder
// from another D-Bus session and another HOME cannot hand itself over to the
// running window, and must end without touching the folder.

import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, readlinkSync, rmSync, statSync, symlinkSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { artifactsDir, binary, programsOn, startApp } from './lib/harness.mjs';

// What the root holds: every name with its size and modification time.
function snapshotOf(folder) {
  const entries = [];
  for (const name of readdirSync(folder, { recursive: true }).sort()) {
    const stat = statSync(path.join(folder, name));
    entries.push(`${name} ${stat.size} ${stat.mtimeMs}`);
  }
  return entries;
}

// The environment of a person starting the program from another login on
// the same display: another HOME and its folders, the same APPDATA.
function otherLogin(app, home) {
  const env = {
    ...app.env,
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_DATA_HOME: path.join(home, '.local/share'),
    XDG_CACHE_HOME: path.join(home, '.cache'),
  };
  delete env.DBUS_SESSION_BUS_ADDRESS;
  return env;
}

// The program processes started with this environment entry.
function programsWith(entry) {
  const pids = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      if (!readlinkSync(`/proc/${name}/exe`).endsWith('/brivanta')) continue;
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

const waitUntil = async (check) => {
  while (!check()) await new Promise((resolve) => setTimeout(resolve, 100));
};

describe('one program per catalog', { timeout: 20 * 60_000 }, () => {
  let app;
  let home;
  let lockFile;

  before(async () => {
    app = await startApp();
    home = mkdtempSync(path.join(tmpdir(), 'brivanta-home-other-'));
    lockFile = path.join(app.appdata, 'brivanta', 'instance.lock');
    // The start-up's own writes are over once the boot screen has gone.
    await app.session.waitFor('return !document.getElementById("boot-screen")', { timeoutMs: 60000 });
  });
  after(async () => {
    await app?.stop();
    rmSync(home, { recursive: true, force: true });
  });

  test('the running program holds the lock on its folder', () => {
    assert.equal(spawnSync('flock', ['-n', lockFile, 'true']).status, 1);
  });

  test('a start from another D-Bus session and HOME ends with a message and touches nothing', async () => {
    const root = path.join(app.appdata, 'brivanta');
    const before = snapshotOf(root);
    const run = spawnSync('dbus-run-session', ['--', binary, '--automation'], {
      env: otherLogin(app, home),
      encoding: 'utf8',
      timeout: 60000,
    });
    assert.equal(run.status, 1, run.stderr);
    assert.match(run.stderr, /brivanta is already open on this catalog/);
    assert.match(run.stderr, new RegExp(root.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')));
    assert.equal(programsOn(app.appdata), 1);
    assert.deepEqual(snapshotOf(root), before);
    // The first program goes on: its commands still answer.
    assert.equal((await app.session.invoke('load_preferences', {})).ok, true);
  });

  // In the language of the stored preferences: the screenshots show both.
  for (const [language, screenshot] of [['en_us', 'one_program_dialog_en'], ['es_mx', 'one_program_dialog_es']]) {
    test(`with a person at the display the refusal is a dialog (${language})`, async () => {
      assert.equal((await app.session.invoke('save_preferences', { input: { language } })).ok, true);
      const tag = `${process.pid}-${Date.now()}`;
      const env = { ...otherLogin(app, home), BRIVANTA_ONE_PROGRAM: tag };
      const child = spawn('dbus-run-session', ['--', binary], { env, stdio: ['ignore', 'ignore', 'pipe'] });
      let stderr = '';
      child.stderr.on('data', (chunk) => { stderr += chunk; });
      const ended = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
      try {
        await waitUntil(() => /already open on this catalog/.test(stderr));
        await waitUntil(() => mappedWindowNames(app.display).length === 2);
        assert.deepEqual(mappedWindowNames(app.display), ['brivanta', 'brivanta']);
        mkdirSync(artifactsDir, { recursive: true });
        execFileSync('import', ['-display', app.display, '-window', 'root', path.join(artifactsDir, `${screenshot}.png`)]);
        assert.equal(programsOn(app.appdata), 2);
      } finally {
        for (const pid of programsWith(`BRIVANTA_ONE_PROGRAM=${tag}`)) process.kill(pid, 'SIGTERM');
      }
      await ended;
      assert.equal(programsOn(app.appdata), 1);
    });
  }

  // A lock file made a link (even to nothing) or a folder would let two
  // programs run on one writable folder: the start is refused with the reason.
  test('a lock file that is no regular file refuses the start and says why', () => {
    for (const [what, make, reason] of [
      ['a dangling link', (file) => symlinkSync(path.join(path.dirname(file), 'nowhere'), file), /it is a symbolic link/],
      ['a folder', (file) => mkdirSync(file), /it is a folder/],
    ]) {
      const appdata = mkdtempSync(path.join(tmpdir(), 'brivanta-lock-'));
      try {
        const file = path.join(appdata, 'brivanta', 'instance.lock');
        mkdirSync(path.dirname(file), { recursive: true });
        make(file);
        const run = spawnSync(binary, ['--automation'], { env: { ...app.env, APPDATA: appdata }, encoding: 'utf8', timeout: 60000 });
        assert.equal(run.status, 1, `${what}: ${run.stderr}`);
        assert.match(run.stderr, /brivanta cannot lock its catalog folder/, what);
        assert.match(run.stderr, reason, what);
        assert.equal(programsOn(appdata), 0);
      } finally {
        rmSync(appdata, { recursive: true, force: true });
      }
    }
  });

  test('the lock ends with the process, however it ends', async () => {
    const [pid] = programsWith(`APPDATA=${app.appdata}`);
    process.kill(pid, 'SIGKILL');
    await waitUntil(() => programsOn(app.appdata) === 0);
    // The process's files close a moment after its program is gone from /proc.
    assert.equal(spawnSync('flock', ['-w', '30', lockFile, 'true']).status, 0);
  });
});
