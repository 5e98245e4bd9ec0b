// End-to-end harness: the real program in a real window, driven through
// WebKitWebDriver.
//
// API (for every test under tests/e2e/):
//
//   import { startApp } from './lib/harness.mjs';
//
//   const app = await startApp(options?);
//     options.appdata  folder to use as APPDATA (default: a fresh temporary one)
//     options.home     folder to use as HOME and XDG base (default: fresh)
//     options.env      extra environment variables for the program
//     options.screen   the X screen's size, "WIDTHxHEIGHT" (default 1600x1000;
//                      a 1920 x 1080 window needs "1920x1080")
//     options.browser  another browser to drive, { binary, args } (benchmarks
//                      compare with a plain WebKitGTK browser); startApp then
//                      returns once the session is open, on its empty page
//     (a program given BRIVANTA_TEST_ACCOUNT_SERVICE_URL in options.env needs
//     its file to hold the keyring turn: lib/keyring_turn.mjs)
//   app.session        a Session (lib/webdriver.mjs): execute, executeAsync,
//                      invoke(name, args) -> {ok, value} | {ok: false, error},
//                      waitFor(script), windowRect, findElement, elementText,
//                      click, sendKeys, screenshot, url, title
//   app.appdata        the APPDATA folder; the per-user root is
//                      path.join(app.appdata, 'brivanta')
//   app.home           the HOME folder
//   app.env            the program's environment (display, folders)
//   app.saveScreenshot(name)  writes artifacts/e2e/<name>.png, returns its path
//   programsOn(appdata)  how many programs run on that APPDATA folder
//   await app.stop()   ends the session, the driver and the display; the
//                      temporary folders are removed unless kept with
//                      { keepFolders: true }
//
// The page is loaded and its desktop host is ready when startApp returns. Every
// app has its own Xvfb display, driver port and folders, so test files may
// run in parallel. The program is build/src/platform/brivanta, or
// $BRIVANTA_BINARY.

import { spawn } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import { mkdtempSync, mkdirSync, readdirSync, readFileSync, readlinkSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { Session, request } from './webdriver.mjs';
import { holdsKeyringTurn } from './keyring_turn.mjs';

export const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
export const binary = process.env.BRIVANTA_BINARY ?? path.join(repoRoot, 'build/src/platform/brivanta');
export const artifactsDir = path.join(repoRoot, 'artifacts/e2e');

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Xvfb picks a free display itself and writes its number to the given fd.
function startXvfb(screen = '1600x1000') {
  return new Promise((resolve, reject) => {
    const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', `${screen}x24`, '-nolisten', 'tcp'], {
      stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
    });
    let output = '';
    let errors = '';
    xvfb.stderr.on('data', (chunk) => { errors += chunk; });
    xvfb.stdio[3].on('data', (chunk) => {
      output += chunk;
      if (output.includes('\n')) resolve({ process: xvfb, display: `:${output.trim()}` });
    });
    xvfb.on('error', reject);
    xvfb.on('exit', (code) => reject(new Error(`Xvfb ended (${code}): ${errors}`)));
  });
}

async function waitForDriver(baseUrl, driver) {
  const deadline = Date.now() + 60000;
  for (;;) {
    if (driver.exitCode !== null) throw new Error(`WebKitWebDriver ended with ${driver.exitCode}`);
    try {
      const status = await request(baseUrl, 'GET', '/status');
      if (status.ready !== false) return;
    } catch {
      // not listening yet
    }
    if (Date.now() > deadline) throw new Error('WebKitWebDriver did not start');
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

function stopProcess(child) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((resolve) => {
    const timer = setTimeout(() => child.kill('SIGKILL'), 3000);
    child.once('exit', () => {
      clearTimeout(timer);
      resolve();
    });
    child.kill('SIGTERM');
  });
}

// The processes whose environment holds `entry` ("NAME=value").
function processesWith(entry) {
  const needle = `\0${entry}\0`;
  const pids = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      if (`\0${readFileSync(`/proc/${name}/environ`, 'latin1')}`.includes(needle)) pids.push(Number(name));
    } catch {
      // gone already, or not ours
    }
  }
  return pids;
}

// The processes of one app: the driver, the program and whatever they started
// (WebKit's helper processes, an autolaunched D-Bus, a keyring daemon) all carry
// the app's tag in their environment, even once their parent has gone.
const taggedProcesses = (tag) => processesWith(`BRIVANTA_E2E_RUN=${tag}`);

