// A program started by the driver and watched from outside: its processes
// (found by their environment), the windows mapped on its display, the CPU
// time a process has used, and, for tests that end the program themselves (a
// signal, the window's close), its exit status and its stderr.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, existsSync, mkdtempSync, readdirSync, readFileSync, readlinkSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { binary, startApp } from './harness.mjs';

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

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

// The top-level windows mapped on an X display.
export function mappedWindows(display) {
  const tree = execFileSync('xwininfo', ['-display', display, '-root', '-children'], { encoding: 'utf8' });
  const names = [];
  for (const [, id, name] of tree.matchAll(/^\s+(0x[0-9a-f]+) "([^"]*)"/gm)) {
    try {
      const info = execFileSync('xwininfo', ['-display', display, '-id', id], { encoding: 'utf8', stdio: 'pipe' });
      if (/Map State: IsViewable/.test(info)) names.push({ id, name });
    } catch {
      // gone meanwhile
    }
  }
  return names;
}
export const mappedWindowNames = (display) => mappedWindows(display).map(({ name }) => name);

// The CPU time a process has used, in clock ticks.
export function cpuTicks(pid) {
  const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return Number(fields[11]) + Number(fields[12]);
}

export async function waitUntil(check, timeoutMs, what) {
  const deadline = Date.now() + timeoutMs;
  while (!check()) {
    if (Date.now() > deadline) throw new Error(`timed out after ${timeoutMs} ms waiting for ${what}`);
    await sleep(50);
  }
}

// The program started by the driver through a small script that writes its
// exit status to a file once it has ended, and its stderr to another; on
// `appdata` when given (the caller removes it), else on a folder of its own.
// The other options go to startApp.
export async function startWatched(t, { appdata: given, ...options } = {}) {
  const appdata = given ?? mkdtempSync(path.join(tmpdir(), 'brivanta-watched-'));
  const watch = mkdtempSync(path.join(tmpdir(), 'brivanta-watched-status-'));
  t.after(() => {
    if (!given) rmSync(appdata, { recursive: true, force: true });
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
    // Nothing until the wrapper has written it whole (the file shows before its text).
    exitStatus: () => (existsSync(statusFile) ? readFileSync(statusFile, 'utf8').trim() || null : null),
    stderr: () => (existsSync(stderrFile) ? readFileSync(stderrFile, 'utf8') : ''),
  };
}
