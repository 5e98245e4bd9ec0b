// A card picture in the real window, for a 12 Mpx photo and an 8000 x 8000
// picture: choose-to-ready, from the file chosen until the cropper's stage shows
// the picture, and accept-to-stored, from the press on the cropper's Accept (the
// whole picture selected) until the saved card shows the stored picture. Beside
// the times, the longest stretch in which the page's thread could not run a
// timer (a 4 ms heartbeat), from the file chosen to the stored picture, tells
// whether the window stayed responsive (on a loaded machine it includes time the
// thread waited for a processor).
//
// Baseline, measured in the same run on the same files: the page's former road,
// all on the page's thread: the file read as a data URL, decoded, drawn whole
// onto a canvas, encoded as a PNG data URL there, and stored with
// catalog_store_image_data_url.
//
// Then the program's own import road for the 12 Mpx JPEG alone: the
// catalog_store_image_data_url command through the window, given the JPEG as the
// card editor gives its picture (the file's bytes as the one argument, which the
// back end takes as their data URL), from the call to its answer (the picture
// decoded, shrunk to a card picture, encoded, stored and recorded). Against the floor, the faster in the same run of the best outside
// tools, vipsthumbnail and ImageMagick's convert, each with its shrink-on-load
// making the same 720 px JPEG at quality 82 (bench_picture_import's options),
// each less its own process start (a no-op run of the same tool, taking turns
// with it), which the program, already running, never pays; and against the
// small program bench_picture_import (the store's shrinking step alone in a
// process of its own: no window, page channel or catalog). The tools and the small
// program are timed as whole processes on the same file, taking turns with
// the command.
//
//   node bench/picture_accept.mjs [runs]      (default BENCH_RUNS or 3 runs per case)

import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { cpus, tmpdir } from 'node:os';
import path from 'node:path';

import { binary, startApp } from '../tests/e2e/lib/harness.mjs';
import { finishGoals, goal } from './goals.mjs';

// Beside the program: <build>/src/platform/brivanta and <build>/bench/bench_picture_import.
const smallProgram = path.resolve(path.dirname(binary), '../../bench/bench_picture_import');

const RUNS = Number(process.argv[2] ?? process.env.BENCH_RUNS ?? 3);
const folder = mkdtempSync(path.join(tmpdir(), 'brivanta-picture-bench-'));

// The pictures, made with ImageMagick: a noisy photo-like JPEG and a large PNG.
const CASES = [
  { name: '12 Mpx JPEG (4000 x 3000)', file: path.join(folder, 'photo.jpg'), make: ['-size', '4000x3000', 'gradient:#3a6ea5-#f0c27b', '-attenuate', '0.4', '+noise', 'Gaussian', '-quality', '90'] },
  { name: '8000 x 8000 PNG', file: path.join(folder, 'huge.png'), make: ['-size', '8000x8000', 'gradient:#1e293b-#a855f7', '-attenuate', '0.2', '+noise', 'Uniform'] },
];

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};
const spread = (values) => `${Math.min(...values).toFixed(0)}-${Math.max(...values).toFixed(0)}`;

// A heartbeat on the page's thread: the longest gap between two 4 ms timers.
const HEARTBEAT_START = `
window.__beat = { last: performance.now(), max: 0 };
window.__beatTimer = setInterval(() => {
  const now = performance.now();
  window.__beat.max = Math.max(window.__beat.max, now - window.__beat.last);
  window.__beat.last = now;
}, 4);`;
const HEARTBEAT_STOP = `clearInterval(window.__beatTimer); return window.__beat.max;`;

async function pointer(session, actions) {
  await session.command('DELETE', '/actions');
  await session.command('POST', '/actions', { actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions }] });
}

