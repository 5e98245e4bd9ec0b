// A catalog that takes no writes for good, and a close that meets writes the
// disk refused. A catalog of a newer version (known from user_version or from
// a schema_migrations row above this version's last) opens read-only: the page
// says why and takes no edit, nothing is written to the file, and the window
// closes at once. A save refused for good (the catalog turned a newer
// version's while the window was open) makes the close ask: keep the window
// (the default) or close without the change; meanwhile the desktop is asked
// not to end the session. A signal has nobody to ask: it ends the program,
// names on stderr what was not stored, and ends it within 30 s even when the
// close still waits.

import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { describe, test } from 'node:test';

import { programsOn } from './lib/harness.mjs';
import { lastView, openFrieren, showSeededCatalog } from './lib/seeded_catalog.mjs';
import { startWatched, waitUntil } from './lib/watched_program.mjs';
import { captureWindow } from './catalog/capture.mjs';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const sqlite = (db, sql) => execFileSync('sqlite3', [db, sql], { encoding: 'utf8' }).trim();
const fileHash = (file) => createHash('sha256').update(readFileSync(file)).digest('hex');

// What a newer version's column migration leaves: a row above this version's
// last one and the column it adds, user_version as it was.
const MIGRATION_ROW_10 =
  "INSERT INTO schema_migrations(version, name, applied_at) VALUES (10, '0010_anime_rewatch_count', '2030-01-01T00:00:00Z');" +
  'ALTER TABLE anime_item ADD COLUMN rewatch_count INTEGER NOT NULL DEFAULT 0;';
// A newer version's file by its user_version alone; the catalog becomes one
// while the window is open (`undo` makes it this version's again).
function makeNewer(db) {
  const version = sqlite(db, 'PRAGMA user_version;');
  sqlite(db, 'PRAGMA user_version = 1000;');
  return () => sqlite(db, `PRAGMA user_version = ${version};`);
}

const NEWER = {
  en_us: 'the catalog was written by a newer version of brivanta',
  es_mx: 'el catálogo lo escribió una versión más nueva de brivanta',
};

const text = (session, selector) =>
  session.execute("return document.querySelector(arguments[0])?.textContent.replace(/\\s+/g, ' ').trim() ?? null;", selector);

// Seeds the catalog in `language`, with the page on it.
async function seeded(session, language) {
  if (language !== 'en_us') assert.ok((await session.invoke('save_preferences', { input: { language } })).ok);
  await showSeededCatalog(session, 10);
}

// A + on Frieren's counter that the disk refuses: the card's editor and the
// error report of the first failure are then closed, as a user would.
async function refusedStep(session) {
  await openFrieren(session);
  assert.equal(await session.execute("document.querySelector('[data-counter-inc]').click(); return document.querySelector('[data-counter-input]').value;"), '21');
  await session.waitFor("return !!document.querySelector('[data-save-refused-notice]');");
  await session.waitFor("return !!document.querySelector('[data-backend-error-close]');");
  await session.execute("document.querySelector('[data-backend-error-close]').click(); document.querySelector('[data-modal-close]')?.click();");
  await session.waitFor('return !document.querySelector("[data-modal-backdrop]") && !document.querySelector(".backendError-dialog")');
}

