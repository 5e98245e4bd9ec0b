// The page holds back the changes made while a save is on its way for a
// moment; closing the window right after a change must still store it.
// Counter clicks are followed at once by the window's close, then the catalog
// is read from the database file.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { programsOn, startApp } from './lib/harness.mjs';
import { seedCatalog } from './catalog/seed.mjs';

function lastView(db, id) {
  const out = execFileSync('sqlite3', [db, `SELECT last_view FROM anime_item WHERE id = '${id}'`], { encoding: 'utf8' });
  return out.trim();
}

test('counter clicks made right before the window closes are saved', async (t) => {
  const appdata = mkdtempSync(path.join(tmpdir(), 'brivanta-close-e2e-'));
  t.after(() => rmSync(appdata, { recursive: true, force: true }));
  const app = await startApp({ appdata });
  const db = path.join(appdata, 'brivanta', 'catalog.sqlite3');
  try {
    const { session } = app;
    const seeded = await seedCatalog(session);
    assert.ok(seeded.ok, seeded.error);
    await session.execute('location.reload();');
    await session.waitFor(
      "return document.readyState === 'complete' && !document.getElementById('boot-screen') && !!document.querySelector('.card[data-item-id=\"a-frieren\"]');",
    );
    assert.equal(lastView(db, 'a-frieren'), '20');
    await session.execute('document.querySelector(\'.card[data-item-id="a-frieren"]\').click();');
    await session.waitFor("return !!document.querySelector('[data-counter-inc]');");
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
