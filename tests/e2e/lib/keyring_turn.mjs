// Every app of one test run shares the D-Bus session's keyring, and the
// program keeps one session there per user. The files that sign in take turns
// through this lock (a folder made atomically, holding its owner's pid), and
// each leaves the keyring signed out before it gives the turn on.
//   const done = await takeKeyringTurn();   ...   await done();
//
// Any program pointed at a fake account service reads the shared keyring at
// start and, on that service's 401 for another file's token, signs that file
// out: so startApp refuses such a program unless its file holds the turn.
import { createHash } from 'node:crypto';
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

const session = process.env.DBUS_SESSION_BUS_ADDRESS ?? 'no-session';
const lock = path.join(tmpdir(), `brivanta-e2e-keyring-${createHash('sha256').update(session).digest('hex').slice(0, 16)}`);

function ownerAlive() {
  try {
    process.kill(Number(readFileSync(path.join(lock, 'pid'), 'utf8')), 0);
    return true;
  } catch (error) {
    // No pid file yet (its owner is writing it) counts as alive.
    return error.code === 'EPERM' || error.code === 'ENOENT';
  }
}

export async function takeKeyringTurn() {
  for (;;) {
    try {
      mkdirSync(lock);
      writeFileSync(path.join(lock, 'pid'), String(process.pid));
      return async () => rmSync(lock, { recursive: true, force: true });
    } catch (error) {
      if (error.code !== 'EEXIST') throw error;
      if (!ownerAlive()) rmSync(lock, { recursive: true, force: true });
      else await new Promise((resolve) => setTimeout(resolve, 250));
    }
  }
}

// Whether this test file holds the turn now.
export function holdsKeyringTurn() {
  try {
    return Number(readFileSync(path.join(lock, 'pid'), 'utf8')) === process.pid;
  } catch {
    return false;
  }
}