async function acceptToStored(app, file) {
  const { session } = app;
  const waitFor = (script, timeoutMs = 120000) => session.waitFor(script, { timeoutMs });
  // A new series through the context menu and the editor, with the picture chosen.
  await session.execute(
    `const r = document.querySelector('.cards-shell').getBoundingClientRect();
     const x = r.left + r.width / 2, y = r.bottom - 40;
     document.elementFromPoint(x, y).dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: x, clientY: y, button: 2 }));`,
  );
  await waitFor(`return !!document.querySelector('[data-ctx-open-submenu]')`).catch(async (error) => {
    error.message += `\npage: ${await session.execute(`return document.querySelector('#app').innerHTML.slice(0, 600) + ' | ctx layer: ' + document.querySelector('[data-context-menu-layer]')?.innerHTML.slice(0, 200)`)}`;
    throw error;
  });
  await session.click(await session.findElement('[data-ctx-open-submenu]'));
  await waitFor(`return !!document.querySelector('[data-title-editor="modal"].is-editing')`);
  await session.sendKeys(await session.findElement('[data-title-editor="modal"]'), 'Bench');
  await session.execute(`${HEARTBEAT_START}; window.__chosen = performance.now();`);
  await session.sendKeys(await session.findElement('[data-image-input]'), file);
  await waitFor(`const img = document.querySelector('[data-modal-image-cropper-image]'); return !!img && img.complete && img.naturalWidth > 0`);
  const readyMs = await session.execute(`return performance.now() - window.__chosen`);
  // Select the whole picture: a drag from beyond its top-left corner to beyond its bottom-right one.
  const [x1, y1] = await session.execute(
    `const r = document.querySelector('[data-modal-image-cropper-image]').getBoundingClientRect(); return [Math.min(innerWidth - 2, r.right + 60), Math.min(innerHeight - 2, r.bottom + 60)];`,
  );
  const [cx, cy] = await session.execute(
    `const img = document.querySelector('[data-modal-image-cropper-image]'); const r = img.getBoundingClientRect();
     const s = Math.min(r.width / img.naturalWidth, r.height / img.naturalHeight);
     return [Math.ceil(r.left + (r.width - img.naturalWidth * s) / 2) + 1, Math.ceil(r.top + (r.height - img.naturalHeight * s) / 2) + 1];`,
  );
  await pointer(session, [
    { type: 'pointerMove', x: cx, y: cy, duration: 0 },
    { type: 'pointerDown', button: 0 },
    { type: 'pointerMove', x: Math.round(x1), y: Math.round(y1), duration: 100 },
    { type: 'pointerUp', button: 0 },
  ]);
  await waitFor(`return !document.querySelector('[data-modal-image-cropper-accept]').disabled`);
  const before = await session.execute(`return [...document.querySelectorAll('.cards .card')].map((c) => c.dataset.itemId)`);
  await session.execute(`window.__t0 = performance.now(); document.querySelector('[data-modal-image-cropper-accept]').click();`);
  await waitFor(`return !document.querySelector('[data-modal-image-cropper-stage]') && document.querySelector('.modal__image').src.startsWith('asset:')`);
  await session.execute(`document.querySelector('[data-modal-save]').click()`);
  await waitFor(
    `const known = new Set(arguments[0]); const card = [...document.querySelectorAll('.cards .card')].find((c) => !known.has(c.dataset.itemId));
     return !!card && !card.classList.contains('is-image-loading') && card.querySelector('.card__image').src.startsWith('asset:');`.replace(
      'arguments[0]',
      JSON.stringify(before),
    ),
  );
  const ms = await session.execute(`return performance.now() - window.__t0`);
  const blockedMs = await session.execute(HEARTBEAT_STOP);
  return { readyMs, ms, blockedMs };
}

