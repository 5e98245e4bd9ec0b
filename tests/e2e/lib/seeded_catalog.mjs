// The seed catalog in a running window, with Frieren's card open, and what its
// folder then holds: the tests that close the window on pending writes start
// from here and read the stored result back from the files.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readdirSync } from 'node:fs';
import path from 'node:path';

import { buildSeedSnapshot, seedCatalog } from '../catalog/seed.mjs';
import { makePng } from './account_service.mjs';

// Writes the seed catalog (`bigCount` cards in its big playlist) and loads the
// page again on it; returns once Frieren's card shows.
export async function showSeededCatalog(session, bigCount) {
  const seeded = await seedCatalog(session, bigCount);
  assert.ok(seeded.ok, seeded.error);
  await session.execute('location.reload();');
  await session.waitFor(
    "return document.readyState === 'complete' && !document.getElementById('boot-screen') && !!document.querySelector('.card[data-item-id=\"a-frieren\"]');",
  );
}

// Writes the seed catalog with `count` more series in its big playlist, made
// and sent by the page itself (sent through the driver, a catalog this large
// outlasts its time limits), and loads the page again on it.
export async function seedLargeCatalog(session, count) {
  await session.setTimeouts({ script: 300000 });
  const stored = await session.executeAsync(
    `const [snapshot, count, done] = arguments;
     const model = snapshot.detailsById['big-0000'];
     for (let i = 0; i < count; i += 1) {
       const id = 'grown-' + i;
       const title = 'Grown series ' + i;
       snapshot.nodesById[id] = { id, kind: 'anime', title, imageSrc: '' };
       snapshot.parentById[id] = 'pl-big';
       snapshot.childrenByPlaylistId['pl-big'].push(id);
       snapshot.detailsById[id] = { ...model, name: title, lastView: String(i % 50) };
     }
     window.__brivanta__.invoke('catalog_persist_snapshot', { snapshot }).then(
       () => done(true),
       (error) => done(String(error)));`,
    buildSeedSnapshot(50),
    count,
  );
  await session.setTimeouts({ script: 30000 });
  assert.equal(stored, true);
  await session.execute('location.reload();');
  await session.waitFor(
    "return document.readyState === 'complete' && !document.getElementById('boot-screen') && !!document.querySelector('.card[data-item-id=\"a-frieren\"]');",
    { timeoutMs: 120000 },
  );
}

// Opens Frieren's card; returns once its episode counter shows.
export async function openFrieren(session) {
  await session.execute('document.querySelector(\'.card[data-item-id="a-frieren"]\').click();');
  await session.waitFor("return !!document.querySelector('[data-counter-inc]');");
}

// The last episode seen of a series, as the catalog file holds it.
export function lastView(db, id) {
  return execFileSync('sqlite3', [db, `SELECT last_view FROM anime_item WHERE id = '${id}'`], { encoding: 'utf8' }).trim();
}

// `count` (at most 17) large, different pictures as data URLs: each takes the
// back end a while to store.
export const largePictures = (count) =>
  Array.from({ length: count }, (_, i) => `data:image/png;base64,${makePng(2400, [i * 15, 90, 200], [250, i * 15, 40]).toString('base64')}`);

// How many pictures the catalog's folder holds.
export function storedPictures(appdata) {
  const images = path.join(appdata, 'brivanta', 'images');
  return existsSync(images) ? readdirSync(images, { recursive: true }).filter((name) => /[0-9a-f]{64}\.\w+$/.test(name)).length : 0;
}
