// The program started by the driver through a small script that writes its
// exit status and its stderr to files, for tests that end the program
// themselves (a signal, the window's close) and check how it ended.

import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdtempSync, readdirSync, readFileSync, readlinkSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { binary, startApp } from './harness.mjs';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The processes whose environment holds `entry` and whose program's path ends in `suffix`.
export function processesOf(entry, suffix) {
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

export async function waitUntil(check, timeoutMs, what) {
  const deadline = Date.now() + timeoutMs;
  while (!check()) {
    if (Date.now() > deadline) throw new Error(`timed out after ${timeoutMs} ms waiting for ${what}`);
    await sleep(50);
  }
}

// Starts the program (options go to startApp), removes its folders after the
// test, and answers it with its pid, its catalog file, its exit status (null
// while it runs) and what it wrote on stderr so far.
export async function startWatched(t, options = {}) {
  const appdata = mkdtempSync(path.join(tmpdir(), 'brivanta-watched-'));
  const watch = mkdtempSync(path.join(tmpdir(), 'brivanta-watched-status-'));
  t.after(() => {
    rmSync(appdata, { recursive: true, force: true });
    rmSync(watch, { recursive: true, force: true });
  });
  const statusFile = path.join(watch, 'status');
  const stderrFile = path.join(watch, 'stderr');
  const wrapper = path.join(watch, 'run.sh');
  writeFileSync(wrapper, `#!/bin/sh\n"${binary}" "$@" 2>"${stderrFile}"\necho $? > "${statusFile}"\n`);
  chmodSync(wrapper, 0o755);
  const app = await startApp({ ...options, appdata, browser: { binary: wrapper, args: ['--automation'] } });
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
    stderr: () => (existsSync(stderrFile) ? readFileSync(stderrFile, 'utf8') : ''),
  };
}