// The former road, run in the page on the same file through a file input of its own.
async function baseline(app, file) {
  const { session } = app;
  await session.execute(
    `let input = document.getElementById('bench-file');
     if (!input) { input = document.createElement('input'); input.type = 'file'; input.id = 'bench-file'; document.body.append(input); }
     input.value = '';`,
  );
  await session.sendKeys(await session.findElement('#bench-file'), file);
  return session.executeAsync(
    `const done = arguments[arguments.length - 1];
     ${HEARTBEAT_START}
     const t0 = performance.now();
     (async () => {
       const file = document.getElementById('bench-file').files[0];
       const dataUrl = await new Promise((resolve, reject) => { const r = new FileReader(); r.onload = () => resolve(r.result); r.onerror = reject; r.readAsDataURL(file); });
       const image = await new Promise((resolve, reject) => { const i = new Image(); i.onload = () => resolve(i); i.onerror = reject; i.src = dataUrl; });
       const canvas = document.createElement('canvas');
       canvas.width = image.naturalWidth;
       canvas.height = image.naturalHeight;
       canvas.getContext('2d').drawImage(image, 0, 0);
       const png = canvas.toDataURL('image/png');
       await window.__brivanta__.invoke('catalog_store_image_data_url', { imageDataUrl: png });
       const ms = performance.now() - t0;
       clearInterval(window.__beatTimer);
       done({ ms, blockedMs: window.__beat.max });
     })().catch((error) => { clearInterval(window.__beatTimer); done({ error: error instanceof Event ? 'the picture did not load as an image' : String(error) }); });`,
  );
}

// The wall time of one whole process, in milliseconds.
function processMs(file, args) {
  const start = process.hrtime.bigint();
  execFileSync(file, args, { stdio: 'ignore' });
  return Number(process.hrtime.bigint() - start) / 1e6;
}

// The import road of the program against the floor and the small program, on one JPEG.
async function importRoad(app, file, runs) {
  const { session } = app;
  await session.execute(
    `let input = document.getElementById('bench-file');
     if (!input) { input = document.createElement('input'); input.type = 'file'; input.id = 'bench-file'; document.body.append(input); }
     input.value = '';`,
  );
  await session.sendKeys(await session.findElement('#bench-file'), file);
  // The arguments as the card editor hands them over: the picture as the one argument.
  const read = await session.execute(
    `const file = document.getElementById('bench-file').files[0];
     window.__benchArgs = { imageDataUrl: file };
     return file.size;`,
  );
  if (!read) throw new Error('the page could not read the picture');
  const out = path.join(folder, 'road-out.jpg');
  const road = { command: [], vips: [], magick: [], vipsStart: [], magickStart: [], small: [] };
  for (let run = 0; run < runs; run++) {
    const answer = await session.executeAsync(
      `const done = arguments[arguments.length - 1];
       const start = performance.now();
       window.__brivanta__.invoke('catalog_store_image_data_url', window.__benchArgs).then(
         (stored) => done({ ms: performance.now() - start, stored: String(stored?.imageSrc ?? '') }),
         (error) => done({ error: String(error) }));`,
    );
    if (answer.error) throw new Error(`catalog_store_image_data_url failed: ${answer.error}`);
    road.command.push(answer.ms);
    road.vipsStart.push(processMs('vipsthumbnail', ['--vips-version']));
    road.vips.push(processMs('vipsthumbnail', [file, '--size', '720x', '-o', `${out}[Q=82,optimize_coding,strip]`]));
    road.magickStart.push(processMs('/usr/bin/convert', ['xc:', 'null:']));
    road.magick.push(
      processMs('/usr/bin/convert', ['-define', 'jpeg:size=720x540', file, '-thumbnail', '720x', '-quality', '82', out]),
    );
    road.small.push(processMs(smallProgram, [file, out]));
  }
  await session.execute(`delete window.__benchArgs;`);
  return road;
}

// Goals. The window's road takes the picture off the page's thread: faster
// than the former road. The command does the tools' work (a decode at a
// reduced scale, resampling, one encode) plus the picture's trip through the
// desktop host, its data URL and Base64 in the back end, the file and its row:
// within half again of the floor.
const acceptGoal = 1.0;
const roadGoal = 1.5;

