// Helpers of the reminder and settings checks: the database seen through the
// sqlite3 tool, the local day, clicks that wait for the render, and screenshots
// of the window at the two sizes a user is likely to have.
import { execFileSync } from 'node:child_process';
import path from 'node:path';

import { captureWindow } from '../catalog/capture.mjs';

export { started, WINDOW_ENV } from '../lib/window.mjs';

export const SIZES = [
  [1100, 700],
  [1920, 1080],
];

export function dbFile(app) {
  return path.join(app.appdata, 'brivanta', 'catalog.sqlite3');
}

export function sqlite(file, query) {
  const out = execFileSync('sqlite3', ['-json', '-cmd', '.timeout 5000', file, query], { encoding: 'utf8' });
  return out.trim() === '' ? [] : JSON.parse(out);
}

export function localDay(offsetDays = 0, now = new Date()) {
  const d = new Date(now.getFullYear(), now.getMonth(), now.getDate() + offsetDays);
  const pad = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

// Makes the catalog look as if the program last ran `days` days ago: the last
// catch-up is that day, and no series has counted an episode of a later day
// (the back end never counts a day twice, so moving only the catch-up's day
// back would leave the days between counted).
export function asleepSince(file, days) {
  const day = localDay(-days);
  sqlite(
    file,
    `UPDATE app_state SET value_json = '"${day}"' WHERE key = 'last_catchup_local_day';
     UPDATE anime_item SET airing_counted_local_day = '${day}' WHERE airing_counted_local_day > '${day}';`,
  );
}

export async function waitUntil(check, timeoutMs = 60000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for: ${check}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

export async function click(session, selector) {
  await session.waitFor('const el = document.querySelector(arguments[0]); return !!el && !el.disabled;', { args: [selector] });
  await session.click(await session.findElement(selector));
}

// Restarts the page (not the program) and waits until its start-up is over.
export async function reloadPage(session) {
  await session.execute('window.__oldPage = true; location.reload();');
  await session.waitFor(
    "return !window.__oldPage && document.readyState === 'complete' && !!window.__brivanta__ && !document.getElementById('boot-screen') && !!document.querySelector('#app .layout');",
  );
}

export async function openSection(session, section) {
  await click(session, `[data-section="${section}"]`);
  await session.waitFor('return document.querySelector(".nav-item.is-active")?.dataset.section === arguments[0]', { args: [section] });
}

// Picks a language through the settings page's own dropdown and comes back.
export async function chooseLanguage(session, code) {
  const back = await session.execute('return document.querySelector(".nav-item.is-active")?.dataset.section');
  await openSection(session, 'ajustes');
  await click(session, '[data-settings-language-trigger]');
  await click(session, `[data-settings-language-option="${code}"]`);
  await session.waitFor('return document.documentElement.lang === arguments[0]', { args: [code === 'es_mx' ? 'es' : 'en'] });
  if (back && back !== 'ajustes') await openSection(session, back);
}

// Saves the window at both sizes as <name>-<language>-<width>x<height>.png and
// brings it back to its first size.
export async function captureSizes(app, name, language) {
  const files = [];
  for (const [width, height] of SIZES) {
    await app.session.setWindowRect({ x: 0, y: 0, width, height });
    await app.session.waitFor('return window.innerWidth >= arguments[0] - 40', { args: [width] });
    files.push(await captureWindow(app, `${name}-${language}-${width}x${height}`));
  }
  await app.session.setWindowRect({ x: 0, y: 0, width: SIZES[0][0], height: SIZES[0][1] });
  return files;
}
