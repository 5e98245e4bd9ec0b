// The settings page and the wallpaper gallery in the real window: every setting
// changed through its control survives a restart (the file and the page agree),
// "Open config folder" opens the preferences folder with the desktop's folder
// handler and no error report, an uploaded and cropped picture becomes the
// wallpaper and leads the gallery, and deleting the wallpaper in use returns the
// page to the gradient.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, truncateSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, afterEach, before, describe, test } from 'node:test';

import { captureWindow } from './catalog/capture.mjs';
import { cleanPage } from './lib/clean_page.mjs';
import { startApp } from './lib/harness.mjs';
import { pointerActions, toCentreOf } from './lib/window.mjs';
import { captureSizes, chooseLanguage, click, openSection, SIZES, started, waitUntil, WINDOW_ENV } from './reminders/page.mjs';

// A home whose desktop opens folders with a recorder script instead of a file manager.
function homeWithFolderRecorder() {
  const home = mkdtempSync(path.join(tmpdir(), 'brivanta-home-settings-'));
  const log = path.join(home, 'opened-folders.log');
  const script = path.join(home, 'record-folder');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${log}'\n`);
  chmodSync(script, 0o755);
  mkdirSync(path.join(home, '.local/share/applications'), { recursive: true });
  mkdirSync(path.join(home, '.config'), { recursive: true });
  writeFileSync(
    path.join(home, '.local/share/applications/folder-recorder.desktop'),
    `[Desktop Entry]\nType=Application\nName=Folder recorder\nExec=${script} %u\nMimeType=inode/directory;\nNoDisplay=true\n`,
  );
  writeFileSync(path.join(home, '.config/mimeapps.list'), '[Default Applications]\ninode/directory=folder-recorder.desktop\n');
  return { home, log };
}

const prefsFile = (appdata) => path.join(appdata, 'brivanta', 'preferences.json');
const readPrefs = (appdata) => JSON.parse(readFileSync(prefsFile(appdata), 'utf8'));
const galleryFiles = (appdata) => readdirSync(path.join(appdata, 'brivanta', 'wallpaper_gallery')).sort();

// What the settings page shows, read from its controls.
const pageSettings = (session) =>
  session.execute(`
    const q = (s) => document.querySelector(s);
    return {
      language: document.documentElement.lang,
      glass: q('[data-settings-glass-effects-enabled]').checked,
      systemNotifications: q('[data-settings-system-notifications-enabled]').checked,
      frequency: q('[data-settings-frequency-option].is-selected')?.getAttribute('data-settings-frequency-option'),
      style: q('[data-settings-background-style].is-active')?.getAttribute('data-settings-background-style'),
      wallpaper: document.documentElement.classList.contains('has-custom-wallpaper'),
      noGlass: document.documentElement.classList.contains('no-glass-effects'),
    };`);

async function dragOnStage(session, selector, from, to) {
  const stage = await session.findElement(selector);
  await pointerActions(session, [
    { ...toCentreOf(stage, from.x, from.y), duration: 0 },
    { type: 'pointerDown', button: 0 },
    { ...toCentreOf(stage, from.x + 10, from.y + 10), duration: 50 },
    { ...toCentreOf(stage, to.x, to.y), duration: 120 },
    { type: 'pointerUp', button: 0 },
  ]);
}

