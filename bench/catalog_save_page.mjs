// Benchmark: one edit saved from the page in the real window. The page holds a
// catalog of 10,000 (then 50,000) series and movies, changes one counter and
// sends the whole snapshot through catalog_persist_snapshot until the answer is
// back (the page's save as it runs after every edit). The baseline, measured in
// the same page and run: JSON.stringify + JSON.parse of the same snapshot, the
// least any whole-snapshot interface costs. Run with
// `node bench/catalog_save_page.mjs` after a build.

import { startApp } from '../tests/e2e/lib/harness.mjs';

const sizes = (process.env.SAVE_SIZES ?? '10000,50000').split(',').map(Number);

const measure = `
  const [items, runs] = arguments;
  const done = arguments[arguments.length - 1];
  const card = (fields) => ({
    name: '', genders: '', tags: '', lifecycleState: 'paused', currentCap: '', airingDays: '', eqToMonL: '',
    nextCap: '', maxCaps: '', lastView: '', prequels: '', sequels: '', uniqueRelation: '', imgUrl: '',
    platform: '0', source: '', durationMinutes: '', releaseYear: '', saga: '', chronologyNote: '',
    inLive: false, removed: false, finished: false, watching: false, pending: false, ...fields,
  });
  // Series and movies in nested playlists (one per twenty items), a full card each.
  const nodesById = { home: { id: 'home', kind: 'playlist', title: 'home', imageSrc: '' } };
  const childrenByPlaylistId = { home: [] };
  const parentById = { home: null };
  const detailsById = {};
  const add = (id, kind, title, parent) => {
    nodesById[id] = { id, kind, title, imageSrc: 'https://img.example.test/' + id + '.jpg' };
    parentById[id] = parent;
    childrenByPlaylistId[parent].push(id);
    if (kind === 'playlist') childrenByPlaylistId[id] = [];
  };
  const playlists = ['home'];
  const playlistCount = Math.max(1, Math.floor(items / 20));
  for (let i = 0; i < playlistCount; i += 1) {
    add('pl-' + i, 'playlist', 'Playlist ' + i, playlists[(i * 7) % playlists.length]);
    playlists.push('pl-' + i);
  }
  for (let i = 0; i < items; i += 1) {
    const movie = i % 3 === 2;
    const id = (movie ? 'mv-' : 'an-') + i;
    const title = (movie ? 'Movie number ' : 'Series number ') + i;
    add(id, movie ? 'movie' : i % 3 === 1 ? 'ova' : 'anime', title, playlists[1 + (i % playlistCount)]);
    detailsById[id] = movie
      ? card({ name: title, tags: 'tag-a,tag-b', lifecycleState: '', durationMinutes: '118', releaseYear: String(1980 + (i % 40)),
          saga: 'Saga ' + (i % 50), chronologyNote: 'after season ' + (i % 4), imgUrl: 'https://img.example.test/' + id + '.jpg',
          source: 'https://stream.example.test/watch/' + id, platform: '3' })
      : card({ name: title, tags: 'tag-a,tag-b', genders: 'Action,Drama,Comedy', currentCap: String(i % 24), maxCaps: '24',
          lastView: String(i % 12), nextCap: String((i % 24) + 1), airingDays: 'mon,thu', prequels: 'an-' + Math.floor(i / 2),
          pending: true, imgUrl: 'https://img.example.test/' + id + '.jpg', source: 'https://stream.example.test/watch/' + id,
          platform: '3' });
  }
  const snapshot = { nodesById, childrenByPlaylistId, parentById, currentPath: ['home', 'pl-0'], detailsById, imageIndexByFingerprint: {} };
  const save = () => window.__brivanta__.invoke('catalog_persist_snapshot', { snapshot });
  const stats = (samples) => {
    samples.sort((a, b) => a - b);
    return { median: samples[samples.length >> 1], low: samples[0], high: samples[samples.length - 1], runs: samples.length };
  };
  (async () => {
    try {
      let start = performance.now();
      await save();
      const firstSave = performance.now() - start;
      const edits = [];
      const floor = [];
      let bytes = 0;
      for (let run = 0; run < runs; run += 1) {
        // One counter click, then the save of the whole snapshot.
        detailsById['an-0'].currentCap = String(run % 2 ? 5 : 6);
        start = performance.now();
        await save();
        edits.push(performance.now() - start);
        start = performance.now();
        const text = JSON.stringify(snapshot);
        JSON.parse(text);
        floor.push(performance.now() - start);
        bytes = text.length;
      }
      done({ firstSave, edit: stats(edits), floor: stats(floor), bytes });
    } catch (error) {
      done({ error: String(error) });
    }
  })();`;

const app = await startApp();
try {
  await app.session.setTimeouts({ script: 900000 });
  await app.session.waitFor("return document.readyState === 'complete' && !document.getElementById('boot-screen');");
  const describe = (s) => `${s.median.toFixed(1)} ms (${s.low.toFixed(1)}-${s.high.toFixed(1)}, ${s.runs} runs)`;
  for (const items of sizes) {
    const runs = items >= 50000 ? 5 : 9;
    const result = await app.session.executeAsync(measure, items, runs);
    if (result.error) throw new Error(result.error);
    console.log(`== ${items} items (snapshot ${(result.bytes / 1e6).toFixed(1)} MB of JSON)`);
    console.log(`first save of the whole catalog, page to answered: ${result.firstSave.toFixed(1)} ms`);
    console.log(`one edit saved, page to saved and answered: ${describe(result.edit)}`);
    console.log(`    baseline, JSON.stringify + JSON.parse of the same snapshot in the same page: ${describe(result.floor)}`);
    console.log(`    ratio ${(result.edit.median / result.floor.median).toFixed(2)}x (goal: at most 3x)`);
  }
} finally {
  await app.stop();
}
