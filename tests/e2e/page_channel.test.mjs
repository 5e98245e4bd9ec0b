// The page channel end to end: large arguments and answers (which cross as
// their difference from the last ones and are parsed a piece at a time; the
// loads of the first test, about 800 KB, cross in two parts), the order of calls across the
// message handler and posted requests, the shape of rejections, and the
// refusal of posted calls that lack the channel token, and the list of writes it hands the page.

import assert from 'node:assert/strict';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { buildSeedSnapshot } from './catalog/seed.mjs';
import { startApp } from './lib/harness.mjs';

// A catalog of two playlists whose one title tells which save it was.
function tinySnapshot(title) {
  return {
    nodesById: {
      home: { id: 'home', kind: 'playlist', title: 'home', imageSrc: '' },
      'pl-mark': { id: 'pl-mark', kind: 'playlist', title, imageSrc: '' },
    },
    childrenByPlaylistId: { home: ['pl-mark'], 'pl-mark': [] },
    parentById: { home: null, 'pl-mark': 'home' },
    currentPath: ['home'],
    detailsById: {},
    imageIndexByFingerprint: {},
  };
}

describe('page channel', { timeout: 20 * 60_000 }, () => {
  let app;
  let session;

  before(async () => {
    app = await startApp();
    session = app.session;
    await session.setTimeouts({ script: 120000 });
  });
  after(async () => {
    await app?.stop();
  });

  // The page learns from the back end's table which commands write; the window's
  // close waits for each of them that the page started.
  test('hands the page the disk queue\'s writes as the command table declares them', async () => {
    const writes = await session.execute('return [...window.__brivanta__.writeCommands];');
    assert.ok(writes.includes('catalog_persist_snapshot') && writes.includes('save_preferences'), writes.join());
    assert.ok(!writes.includes('catalog_load_snapshot') && !writes.some((name) => name.startsWith('auth_')), writes.join());
    assert.equal(writes.length, 15);
  });

  test('large catalogs are saved and answered exactly, edit after edit, in any script', async () => {
    const snapshot = buildSeedSnapshot(1500);
    const result = await session.executeAsync(`
      const [snapshot] = arguments;
      const done = arguments[arguments.length - 1];
      const invoke = window.__brivanta__.invoke;
      // The same save posted as a Blob comes back whole, in a request's body.
      const whole = () => invoke('catalog_persist_snapshot', new Blob([JSON.stringify({ snapshot })]));
      const ids = Object.keys(snapshot.detailsById);
      const first = ids[0];
      const middle = ids[ids.length >> 1];
      const last = ids[ids.length - 1];
      // Ids that an object built key by key could get wrong: one that names the
      // prototype, integer-like ones (ordered first by JSON.parse) and non-ASCII ones.
      const put = (map, key, value) => Object.defineProperty(map, key, { value, writable: true, enumerable: true, configurable: true });
      const addOddIds = () => {
        for (const id of ['__proto__', '10', '9', 'constructor', '\u00e9\u65e5\u{1F600}']) {
          put(snapshot.nodesById, id, { id, kind: 'anime', title: 'odd ' + id, imageSrc: '' });
          put(snapshot.detailsById, id, { ...snapshot.detailsById[first], name: 'odd ' + id });
          put(snapshot.parentById, id, 'pl-big');
          snapshot.childrenByPlaylistId['pl-big'].push(id);
        }
      };
      const edits = [
        () => {},
        addOddIds,
        () => { snapshot.detailsById[middle].currentCap = '7'; },
        () => { snapshot.nodesById[middle].title = 'Película \u65e5\u672c \u{1F600}'; snapshot.detailsById[middle].name = 'Película \u65e5\u672c \u{1F600}'; },
        () => { snapshot.nodesById[middle].title = 'Película \u65e5\u672c \u{1F601}'; snapshot.detailsById[middle].name = 'Película \u65e5\u672c \u{1F601}'; },
        () => { snapshot.detailsById[first].name = '\u00c9xito'; snapshot.detailsById[last].lastView = '99'; },
        () => { delete snapshot.nodesById[last]; delete snapshot.detailsById[last]; snapshot.childrenByPlaylistId['pl-big'].pop(); },
      ];
      (async () => {
        const same = [];
        const names = [];
        for (const [at, edit] of edits.entries()) {
          edit();
          const answer = await invoke('catalog_persist_snapshot', { snapshot });
          same.push(JSON.stringify(answer) === JSON.stringify(await whole()));
          names.push(answer.detailsById[middle].name);
          // A load between two saves (a large answer to a small call, which
          // neither side keeps): the next save's answer comes whole.
          if (at % 2 === 0) {
            const loaded = await invoke('catalog_load_snapshot', {});
            same.push(JSON.stringify(loaded) === JSON.stringify(await invoke('catalog_load_snapshot', new Blob(['{}']))));
          }
        }
        const loaded = await invoke('catalog_load_snapshot', {});
        const nodes = loaded.nodesById;
        done({
          odd: Object.getPrototypeOf(nodes) === Object.prototype && Object.hasOwn(nodes, '__proto__') && nodes['__proto__'].title,
          integerIdsFirst: Object.keys(nodes).slice(0, 2),
          same,
          names,
          title: loaded.nodesById[middle].title,
          name: loaded.detailsById[middle].name,
          firstName: loaded.detailsById[first].name,
          gone: last in loaded.nodesById,
          count: Object.keys(loaded.nodesById).length,
          expected: Object.keys(snapshot.nodesById).length,
        });
      })().catch((error) => done({ error: String(error) }));`, snapshot);
    assert.equal(result.error, undefined);
    assert.deepEqual(result.same, Array(11).fill(true));
    assert.deepEqual(result.names.slice(1), [result.names[0], result.names[0], 'Película 日本 😀', 'Película 日本 😁', 'Película 日本 😁', 'Película 日本 😁']);
    assert.equal(result.odd, 'odd __proto__');
    assert.deepEqual(result.integerIdsFirst, ['9', '10']);
    assert.equal(result.title, 'Película 日本 😁');
    assert.equal(result.name, 'Película 日本 😁');
    assert.equal(result.firstName, 'Éxito');
    assert.equal(result.gone, false);
    assert.equal(result.count, result.expected);
  });

  test('arguments are taken as they stand when the call is made', async () => {
    // The page sends its working copy itself, not a copy, and edits it again at once.
    const titles = await session.executeAsync(`
      const done = arguments[arguments.length - 1];
      const snapshot = arguments[0];
      const answer = window.__brivanta__.invoke('catalog_persist_snapshot', { snapshot });
      snapshot.nodesById['pl-mark'].title = 'after';
      answer.then((saved) => window.__brivanta__.invoke('catalog_load_snapshot', {})
        .then((loaded) => done([saved.nodesById['pl-mark'].title, loaded.nodesById['pl-mark'].title])))
        .catch((error) => done(String(error)));`, tinySnapshot('before'));
    assert.deepEqual(titles, ['before', 'before']);
  });

  test('calls run in the order the page made them, whichever road they take', async () => {
    const outcome = await session.executeAsync(`
      const [first, second, third, fourth] = arguments;
      const done = arguments[arguments.length - 1];
      const invoke = window.__brivanta__.invoke;
      const posted = (snapshot) => new Blob([JSON.stringify({ snapshot })], { type: 'application/json' });
      const stored = async () => (await invoke('catalog_load_snapshot', {})).nodesById['pl-mark'].title;
      (async () => {
        const settled = [];
        const note = (label) => (value) => { settled.push(label); return value; };
        // A posted call, then a message call: the message must not overtake it.
        const a = invoke('catalog_persist_snapshot', posted(first)).then(note('posted 1'));
        const b = invoke('catalog_persist_snapshot', { snapshot: second }).then(note('message 1'));
        const misses = [0, 1, 2].map((i) => invoke('missing_' + i).catch(note('miss ' + i)));
        await Promise.all([a, b, ...misses]);
        const afterPostedThenMessage = await stored();
        // A message call, then a posted call.
        const c = invoke('catalog_persist_snapshot', { snapshot: third }).then(note('message 2'));
        const d = invoke('catalog_persist_snapshot', posted(fourth)).then(note('posted 2'));
        await Promise.all([c, d]);
        done({ afterPostedThenMessage, afterMessageThenPosted: await stored(), settled });
      })().catch((error) => done({ error: String(error) }));`,
      tinySnapshot('first'), tinySnapshot('second'), tinySnapshot('third'), tinySnapshot('fourth'));
    assert.equal(outcome.error, undefined);
    assert.equal(outcome.afterPostedThenMessage, 'second');
    assert.equal(outcome.afterMessageThenPosted, 'fourth');
    assert.deepEqual(outcome.settled, ['posted 1', 'message 1', 'miss 0', 'miss 1', 'miss 2', 'message 2', 'posted 2']);
  });

  test('rejections keep their shape on every road', async () => {
    const longName = 'x'.repeat(70000);
    const posted = (args) => `new Blob([${JSON.stringify(JSON.stringify(args))}])`;
    const rejection = (call) => session.executeAsync(`
      const done = arguments[arguments.length - 1];
      ${call}.then((value) => done({ value }), (error) => done({ error, isText: typeof error === 'string' }));`);
    const missingPosted = await rejection(`window.__brivanta__.invoke('nope', ${posted({})})`);
    assert.deepEqual(missingPosted, { error: 'Command nope not found', isText: true });
    const malformedPosted = await rejection(`window.__brivanta__.invoke('catalog_persist_snapshot', ${posted({ snapshot: 5 })})`);
    assert.equal(malformedPosted.isText, true);
    assert.match(malformedPosted.error, /^invalid args `snapshot` for command `catalog_persist_snapshot`: /);
    // A rejection too large to cross whole.
    const longMissing = await rejection(`window.__brivanta__.invoke('${longName}', {})`);
    assert.equal(longMissing.isText, true);
    assert.equal(longMissing.error, `Command ${longName} not found`);
    // Large arguments that the command refuses.
    const largeMalformed = await rejection(`window.__brivanta__.invoke('catalog_persist_snapshot', { snapshot: { nodesById: '${longName}' } })`);
    assert.equal(largeMalformed.isText, true);
    assert.match(largeMalformed.error, /^invalid args `snapshot` for command `catalog_persist_snapshot`: /);
  });

  // A picture given as the one argument crosses as its bytes; the command takes
  // it from those bytes: the same stored file and reference as the data URL
  // text gives, and the refusals of the page's own picture check.
  test('a picture given as its bytes is stored as its data URL is', async () => {
    const outcome = await session.executeAsync(`
      const done = arguments[arguments.length - 1];
      const invoke = window.__brivanta__.invoke;
      const settle = (call) => call.then((value) => ({ value }), (error) => ({ error }));
      const canvas = document.createElement('canvas');
      canvas.width = 40;
      canvas.height = 30;
      const context = canvas.getContext('2d');
      context.fillStyle = '#3a6ea5';
      context.fillRect(0, 0, 40, 30);
      context.fillStyle = 'rgba(240, 194, 123, 0.5)';
      context.fillRect(10, 5, 20, 20);
      canvas.toBlob(async (png) => {
        const dataUrl = await new Promise((resolve) => { const r = new FileReader(); r.onload = () => resolve(r.result); r.readAsDataURL(png); });
        done({
          bytes: await settle(invoke('catalog_store_image_data_url', { imageDataUrl: png })),
          text: await settle(invoke('catalog_store_image_data_url', { imageDataUrl: dataUrl })),
          notPicture: await settle(invoke('catalog_store_image_data_url', { imageDataUrl: new Blob(['hello'], { type: 'text/plain' }) })),
          badType: await settle(invoke('catalog_store_image_data_url', { imageDataUrl: new Blob([await png.arrayBuffer()], { type: 'image/png, x' }) })),
        });
      }, 'image/png');`);
    assert.ok(outcome.bytes.value?.imageSrc?.startsWith('imgfp:'), JSON.stringify(outcome.bytes));
    assert.deepEqual(outcome.bytes, outcome.text);
    assert.ok(existsSync(outcome.bytes.value.absolutePath), outcome.bytes.value.absolutePath);
    assert.match(outcome.notPicture.error, /^catalog_store_image_data_url failed: This file is not a picture\. Choose a PNG, JPEG, GIF, WebP or BMP file\./);
    assert.match(outcome.badType.error, /^malformed call: not a media type: image\/png, x/);
  });

  // Bytes that are no whole picture, and more bytes than a picture may have,
  // are refused in the page's words; a Blob's own type says nothing of its
  // content. A Blob larger than the limit is never read (its size is enough),
  // and one that claims a smaller size is read no further than the limit.
  test('posted pictures are refused when they are too large, junk or cut, whatever their type', async () => {
    const imagesFolder = path.join(app.appdata, 'brivanta', 'images');
    const pictureFiles = () =>
      existsSync(imagesFolder) ? readdirSync(imagesFolder, { recursive: true }).filter((name) => /\.[a-z]+$/.test(name)) : [];
    const filesBefore = pictureFiles().length;
    const outcome = await session.executeAsync(`
      const done = arguments[arguments.length - 1];
      const invoke = window.__brivanta__.invoke;
      const settle = (call) => call.then((value) => ({ value }), (error) => ({ error: String(error).split('\\n')[0] }));
      const store = (blob) => settle(invoke('catalog_store_image_data_url', { imageDataUrl: blob }));
      const signature = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
      const large = 32 * 1024 * 1024 + 1;
      const canvas = document.createElement('canvas');
      canvas.width = 48;
      canvas.height = 27;
      canvas.getContext('2d').fillRect(0, 0, 20, 20);
      canvas.toBlob(async (png) => {
        const bytes = new Uint8Array(await png.arrayBuffer());
        const lying = new Blob([signature, new Uint8Array(large)], { type: 'image/png' });
        Object.defineProperty(lying, 'size', { value: 1000 });
        done({
          tooLarge: await store(new Blob([signature, new Uint8Array(large)], { type: 'image/png' })),
          claimsSmall: await store(lying),
          junk: await store(new Blob([signature, new Uint8Array(1024 * 1024).fill(90)], { type: 'image/jpeg' })),
          html: await store(new Blob(['<html><body>hello</body></html>'], { type: 'text/html' })),
          untypedText: await store(new Blob(['28 bytes of text, no picture'])),
          cut: await store(new Blob([bytes.subarray(0, bytes.length - 12)], { type: 'image/png' })),
          empty: await store(new Blob([], { type: 'image/png' })),
          untypedPicture: await store(new Blob([bytes])),
        });
      }, 'image/png');`);
    const failed = (what) => `catalog_store_image_data_url failed: ${what}`;
    const tooLarge = failed('This picture is larger than 32 MB. Choose a smaller file.');
    const notPicture = failed('This file is not a picture. Choose a PNG, JPEG, GIF, WebP or BMP file.');
    const incomplete = failed('This picture is cut short: the file is incomplete. Choose the whole file.');
    assert.deepEqual(
      { ...outcome, untypedPicture: undefined },
      {
        tooLarge: { error: tooLarge },
        claimsSmall: { error: tooLarge },
        junk: { error: incomplete },
        html: { error: notPicture },
        untypedText: { error: notPicture },
        cut: { error: incomplete },
        empty: { error: failed('cannot persist empty image payload') },
        untypedPicture: undefined,
      },
    );
    assert.ok(outcome.untypedPicture.value?.imageSrc?.startsWith('imgfp:'), JSON.stringify(outcome.untypedPicture));
    // Only the one picture was written.
    assert.equal(pictureFiles().length, filesBefore + 1);
    assert.ok(existsSync(outcome.untypedPicture.value.absolutePath), outcome.untypedPicture.value.absolutePath);
  });

  test('a posted call without the channel token is refused and does nothing', async () => {
    const prefs = path.join(app.appdata, 'brivanta', 'preferences.json');
    const before = existsSync(prefs) ? readFileSync(prefs, 'utf8') : null;
    const replies = await session.executeAsync(`
      const done = arguments[arguments.length - 1];
      const body = JSON.stringify({ input: { language: 'es_mx' } });
      const call = (headers) => fetch('app://localhost/__call/save_preferences', { method: 'POST', headers, body })
        .then(async (r) => r.status + ': ' + await r.text(), (error) => 'failed: ' + error);
      Promise.all([call({}), call({ 'X-Brivanta-Token': 'guessed' })]).then(done);`);
    const refusal = '403: calls are accepted from the application page only';
    assert.deepEqual(replies, [refusal, refusal]);
    assert.equal(existsSync(prefs) ? readFileSync(prefs, 'utf8') : null, before);
  });
});