async function main() {
  for (const item of CASES) if (!existsSync(item.file)) execFileSync('convert', [...item.make, item.file], { stdio: 'inherit' });
  const app = await startApp({ env: { WEBKIT_DISABLE_DMABUF_RENDERER: '1' } });
  try {
    await app.session.setTimeouts({ script: 300000 });
    await app.session.waitFor(`return !!document.querySelector('.cards') && document.getElementById('boot-screen') === null`);
    await app.session.execute(`document.querySelector('[data-backend-error-close]')?.click()`);
    for (const item of CASES) {
      const ours = [];
      const former = [];
      const failures = [];
      for (let run = 0; run < RUNS; run++) {
        ours.push(await acceptToStored(app, item.file));
        const result = await baseline(app, item.file);
        if (result.error) failures.push(result.error);
        else former.push(result);
      }
      const ready = ours.map((r) => r.readyMs);
      const ms = ours.map((r) => r.ms);
      const blocked = ours.map((r) => r.blockedMs);
      console.log(`${item.name}, ${RUNS} runs, medians with min-max:`);
      console.log(`  choose to ready:    ${median(ready).toFixed(0)} ms (${spread(ready)})`);
      if (former.length === 0) {
        // The former road cannot take every picture: a data URL of a very large
        // picture does not load as an image at all.
        console.log(`  accept to stored:   ${median(ms).toFixed(0)} ms (${spread(ms)}); baseline failed in every run (${failures[0]})`);
        console.log(`  longest page stall: ${median(blocked).toFixed(0)} ms (${spread(blocked)})`);
        continue;
      }
      const baseMs = former.map((r) => r.ms);
      const baseBlocked = former.map((r) => r.blockedMs);
      console.log(`  accept to stored:   ${median(ms).toFixed(0)} ms (${spread(ms)}); baseline ${median(baseMs).toFixed(0)} ms (${spread(baseMs)}); ratio ${(median(ms) / median(baseMs)).toFixed(2)}${goal(median(ms) / median(baseMs), acceptGoal)}`);
      console.log(
        `  longest page stall: ${median(blocked).toFixed(0)} ms (${spread(blocked)}); baseline ${median(baseBlocked).toFixed(0)} ms (${spread(baseBlocked)}); ratio ${(median(blocked) / median(baseBlocked)).toFixed(3)}`,
      );
    }
    console.log('baseline: the page reads the file as a data URL, draws it whole on a canvas, encodes a PNG data URL and calls catalog_store_image_data_url, all on its own thread');

    const road = await importRoad(app, CASES[0].file, Math.max(RUNS, 5));
    const load = readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
    const line = (values) => `${median(values).toFixed(0)} ms (${spread(values)})`;
    console.log(`${CASES[0].name} to a 720 px card picture, ${road.command.length} runs, medians with min-max; load average ${load} on ${cpus().length} CPUs:`);
    console.log(`  the program's own road, catalog_store_image_data_url through the window (the JPEG's bytes as the one argument, call to answer): ${line(road.command)}`);
    // Each tool's own work: every run less the median of its no-op.
    const own = (times, starts) => times.map((t) => Math.max(0, t - median(starts)));
    const tools = [
      ['vipsthumbnail --size 720x, Q=82, optimize_coding, strip (no-op: vipsthumbnail --vips-version)', road.vips, road.vipsStart],
      ['ImageMagick convert -define jpeg:size=720x540 -thumbnail 720x -quality 82 (no-op: convert xc: null:)', road.magick, road.magickStart],
    ].sort((a, b) => median(own(a[1], a[2])) - median(own(b[1], b[2])));
    tools.forEach(([name, times, starts], i) => {
      const work = own(times, starts);
      const ratio = median(road.command) / median(work);
      const label = i === 0 ? 'floor, the faster outside tool' : 'the other outside tool';
      console.log(`    ${label}: ${name}, whole process: ${line(times)}, its no-op (process start) ${line(starts)}, own work ${line(work)}; ratio ${ratio.toFixed(2)}${i === 0 ? goal(ratio, roadGoal) : ''}`);
    });
    console.log(`    the small program bench_picture_import (the store's shrinking step alone, whole process, no window, page channel or catalog): ${line(road.small)}; ratio ${(median(road.command) / median(road.small)).toFixed(2)}`);
  } finally {
    await app.stop();
    rmSync(folder, { recursive: true, force: true });
  }
}

await main();
finishGoals();