// Waits until every process of the app has ended (killing stragglers after a
// while), so that none still writes into its folders when they are removed.
async function waitForProcessesToEnd(tag) {
  const deadline = Date.now() + 10000;
  for (let pids = taggedProcesses(tag); pids.length > 0 && Date.now() < deadline + 5000; pids = taggedProcesses(tag)) {
    if (Date.now() > deadline) {
      for (const pid of pids) {
        try {
          process.kill(pid, 'SIGKILL');
        } catch {
          // ended meanwhile
        }
      }
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// The path of a process's program, or '' when it has gone.
function programOf(pid) {
  try {
    return readlinkSync(`/proc/${pid}/exe`);
  } catch {
    return '';
  }
}

// How many programs started on this APPDATA folder are running.
export function programsOn(appdata) {
  return processesWith(`APPDATA=${appdata}`).filter((pid) => programOf(pid).endsWith('/brivanta')).length;
}

// A start that never reached a session: the driver waits forever for a
// browser that does not connect (its own pick of the browser's inspector port
// is racy when several drivers start at once), so such a start is tried once
// more on a fresh display and driver.
class StartFailure extends Error {}

// Opens the driver's session, watching the program it starts: a program that
// ends before connecting, or a session that is not there in two minutes, ends
// the wait with a StartFailure.
async function openSession(baseUrl, capabilities, tag, program) {
  const controller = new AbortController();
  let seen = false;
  let reason = '';
  const fail = (why) => {
    reason = why;
    controller.abort();
  };
  const watch = setInterval(() => {
    const running = taggedProcesses(tag).some((pid) => programOf(pid).endsWith(`/${path.basename(program)}`));
    if (running) seen = true;
    else if (seen) fail('the program ended before its session started');
  }, 250);
  const deadline = setTimeout(() => fail('no session after 120 s'), 120000);
  try {
    return await Session.create(baseUrl, capabilities, controller.signal);
  } catch (error) {
    throw reason ? new StartFailure(reason) : error;
  } finally {
    clearInterval(watch);
    clearTimeout(deadline);
  }
}

export async function startApp(options = {}) {
  if (options.env?.BRIVANTA_TEST_ACCOUNT_SERVICE_URL && !holdsKeyringTurn())
    throw new Error('a program that talks to a fake account service shares the keyring: take the keyring turn first (lib/keyring_turn.mjs)');
  const made = [];
  const temporary = (prefix) => {
    const folder = mkdtempSync(path.join(tmpdir(), prefix));
    made.push(folder);
    return folder;
  };
  const appdata = options.appdata ?? temporary('brivanta-appdata-');
  const home = options.home ?? temporary('brivanta-home-');
  for (const sub of ['.config', '.local/share', '.cache']) mkdirSync(path.join(home, sub), { recursive: true });
  const removeFolders = () => {
    for (const folder of made) rmSync(folder, { recursive: true, force: true });
  };

  for (let attempt = 1; ; attempt += 1) {
    try {
      return await launch(options, { appdata, home, removeFolders });
    } catch (error) {
      if (!(error instanceof StartFailure) || attempt === 2) {
        removeFolders();
        throw error;
      }
      console.log(`# the program did not start (${error.message.split('\n').join(' | ')}); trying once more`);
    }
  }
}

async function launch(options, { appdata, home, removeFolders }) {
  const xvfb = await startXvfb(options.screen);
  const port = await freePort();
  const env = {
    ...process.env,
    DISPLAY: xvfb.display,
    APPDATA: appdata,
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_DATA_HOME: path.join(home, '.local/share'),
    XDG_CACHE_HOME: path.join(home, '.cache'),
    GDK_BACKEND: 'x11',
    NO_AT_BRIDGE: '1',
    ...(options.env ?? {}),
  };
  delete env.WAYLAND_DISPLAY;
  const tag = randomUUID();
  env.BRIVANTA_E2E_RUN = tag;
  const driverLog = [];
  const driver = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  driver.stdout.on('data', (chunk) => driverLog.push(String(chunk)));
  driver.stderr.on('data', (chunk) => driverLog.push(String(chunk)));
  const baseUrl = `http://127.0.0.1:${port}`;

  const stop = async ({ keepFolders = false } = {}) => {
    await session?.delete().catch(() => {});
    await stopProcess(driver);
    await stopProcess(xvfb.process);
    await waitForProcessesToEnd(tag);
    if (!keepFolders) removeFolders();
  };

  let session;
  try {
    await waitForDriver(baseUrl, driver);
    const browser = options.browser ?? { binary, args: ['--automation'] };
    session = await openSession(baseUrl, { 'webkitgtk:browserOptions': browser }, tag, browser.binary);
    await session.setTimeouts({ script: 30000 });
    if (!options.browser) await session.waitFor(
      "return document.readyState === 'complete' && !!window.__brivanta__ && location.href.startsWith('app://localhost/')",
      // A busy or small machine (two cores, several windows starting at once)
      // can take well over the usual wait to bring the first page up.
      { timeoutMs: 60000 },
    );
  } catch (error) {
    await stop({ keepFolders: true });
    error.message += `\nWebKitWebDriver said:\n${driverLog.join('')}`;
    throw error;
  }

  return {
    session,
    appdata,
    home,
    env,
    display: xvfb.display,
    stop,
    async saveScreenshot(name) {
      mkdirSync(artifactsDir, { recursive: true });
      const file = path.join(artifactsDir, `${name}.png`);
      writeFileSync(file, await session.screenshot());
      return file;
    },
  };
}