describe('a catalog of a newer version', { timeout: 600000 }, () => {
  const cases = [
    ['a schema_migrations row above this version\'s last', MIGRATION_ROW_10, 'en_us'],
    ['user_version above this version\'s migrations', 'PRAGMA user_version = 1000;', 'es_mx'],
  ];
  for (const [name, change, language] of cases) {
    test(`${name}: opens read-only, takes no edit, writes nothing and closes at once (${language})`, async (t) => {
      const { app, db, exitStatus } = await startWatched(t);
      const { session } = app;
      await seeded(session, language);
      sqlite(db, change);
      const before = fileHash(db);
      await session.execute('location.reload();');
      await session.waitFor(
        "return document.readyState === 'complete' && !document.getElementById('boot-screen') && !!document.querySelector('[data-read-only-notice]') && !!document.querySelector('.card[data-item-id=\"a-frieren\"]');",
      );
      const notice = await text(session, '[data-read-only-notice]');
      assert.equal(
        notice,
        language === 'en_us'
          ? `This catalog can only be viewed. It cannot be changed here: ${NEWER.en_us}. Nothing you do in this window changes it.`
          : `Este catálogo solo se puede consultar. Aquí no se puede cambiar: ${NEWER.es_mx}. Nada de lo que hagas en esta ventana lo cambia.`,
      );

      // The card (its counter), its menu's Delete, and a keyboard move: each
      // refused with the notice's line, and no dialog opens.
      const refusals = () => session.execute("return Number(document.querySelector('[data-read-only-notice]').dataset.editsRefused);");
      await session.execute('document.querySelector(\'.card[data-item-id="a-frieren"]\').click();');
      await session.waitFor("return !!document.querySelector('[data-edit-refused]');");
      assert.equal(await refusals(), 1);
      await session.execute(
        `const card = document.querySelector('.card[data-item-id="a-frieren"]');
         const box = card.getBoundingClientRect();
         card.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: box.x + 20, clientY: box.y + 20 }));`,
      );
      await session.waitFor("return !!document.querySelector('[data-ctx-delete]');");
      await session.execute("document.querySelector('[data-ctx-delete]').click();");
      await session.execute(
        `const card = document.querySelector('.card[data-item-id="a-frieren"]');
         card.focus();
         card.dispatchEvent(new KeyboardEvent('keydown', { key: 'm', bubbles: true, cancelable: true }));`,
      );
      await session.waitFor('return Number(document.querySelector("[data-read-only-notice]").dataset.editsRefused) === 3;');
      assert.equal(
        await session.execute('return !!document.querySelector("[data-modal-backdrop], [data-confirm-backdrop], .card.is-lifted");'),
        false,
      );
      assert.equal(
        await text(session, '[data-edit-refused]'),
        language === 'en_us'
          ? 'That change was not made: the catalog stays as it is stored.'
          : 'Ese cambio no se hizo: el catálogo sigue como está guardado.',
      );
      // The reminders' catch-up, refused too, opens no error report: the notice says why.
      assert.equal(await session.execute("return !!document.querySelector('.backendError-dialog');"), false);
      await captureWindow(app, `read-only-catalog-${language}`);

      // The window closes at once, and the file is as it was: not even the
      // reminders' catch-up wrote to it.
      const sent = Date.now();
      await session.command('DELETE', '/window').catch(() => {});
      await waitUntil(() => programsOn(app.appdata) === 0, 30000, 'the program to end');
      const took = Date.now() - sent;
      console.log(`# ${name}: the program ended ${took} ms after the close began`);
      await waitUntil(() => exitStatus() !== null, 10000, 'the exit status');
      assert.equal(exitStatus(), '0');
      assert.ok(took < 10000, `ended after ${took} ms`);
      assert.equal(fileHash(db), before, 'the catalog file was written');
      assert.equal(lastView(db, 'a-frieren'), '20');
    });
  }
});

// A session manager on the bus that records what the program asks of it.
async function mockSessionManager(t) {
  const manager = spawn(
    '/usr/bin/python3',
    ['-m', 'dbusmock', '--session', 'org.gnome.SessionManager', '/org/gnome/SessionManager', 'org.gnome.SessionManager'],
    { stdio: 'ignore' },
  );
  t.after(() => manager.kill());
  execFileSync('gdbus', ['wait', '--session', '--timeout', '20', 'org.gnome.SessionManager']);
  const mock = (method, ...args) =>
    execFileSync(
      'gdbus',
      ['call', '--session', '--dest', 'org.gnome.SessionManager', '--object-path', '/org/gnome/SessionManager', '--method', `org.freedesktop.DBus.Mock.${method}`, ...args],
      { encoding: 'utf8' },
    );
  mock('AddMethod', 'org.gnome.SessionManager', 'Inhibit', 'susu', 'u', 'ret = dbus.UInt32(38)');
  mock('AddMethod', 'org.gnome.SessionManager', 'Uninhibit', 'u', '', '');
  mock('AddMethod', 'org.gnome.SessionManager', 'RegisterClient', 'ss', 'o', 'ret = dbus.ObjectPath("/org/gnome/SessionManager/Client1")');
  return { calls: (method) => mock('GetMethodCalls', method) };
}

