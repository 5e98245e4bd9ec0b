// The page holds back the changes made while a save is on its way for a
// moment; closing the window right after a change must still store it, and so
// must every write still queued when the window closes.
// Counter clicks are followed at once by the window's close, then the catalog
// is read from the database file.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { programsOn, startApp } from './lib/harness.mjs';
import { largePictures, lastView, openFrieren, showSeededCatalog, storedPictures } from './lib/seeded_catalog.mjs';
import { captureWindow } from './catalog/capture.mjs';
import { chooseLanguage, WINDOW_ENV } from './reminders/page.mjs';

test('counter clicks made right before the window closes are saved', { timeout: 10 * 60_000 }, async (t) => {
  const appdata = mkdtempSync(path.join(tmpdir(), 'brivanta-close-e2e-'));
  t.after(() => rmSync(appdata, { recursive: true, force: true }));
  const app = await startApp({ appdata });
  const db = path.join(appdata, 'brivanta', 'catalog.sqlite3');
  try {
    const { session } = app;
    await showSeededCatalog(session);
    assert.equal(lastView(db, 'a-frieren'), '20');
    await openFrieren(session);
    // One click, whose save leaves at once; two more while it is on its way, which
    // wait for a quiet moment after it; the window closes before that moment.
    const shown = await session.executeAsync(
      `const done = arguments[arguments.length - 1];
       const inc = document.querySelector('[data-counter-inc]');
       inc.click();
       setTimeout(() => {
         inc.click(); inc.click();
         done(document.querySelector('[data-counter-input]').value);
       }, 0);`,
    );
    assert.equal(shown, '23');
    assert.equal(programsOn(appdata), 1);
    await session.command('DELETE', '/window').catch(() => {});
    // The program ends once the window has gone, and the window goes only
    // once the save is answered.
    const deadline = Date.now() + 20000;
    while (programsOn(appdata) > 0 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
    assert.equal(programsOn(appdata), 0, 'the program should end when its window closes');
    assert.equal(lastView(db, 'a-frieren'), '23');
  } finally {
    await app.stop({ keepFolders: true });
  }
});

// Another program holds the catalog's write lock for longer than the back end's
// 5 s busy time-out: the counter's save fails while the window is open, the
// window is closed, and the lock is let go only a while after the close. The
// failed save is tried again, and the close waits for it as for a slow disk.
test('a save that met the catalog locked by another program is stored by the close once the lock is let go', { timeout: 10 * 60_000 }, async (t) => {
  const appdata = mkdtempSync(path.join(tmpdir(), 'brivanta-close-locked-e2e-'));
  t.after(() => rmSync(appdata, { recursive: true, force: true }));
  const app = await startApp({ appdata });
  const db = path.join(appdata, 'brivanta', 'catalog.sqlite3');
  let holder;
  try {
    const { session } = app;
    await showSeededCatalog(session, 10);
    await openFrieren(session);

    holder = spawn('sqlite3', [db], { stdio: ['pipe', 'pipe', 'inherit'] });
    const held = new Promise((resolve, reject) => {
      holder.stdout.on('data', (chunk) => String(chunk).includes('held') && resolve());
      holder.on('exit', () => reject(new Error('sqlite3 ended before it held the lock')));
    });
    holder.stdin.write(".timeout 20000\nBEGIN IMMEDIATE;\nSELECT 'held';\n");
    await held;

    const shown = await session.execute(
      `document.querySelector('[data-counter-inc]').click();
       return document.querySelector('[data-counter-input]').value;`,
    );
    assert.equal(shown, '21');
    // The save has failed once the error report shows.
    await session.waitFor("return !!document.querySelector('.backendError-dialog');");
    assert.equal(lastView(db, 'a-frieren'), '20');
    await session.command('DELETE', '/window').catch(() => {});
    // The close's first try meets the lock too.
    await new Promise((resolve) => setTimeout(resolve, 6000));
    assert.equal(programsOn(appdata), 1, 'the program must wait while the catalog is locked');
    holder.stdin.end('COMMIT;\n.quit\n');

    const deadline = Date.now() + 60000;
    while (programsOn(appdata) > 0 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
    assert.equal(programsOn(appdata), 0, 'the program should end once the save is stored');
    assert.equal(lastView(db, 'a-frieren'), '21');
  } finally {
    holder?.kill('SIGKILL');
    await app.stop({ keepFolders: true });
  }
});

// The catalog file turns read-only while the window is open (made immutable, which
// holds for root too; where that may not be done the test is skipped): a + then
// tells the user, in the window and in plain words, that the change is not stored
// and why; once the file takes writes again the change is stored without another
// click.
test('a save the disk refuses is shown in the window, in both languages, and stored once the file takes writes', { timeout: 10 * 60_000 }, async (t) => {
  const appdata = mkdtempSync(path.join(tmpdir(), 'brivanta-refused-e2e-'));
  const db = path.join(appdata, 'brivanta', 'catalog.sqlite3');
  const immutable = (on) => execFileSync('chattr', [on ? '+i' : '-i', db], { stdio: 'ignore' });
  t.after(() => {
    try {
      immutable(false);
    } catch {}
    rmSync(appdata, { recursive: true, force: true });
  });
  const app = await startApp({ appdata, env: WINDOW_ENV });
  try {
    const { session } = app;
    await showSeededCatalog(session, 10);
    try {
      immutable(true);
    } catch {
      t.skip('a file cannot be made immutable here');
      return;
    }
    await openFrieren(session);
    await session.execute("document.querySelector('[data-counter-inc]').click();");
    await session.waitFor("return !!document.querySelector('[data-save-refused-notice]');");
    const notice = () => session.execute("return document.querySelector('[data-save-refused-notice]')?.textContent.replace(/\\s+/g, ' ').trim() ?? '';");
    assert.equal(
      await notice(),
      'Your latest changes are not saved. The catalog cannot be written: the file is read-only. Your changes stay in this window and are saved as soon as it can be written again.',
    );
    // The error report of the first failure, and the counter, closed: what the user then sees.
    await session.waitFor("return !!document.querySelector('[data-backend-error-close]');");
    await session.execute("document.querySelector('[data-backend-error-close]').click();");
    await session.execute("document.querySelector('[data-modal-close]')?.click();");
    await session.waitFor('return !document.querySelector("[data-modal-backdrop]") && !document.querySelector(".backendError-dialog")');
    await captureWindow(app, 'save-refused-en_us');
    await chooseLanguage(session, 'es_mx');
    assert.equal(
      await notice(),
      'Tus últimos cambios no están guardados. No se puede escribir el catálogo: el archivo es de solo lectura. Tus cambios siguen en esta ventana y se guardarán en cuanto se pueda volver a escribir.',
    );
    await captureWindow(app, 'save-refused-es_mx');
    assert.equal(lastView(db, 'a-frieren'), '20');

    immutable(false);
    await session.waitFor("return !document.querySelector('[data-save-refused-notice]');", { timeoutMs: 90000 });
    assert.equal(lastView(db, 'a-frieren'), '21');
  } finally {
    await app.stop({ keepFolders: true });
  }
});

// Every queued write runs before the program exits: pictures that take a while
// to store, a save and a change of language are all queued when the window
// closes; the window's flush waits only for the catalog's saves, and the calls
// queued behind the save must still run, however long the queue.
test('a close while a long queue of writes runs stores every queued write', { timeout: 10 * 60_000 }, async (t) => {
  const appdata = mkdtempSync(path.join(tmpdir(), 'brivanta-close-queue-e2e-'));
  t.after(() => rmSync(appdata, { recursive: true, force: true }));
  const app = await startApp({ appdata });
  const db = path.join(appdata, 'brivanta', 'catalog.sqlite3');
  try {
    const { session } = app;
    await showSeededCatalog(session, 50);
    await openFrieren(session);
    const picturesBefore = storedPictures(appdata);
    const pictures = largePictures(16);
    // Pictures, then the counter's save, then more pictures and the language, all
    // asked at once; the window closes while the first pictures are still stored.
    await session.execute(
      `const [pictures] = arguments;
       const host = window.__brivanta__;
       for (const url of pictures.slice(0, 4)) host.invoke('catalog_store_image_data_url', { imageDataUrl: url }).catch(() => {});
       document.querySelector('[data-counter-inc]').click();
       // The save leaves now, ahead of the calls below.
       window.__brivantaFlushWrites();
       for (const url of pictures.slice(4)) host.invoke('catalog_store_image_data_url', { imageDataUrl: url }).catch(() => {});
       host.invoke('save_preferences', { input: { language: 'es_mx' } }).catch(() => {});`,
      pictures,
    );
    await session.command('DELETE', '/window').catch(() => {});
    const deadline = Date.now() + 120000;
    while (programsOn(appdata) > 0 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
    assert.equal(programsOn(appdata), 0, 'the program should end once its queue has run');
    assert.equal(lastView(db, 'a-frieren'), '21');
    assert.equal(storedPictures(appdata) - picturesBefore, 16);
    const preferences = JSON.parse(readFileSync(path.join(appdata, 'brivanta', 'preferences.json'), 'utf8'));
    assert.equal(preferences.language, 'es_mx');
  } finally {
    await app.stop({ keepFolders: true });
  }
});
