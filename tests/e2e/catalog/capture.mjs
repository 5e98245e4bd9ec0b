// Saves what the X display shows of the window, as the user would see it. The
// WebDriver screenshot stalls while the page runs on the shared-memory renderer.
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import path from 'node:path';

import { artifactsDir } from '../lib/harness.mjs';

export async function captureWindow(app, name) {
  const rect = await app.session.windowRect();
  mkdirSync(artifactsDir, { recursive: true });
  const file = path.join(artifactsDir, `${name}.png`);
  // Two frames first, so that the last change is painted.
  await app.session.executeAsync(
    'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 600)));',
  );
  execFileSync('import', ['-display', app.display, '-window', 'root', '-crop', `${rect.width}x${rect.height}+${rect.x}+${rect.y}`, file], {
    timeout: 15000,
  });
  return file;
}