describe('a close that meets a save refused for good', { timeout: 900000 }, () => {
  for (const [choice, language] of [['keep', 'en_us'], ['close', 'es_mx']]) {
    test(`asks, with "keep" as its default; "${choice}" ${choice === 'keep' ? 'keeps the window and the edit' : 'ends the program without it'} (${language})`, async (t) => {
      const manager = choice === 'keep' ? await mockSessionManager(t) : null;
      const { app, db, exitStatus } = await startWatched(t);
      const { session } = app;
      await seeded(session, language);
      const undo = makeNewer(db);
      await refusedStep(session);
      if (manager) {
        // The edit waits: the desktop is asked not to end the session, with why.
        await waitUntil(() => /'Changes in brivanta are not saved yet'>, <uint32 1>/.test(manager.calls('Inhibit')), 30000, 'the logout to be inhibited');
      }

      // The page's own close (as the close button's): the window goes, then
      // comes back with the question, its "keep" focused.
      await session.execute('window.close();');
      await session.waitFor("return !!document.querySelector('[data-close-choice]');", { timeoutMs: 60000 });
      await session.waitFor("return document.activeElement?.matches('[data-close-choice-keep]') ?? false;", { timeoutMs: 5000 }).catch(async () => {
        assert.fail(`the focus is on ${await session.execute("return document.activeElement?.outerHTML.slice(0, 200) + ' report ' + document.querySelector('.backendError-dialog')?.textContent.slice(0, 400) + ' visible ' + document.visibilityState + ' focus ' + document.hasFocus();")}`);
      });
      assert.equal(
        await text(session, '[data-close-choice]'),
        language === 'en_us'
          ? `Some changes could not be saved These changes are only in this window. Keep it open to try again later, or close it without them. Your latest changes to the catalog — ${NEWER.en_us} Close without these changes Keep the window open`
          : `Algunos cambios no se pudieron guardar Estos cambios solo están en esta ventana. Déjala abierta para intentarlo de nuevo más tarde, o ciérrala sin ellos. Tus últimos cambios en el catálogo — ${NEWER.es_mx} Cerrar sin estos cambios Mantener la ventana abierta`,
      );
      await captureWindow(app, `close-choice-${language}`);

      if (choice === 'close') {
        const sent = Date.now();
        session.execute("document.querySelector('[data-close-choice-discard]').click();").catch(() => {});
        await waitUntil(() => programsOn(app.appdata) === 0, 30000, 'the program to end');
        console.log(`# close without: the program ended ${Date.now() - sent} ms after the choice`);
        await waitUntil(() => exitStatus() !== null, 10000, 'the exit status');
        assert.equal(exitStatus(), '0');
        assert.equal(lastView(db, 'a-frieren'), '20');
        return;
      }

      // Keep: the window stays, with the edit; it is stored once the catalog
      // is this version's again, and then the session may end.
      await session.execute("document.querySelector('[data-close-choice-keep]').click();");
      await session.waitFor("return !document.querySelector('[data-close-choice]');");
      await sleep(1000);
      assert.equal(programsOn(app.appdata), 1);
      await openFrieren(session);
      assert.equal(await session.execute("return document.querySelector('[data-counter-input]').value;"), '21');
      await session.execute("document.querySelector('[data-modal-close]')?.click();");
      undo();
      await session.waitFor("return !document.querySelector('[data-save-refused-notice]');", { timeoutMs: 90000 });
      assert.equal(lastView(db, 'a-frieren'), '21');
      await waitUntil(() => /<uint32 38>/.test(manager.calls('Uninhibit')), 30000, 'the logout to be let go');
      await session.command('DELETE', '/window').catch(() => {});
      await waitUntil(() => programsOn(app.appdata) === 0, 30000, 'the program to end');
      await waitUntil(() => exitStatus() !== null, 10000, 'the exit status');
      assert.equal(exitStatus(), '0');
    });
  }
});

describe('a signal', { timeout: 600000 }, () => {
  test('with a save refused for good: two SIGTERMs end the program at once, and stderr names what was not stored', async (t) => {
    const { app, pid, db, exitStatus, stderr } = await startWatched(t);
    const { session } = app;
    await seeded(session, 'en_us');
    makeNewer(db);
    await refusedStep(session);
    const sent = Date.now();
    process.kill(pid, 'SIGTERM');
    await sleep(100);
    try {
      process.kill(pid, 'SIGTERM');
    } catch {
      // ended already
    }
    await waitUntil(() => programsOn(app.appdata) === 0, 40000, 'the program to end');
    const took = Date.now() - sent;
    console.log(`# refused save: the program ended ${took} ms after SIGTERM`);
    await waitUntil(() => exitStatus() !== null, 10000, 'the exit status');
    assert.equal(exitStatus(), '0');
    assert.ok(took < 30000, `ended after ${took} ms`);
    assert.match(stderr(), new RegExp(`closes on a signal without what the disk refused to store:\\n  the latest changes to the catalog: ${NEWER.en_us}\\n`));
    assert.equal(lastView(db, 'a-frieren'), '20');
  });

  test('while the catalog stays locked by another program: the program ends within 30 s and says what was not stored', async (t) => {
    const { app, pid, db, exitStatus, stderr } = await startWatched(t);
    const { session } = app;
    await seeded(session, 'en_us');
    const holder = spawn('sqlite3', [db], { stdio: ['pipe', 'pipe', 'inherit'] });
    t.after(() => holder.kill('SIGKILL'));
    const held = new Promise((resolve, reject) => {
      holder.stdout.on('data', (chunk) => String(chunk).includes('held') && resolve());
      holder.on('exit', () => reject(new Error('sqlite3 ended before it held the lock')));
    });
    holder.stdin.write(".timeout 120000\nBEGIN IMMEDIATE;\nSELECT 'held';\n");
    await held;
    await openFrieren(session);
    await session.execute("document.querySelector('[data-counter-inc]').click();");
    // The save has met the lock once the error report shows.
    await session.waitFor("return !!document.querySelector('.backendError-dialog');", { timeoutMs: 60000 });
    const sent = Date.now();
    process.kill(pid, 'SIGTERM');
    await waitUntil(() => programsOn(app.appdata) === 0, 60000, 'the program to end');
    const took = Date.now() - sent;
    console.log(`# locked catalog: the program ended ${took} ms after SIGTERM`);
    await waitUntil(() => exitStatus() !== null, 10000, 'the exit status');
    assert.equal(exitStatus(), '1');
    assert.ok(took >= 29000 && took < 40000, `ended after ${took} ms`);
    assert.match(stderr(), /ends on a signal before the window has stored its changes; not stored:\n  the changes the window had not yet stored\n/);
    holder.stdin.end('COMMIT;\n.quit\n');
    await waitUntil(() => holder.exitCode !== null, 10000, 'sqlite3 to end');
    assert.equal(lastView(db, 'a-frieren'), '20');
  });
});
