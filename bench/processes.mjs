// The processes of a window started by the end-to-end harness, and the CPU
// time they spend: on a busy machine CPU time varies far less than wall time.

import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';

// CPU time of every thread of a process so far, in milliseconds (of its main
// thread alone with `mainOnly`: the page's script runs on the web process's).
export function cpuMs(pid, mainOnly = false) {
  let ns = 0;
  for (const task of mainOnly ? [String(pid)] : readdirSync(`/proc/${pid}/task`)) {
    try {
      ns += Number(readFileSync(`/proc/${pid}/task/${task}/schedstat`, 'utf8').split(' ')[0]);
    } catch {
      // the thread ended meanwhile
    }
  }
  return ns / 1e6;
}

// The program `binary` and its page's web process, on the app's own display.
export function processesOf(app, binary) {
  const program = path.basename(binary).slice(0, 15);
  const found = { program: null, web: null };
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      if (!readFileSync(`/proc/${name}/environ`, 'latin1').split('\0').includes(`DISPLAY=${app.display}`)) continue;
      const comm = readFileSync(`/proc/${name}/comm`, 'utf8').trim();
      if (comm.startsWith('WebKitWebProces')) found.web = Number(name);
      else if (comm === program) found.program = Number(name);
    } catch {
      // gone, or not ours
    }
  }
  if (!found.web || !found.program) throw new Error(`${program} or its web process was not found`);
  return found;
}
