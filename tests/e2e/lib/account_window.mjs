// The window of a test that signs in: the file's keyring turn, the fake account
// service, a home whose default browser is the fake one (fake_browser.mjs), and the
// program pointed at both.
//   const w = await openAccountWindow({ name, ...openWindow's options });
//   w.app  w.p  w.service  w.home   ...   await w.close();

import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { startAccountService } from './account_service.mjs';
import { registerFakeBrowser } from './fake_browser.mjs';
import { takeKeyringTurn } from './keyring_turn.mjs';
import { openWindow } from './window.mjs';

export async function openAccountWindow({ name = 'account', env = {}, ...options } = {}) {
  const endKeyringTurn = await takeKeyringTurn();
  const opened = {};
  opened.close = async () => {
    // Signed out again, so the next file that signs in starts from an empty keyring.
    await opened.app?.session.invoke('auth_logout', {}).catch(() => {});
    await opened.app?.stop();
    await opened.service?.stop();
    if (opened.home) rmSync(opened.home, { recursive: true, force: true });
    await endKeyringTurn();
  };
  try {
    opened.service = await startAccountService();
    opened.home = mkdtempSync(path.join(tmpdir(), `brivanta-${name}-home-`));
    registerFakeBrowser(opened.home);
    Object.assign(
      opened,
      await openWindow({
        ...options,
        home: opened.home,
        env: { BRIVANTA_TEST_ACCOUNT_SERVICE_URL: opened.service.url, BRIVANTA_FAKE_BROWSER_LOG: path.join(opened.home, 'browser.log'), ...env },
      }),
    );
  } catch (error) {
    await opened.close();
    throw error;
  }
  return opened;
}
