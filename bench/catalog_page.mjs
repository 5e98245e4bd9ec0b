// Benchmark: the catalog page in the real window. Seeds a catalog with a playlist
// of 2,000 series through catalog_persist_snapshot, opens that playlist and types
// into the search field, and prints the time to render the playlist and the time
// of each keystroke (script, style and layout until the cards in view are updated,
// until the next animation frame, and until every matching card is drawn). Run with `node bench/catalog_page.mjs` after a build.

import { startApp } from '../tests/e2e/lib/harness.mjs';
import { seedCatalog } from '../tests/e2e/catalog/seed.mjs';
import { TIMING_SCRIPT } from './catalog_page_timing.mjs';

const app = await startApp({ env: { WEBKIT_DISABLE_DMABUF_RENDERER: '1' } });
try {
  const seeded = await seedCatalog(app.session);
  if (!seeded.ok) {
    console.log(`catalog page benchmark skipped: ${seeded.error}`);
  } else {
    await app.session.execute('location.reload();');
    await app.session.waitFor(
      "return document.readyState === 'complete' && !document.getElementById('boot-screen') && !!document.querySelector('[data-item-id=\"pl-big\"]');",
    );
    const runs = [];
    for (let i = 0; i < 3; i += 1) runs.push(await app.session.executeAsync(TIMING_SCRIPT, 'pl-big'));
    for (const run of runs) if (run.error) throw new Error(run.error);
    const keystrokes = runs.flatMap((run) => run.keystrokes);
    const sync = keystrokes.map((k) => k.syncMs).sort((a, b) => a - b);
    const frame = keystrokes.map((k) => k.toFrameMs).sort((a, b) => a - b);
    const pick = (list, q) => list[Math.min(list.length - 1, Math.floor(q * list.length))];
    console.log(`open a playlist of ${runs[0].cardsShown} cards: ${runs.map((r) => r.openMs.toFixed(1)).join(' / ')} ms (three runs, to the first frame with every card)`);
    console.log(`search keystroke, grid updated: median ${pick(sync, 0.5).toFixed(2)} ms, p90 ${pick(sync, 0.9).toFixed(2)} ms, max ${sync[sync.length - 1].toFixed(2)} ms (${sync.length} keys)`);
    const script = keystrokes.map((k) => k.scriptMs).sort((a, b) => a - b);
    console.log(`search keystroke, script alone: median ${pick(script, 0.5).toFixed(2)} ms, p90 ${pick(script, 0.9).toFixed(2)} ms`);
    console.log(`idle frame interval of the window: ${runs.map((r) => r.idleFrameMs).join(' / ')} ms`);
    const all = keystrokes.map((k) => k.allMs).sort((a, b) => a - b);
    console.log(`search keystroke, to the next frame: median ${pick(frame, 0.5).toFixed(2)} ms, p90 ${pick(frame, 0.9).toFixed(2)} ms`);
    console.log(`search keystroke, until every matching card is drawn: median ${pick(all, 0.5).toFixed(2)} ms, p90 ${pick(all, 0.9).toFixed(2)} ms`);
    console.log('per key (first run):', runs[0].keystrokes.map((k) => `${JSON.stringify(k.ch)} ${k.syncMs}ms ${k.cards} cards`).join(', '));
  }
} finally {
  await app.stop();
}