describe('settings and wallpapers in the window', { timeout: 20 * 60_000 }, () => {
  const { home, log } = homeWithFolderRecorder();
  const appdata = mkdtempSync(path.join(tmpdir(), 'brivanta-appdata-settings-'));
  const picture = path.join(home, 'mountains.png');
  let app;

  before(async () => {
    execFileSync('convert', ['-size', '1600x1000', '-depth', '8', 'gradient:#2050ff-#ff6090', picture]);
    app = await startApp({ appdata, home, env: WINDOW_ENV, screen: '1920x1080' });
    await started(app.session);
  });

  after(async () => {
    await app?.stop({ keepFolders: true });
    rmSync(home, { recursive: true, force: true });
    rmSync(appdata, { recursive: true, force: true });
  });
  // A failed test leaves no dialog over the next test's page.
  afterEach(async () => {
    await cleanPage(app.session);
  });

  test('every setting changed on the page survives a restart', async () => {
    const { session } = app;
    await openSection(session, 'ajustes');
    await captureSizes(app, 'settings', 'en_us');
    await chooseLanguage(session, 'es_mx');
    await click(session, '[data-settings-glass-effects-enabled] + .settings-toggle__switch');
    await click(session, '[data-settings-system-notifications-enabled] + .settings-toggle__switch');
    await click(session, '[data-settings-frequency-trigger]');
    await session.waitFor('return document.querySelector("[data-settings-frequency-dropdown]").classList.contains("is-open")');
    await session.execute('document.querySelector(\'[data-settings-frequency-option="3"]\').click()');
    await session.waitFor('return !document.querySelector("[data-settings-frequency-dropdown]").classList.contains("is-open")');
    await click(session, '[data-settings-background-style="image"]');
    await waitUntil(() => existsSync(prefsFile(appdata)) && readPrefs(appdata).backgroundStyle === 'image');
    const expected = { language: 'es', glass: false, systemNotifications: false, frequency: '3', style: 'image', wallpaper: false, noGlass: true };
    assert.deepEqual(await pageSettings(session), expected);
    assert.match(
      await session.execute('return document.querySelector(".settings-wallpaperPreview__fallback").textContent.trim()'),
      /^No hay imagen seleccionada$/,
    );
    await captureSizes(app, 'settings', 'es_mx');
    await waitUntil(() => readPrefs(appdata).notificationFrequencyPerDay === 3);
    assert.deepEqual(readPrefs(appdata), {
      ...readPrefs(appdata),
      language: 'es_mx',
      glassEffectsEnabled: false,
      systemNotificationsEnabled: false,
      notificationFrequencyPerDay: 3,
      backgroundStyle: 'image',
      backgroundImagePath: '',
    });

    await app.stop({ keepFolders: true });
    app = await startApp({ appdata, home, env: WINDOW_ENV, screen: '1920x1080' });
    await started(app.session);
    await openSection(app.session, 'ajustes');
    assert.deepEqual(await pageSettings(app.session), expected);
  });

  test('the dropdowns follow the keyboard', async () => {
    const { session } = app;
    await openSection(session, 'ajustes');
    const focused = () => session.execute('return document.activeElement?.getAttribute("data-settings-frequency-option") ?? document.activeElement?.id ?? ""');
    await session.execute('document.querySelector("[data-settings-frequency-trigger]").focus()');
    await session.sendKeys(await session.findElement('[data-settings-frequency-trigger]'), '\uE015'); // ArrowDown
    await session.waitFor('return document.querySelector("[data-settings-frequency-dropdown]").classList.contains("is-open")');
    assert.equal(await focused(), '3');
    await session.sendKeys(await session.findElement('[data-settings-frequency-option="3"]'), '\uE015');
    assert.equal(await focused(), '4');
    await session.sendKeys(await session.findElement('[data-settings-frequency-option="4"]'), '\uE015');
    assert.equal(await focused(), '1');
    await session.sendKeys(await session.findElement('[data-settings-frequency-option="1"]'), '\uE00C'); // Escape
    await session.waitFor('return !document.querySelector("[data-settings-frequency-dropdown]").classList.contains("is-open")');
    assert.equal(await session.execute('return document.activeElement?.hasAttribute("data-settings-frequency-trigger")'), true);
  });

  test('an uploaded, cropped picture becomes the wallpaper and leads the gallery; deleting it returns to the gradient', async () => {
    const { session } = app;
    await openSection(session, 'ajustes');
    await chooseLanguage(session, 'en_us');
    await session.sendKeys(await session.findElement('[data-settings-background-input]'), picture);
    await session.waitFor('return !!document.querySelector("[data-settings-cropper-stage]") && document.querySelector("[data-settings-cropper-image]").naturalWidth > 0');
    await dragOnStage(session, '[data-settings-cropper-stage]', { x: -220, y: -120 }, { x: 120, y: 60 });
    await session.waitFor('return !document.querySelector("[data-settings-cropper-accept]").disabled');
    await captureSizes(app, 'settings-cropper', 'en_us');
    await click(session, '[data-settings-cropper-accept]');
    await session.waitFor('return !document.querySelector("[data-settings-cropper-stage]") && document.documentElement.classList.contains("has-custom-wallpaper")');
    const [stored] = galleryFiles(appdata);
    assert.match(stored, /\.jpe?g$/);
    const storedPath = path.join(appdata, 'brivanta', 'wallpaper_gallery', stored);
    await waitUntil(() => readPrefs(appdata).backgroundImagePath === storedPath);
    assert.equal(readPrefs(appdata).backgroundStyle, 'image');
    // The stored file is the cut of the 16:9 rectangle, fitted into 854 x 480.
    assert.match(execFileSync('identify', ['-format', '%wx%h', storedPath], { encoding: 'utf8' }), /^854x4(79|80)$/);

    // A second, older wallpaper so that the gallery holds two.
    const other = await session.invoke('wallpaper_store_cropped_image_data_url', {
      imageDataUrl: `data:image/png;base64,${readFileSync(picture).toString('base64')}`,
      crop: { x: 0, y: 0, width: 320, height: 180 },
    });
    assert.equal(other.ok, true);
    await click(session, '[data-settings-background-gallery]');
    await session.waitFor('return document.querySelectorAll("[data-settings-gallery-item]").length === 2');
    // Newest first, and the wallpaper in use is the selected one.
    const items = await session.execute(
      'return [...document.querySelectorAll("[data-settings-gallery-item]")].map((el) => [el.dataset.settingsGalleryItem, el.classList.contains("is-selected")])',
    );
    const inUseId = path.parse(stored).name;
    assert.deepEqual(items.map(([, selected]) => selected), items.map(([id]) => id === inUseId));
    for (const language of ['en_us', 'es_mx']) {
      if (language === 'es_mx') {
        await click(session, '[data-settings-gallery-cancel]');
        await chooseLanguage(session, 'es_mx');
        await click(session, '[data-settings-background-gallery]');
        await session.waitFor('return document.querySelectorAll("[data-settings-gallery-item]").length === 2');
      }
      await captureSizes(app, 'settings-gallery', language);
    }

    // Right-click the wallpaper in use, Delete, confirm.
    await session.execute(
      `const el = document.querySelector(arguments[0]); const r = el.getBoundingClientRect();
       el.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: r.right - 4, clientY: r.bottom - 4, button: 2 }));`,
      `[data-settings-gallery-item="${inUseId}"]`,
    );
    await click(session, '[data-settings-gallery-menu-delete]');
    await session.waitFor('return !!document.querySelector("[data-settings-gallery-delete-accept]")');
    await captureSizes(app, 'settings-gallery-delete', 'es_mx');
    await click(session, '[data-settings-gallery-delete-accept]');
    await session.waitFor(`return !document.querySelector('[data-settings-gallery-item="${inUseId}"]') && !document.documentElement.classList.contains("has-custom-wallpaper")`);
    assert.equal(existsSync(storedPath), false);
    await waitUntil(() => readPrefs(appdata).backgroundStyle === 'gradient');
    assert.equal(readPrefs(appdata).backgroundImagePath, '');
    // Escape closes the gallery.
    await session.sendKeys(await session.findElement('[data-settings-gallery-cancel]'), '\uE00C');
    await session.waitFor('return !document.querySelector("[data-settings-gallery-backdrop]")');
    await chooseLanguage(session, 'en_us');
  });

  test('with fourteen wallpapers the gallery scrolls and no two tiles overlap, at both sizes and in both languages', async () => {
    const { session } = app;
    const folder = path.join(appdata, 'brivanta', 'wallpaper_gallery');
    mkdirSync(folder, { recursive: true });
    const colours = ['#203060', '#602030', '#306020', '#606020', '#206060', '#602060', '#404040'];
    for (let i = 0; galleryFiles(appdata).length < 14; i++) {
      execFileSync('convert', ['-size', '320x180', `xc:${colours[i % colours.length]}`, path.join(folder, `extra-${String(i).padStart(2, '0')}.jpg`)]);
    }
    await openSection(session, 'ajustes');
    await click(session, '[data-settings-background-style="image"]');
    // Custom without a picture yet: Remove has nothing to take away.
    await session.waitFor('return document.querySelector("[data-settings-background-style=\\"image\\"]").classList.contains("is-active")');
    assert.equal(await session.execute('return document.querySelector("[data-settings-background-clear]").disabled'), true);
    // Pairs of tiles whose boxes intersect, and whether the grid scrolls to its last tile.
    const tiles = () =>
      session.execute(`
        const boxes = [...document.querySelectorAll('[data-settings-gallery-item]')].map((el) => el.getBoundingClientRect());
        const overlaps = [];
        boxes.forEach((a, i) => boxes.slice(i + 1).forEach((b, j) => {
          const x = Math.min(a.right, b.right) - Math.max(a.left, b.left);
          const y = Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top);
          if (x > 0.5 && y > 0.5) overlaps.push([i, i + j + 1, Math.round(y)]);
        }));
        const grid = document.querySelector('[data-settings-gallery-grid]');
        grid.scrollTop = grid.scrollHeight;
        const last = boxes.length && document.querySelectorAll('[data-settings-gallery-item]')[boxes.length - 1].getBoundingClientRect();
        const reached = last.bottom <= grid.getBoundingClientRect().bottom + 1;
        grid.scrollTop = 0;
        return { count: boxes.length, overlaps, scrolls: grid.scrollHeight > grid.clientHeight, reached };`);
    try {
      for (const language of ['en_us', 'es_mx']) {
        await chooseLanguage(session, language);
        assert.equal(
          await session.execute('return document.querySelector("[data-settings-background-gallery]").textContent.trim()'),
          language === 'es_mx' ? 'Galería' : 'Gallery',
        );
        await click(session, '[data-settings-background-gallery]');
        await session.waitFor('return document.querySelectorAll("[data-settings-gallery-item]").length === 14');
        // Each tile reads out as its own file.
        const names = await session.execute('return [...document.querySelectorAll("[data-settings-gallery-item]")].map((el) => el.getAttribute("aria-label"))');
        assert.deepEqual([...names].sort(), galleryFiles(appdata));
        for (const [width, height] of SIZES) {
          await session.setWindowRect({ x: 0, y: 0, width, height });
          await session.waitFor('return innerWidth >= arguments[0] - 40 && innerHeight >= arguments[1] - 80', { args: [width, height] });
          assert.deepEqual(await tiles(), { count: 14, overlaps: [], scrolls: true, reached: true }, `${language} at ${width}x${height}`);
        }
        await captureSizes(app, 'settings-gallery-14', language);
        await click(session, '[data-settings-gallery-cancel]');
        await session.waitFor('return !document.querySelector("[data-settings-gallery-backdrop]")');
      }
    } finally {
      // A failed check leaves no gallery over the next test's page.
      await session.execute('document.querySelector("[data-settings-gallery-cancel]")?.click()');
      await session.setWindowRect({ x: 0, y: 0, width: SIZES[0][0], height: SIZES[0][1] });
      await chooseLanguage(session, 'en_us');
    }
  });

  test('a file that is no picture, a JPEG cut short, or one above 32 MB, is refused beside Upload, in view, and opens no cropper', async () => {
    const { session } = app;
    const notPicture = path.join(home, 'notes.png');
    writeFileSync(notPicture, 'These are notes, not a picture.\n');
    const huge = path.join(home, 'huge.png');
    writeFileSync(huge, '');
    truncateSync(huge, 32 * 1024 * 1024 + 1);
    // A JPEG whose download stopped halfway: its header reads, the page's decoder shows it.
    const cut = path.join(home, 'cut.jpg');
    execFileSync('convert', ['-size', '1280x720', 'gradient:#f5c518-#1e90ff', cut]);
    const whole = readFileSync(cut);
    writeFileSync(cut, whole.subarray(0, Math.floor(whole.length / 2)));
    await openSection(session, 'ajustes');
    await click(session, '[data-settings-background-style="image"]');
    await session.setWindowRect({ x: 0, y: 0, width: 1100, height: 700 });
    await session.waitFor('return innerWidth >= 1060');
    const cases = [
      ['en_us', notPicture, /^This file is not a picture\./],
      ['es_mx', huge, /^Esta imagen pesa más de 32 MB\./],
      ['es_mx', notPicture, /^Este archivo no es una imagen\./],
      ['en_us', huge, /32 MB/],
      ['en_us', cut, /^This picture is cut short: the file is incomplete\./],
      ['es_mx', huge, /^Esta imagen pesa más de 32 MB\./],
      ['es_mx', cut, /^Esta imagen está cortada: el archivo está incompleto\./],
    ];
    for (const [language, file, message] of cases) {
      await chooseLanguage(session, language);
      // The settings scrolled to their top: the wallpaper card's buttons near the window's bottom edge.
      await session.execute('document.querySelector(".settings-shell__scroll").scrollTop = 0');
      await session.sendKeys(await session.findElement('[data-settings-background-input]'), file);
      // Each case's message differs from the one before it, which stays until the new file is read.
      await session.waitFor(
        'const error = document.querySelector("[data-settings-wallpaper-error]"); return !!error && new RegExp(arguments[0]).test(error.textContent.trim());',
        { args: [message.source] },
      );
      const seen = await session.execute(`
        const error = document.querySelector('[data-settings-wallpaper-error]').getBoundingClientRect();
        const upload = document.querySelector('[data-settings-background-upload]').getBoundingClientRect();
        const shell = document.querySelector('.settings-shell__scroll').getBoundingClientRect();
        const inside = (r) => r.top >= Math.max(0, shell.top) - 1 && r.bottom <= Math.min(innerHeight, shell.bottom) + 1;
        return {
          text: document.querySelector('[data-settings-wallpaper-error]').textContent.trim(),
          errorInView: inside(error),
          uploadInView: inside(upload),
          cropper: !!document.querySelector('[data-settings-cropper-backdrop]'),
        };`);
      assert.match(seen.text, message, `${language} ${path.basename(file)}`);
      assert.deepEqual({ ...seen, text: '' }, { text: '', errorInView: true, uploadInView: true, cropper: false }, `${language} ${path.basename(file)}`);
      const shot = { [notPicture]: 'settings-wallpaper-not-picture', [huge]: 'settings-wallpaper-too-large', [cut]: 'settings-wallpaper-cut-jpeg' };
      await captureSizes(app, shot[file], language);
    }
    // The refusal shown stays the same refusal and follows each change of language.
    for (const [language, message] of [['en_us', /^This picture is cut short: the file is incomplete\./], ['es_mx', /^Esta imagen está cortada: el archivo está incompleto\./]]) {
      await chooseLanguage(session, language);
      await session.execute('document.querySelector("[data-settings-wallpaper-error]").scrollIntoView({ block: "nearest" })');
      const text = await session.execute('return document.querySelector("[data-settings-wallpaper-error]")?.textContent.trim() ?? ""');
      assert.match(text, message, `after switching to ${language}`);
      await captureSizes(app, 'settings-wallpaper-refusal-switched', language);
    }
    await chooseLanguage(session, 'en_us');
    await session.setWindowRect({ x: 0, y: 0, width: SIZES[0][0], height: SIZES[0][1] });
  });

  test('"Open config folder" opens the preferences folder and no error report', async () => {
    const { session } = app;
    await click(session, '[data-settings-open-config]');
    await waitUntil(() => existsSync(log) && readFileSync(log, 'utf8').trim() !== '');
    assert.equal(readFileSync(log, 'utf8').trim().replace(/^file:\/\//, ''), path.join(appdata, 'brivanta'));
    assert.equal(await session.execute('return !!document.querySelector(".backendError-dialog")'), false);
  });

  test('"Open config folder" on a desktop with no folder handler says so and names the folder, in view, in both languages and no error report', async () => {
    // A home of its own: nothing there (nor on this machine) opens folders.
    const bareHome = mkdtempSync(path.join(tmpdir(), 'brivanta-home-nofolder-'));
    const bareData = mkdtempSync(path.join(tmpdir(), 'brivanta-appdata-nofolder-'));
    const bare = await startApp({ appdata: bareData, home: bareHome, env: WINDOW_ENV, screen: '1920x1080' });
    const said = {
      en_us: `The folder could not be opened. Open it by hand: ${path.join(bareData, 'brivanta')}`,
      es_mx: `No se pudo abrir la carpeta. Ábrela a mano: ${path.join(bareData, 'brivanta')}`,
    };
    try {
      const { session } = bare;
      await started(session);
      await openSection(session, 'ajustes');
      for (const language of ['en_us', 'es_mx']) {
        await chooseLanguage(session, language);
        for (const [width, height] of SIZES) {
          await session.setWindowRect({ x: 0, y: 0, width, height });
          await session.waitFor('return innerWidth >= arguments[0] - 40', { args: [width] });
          // Each click starts from the settings' top; the button is scrolled to as a user would.
          await session.execute('document.querySelector(".settings-shell__scroll").scrollTop = 0');
          await session.execute('document.querySelector("[data-settings-open-config]").scrollIntoView({ block: "end" })');
          await click(session, '[data-settings-open-config]');
          // The sentence comes into view after the click, wholly inside the settings' view.
          const inView = `const sentence = document.querySelector('[data-settings-config-folder-path]');
            if (!sentence) return false;
            const r = sentence.getBoundingClientRect();
            const shell = document.querySelector('.settings-shell__scroll').getBoundingClientRect();
            return r.top >= Math.max(0, shell.top) - 1 && r.bottom <= Math.min(innerHeight, shell.bottom) + 1;`;
          await session.waitFor(inView).catch(() => assert.fail(`the sentence is out of view at ${language} ${width}x${height}`));
          const shown = await session.execute(`return {
              text: document.querySelector('[data-settings-config-folder-path]').textContent.trim().replace(/\\s+/g, ' '),
              report: !!document.querySelector('[data-backend-error-backdrop]'),
            };`);
          assert.deepEqual(shown, { text: said[language], report: false }, `${language} ${width}x${height}`);
          await captureWindow(bare, `settings-config-folder-unopened-${language}-${width}x${height}`);
        }
      }
    } finally {
      await bare.stop();
      rmSync(bareHome, { recursive: true, force: true });
    }
  });
});
