// The page coalesces saves for a moment; closing the window right after a
// change must still store it. Counter clicks are followed at once by the
// window's close, then the catalog is read from the database file.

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
    // Three clicks in one burst, and the window closes before the save's quiet time ends.
    await session.execute(
      `const inc = document.querySelector('[data-counter-inc]');
       inc.click(); inc.click(); inc.click();
       return document.querySelector('[data-counter-input]').value;`,
    );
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
