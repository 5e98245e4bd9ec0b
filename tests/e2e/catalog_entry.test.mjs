// A playlist's cards enter as one piece: the grid rises and fades in once, and no card
// runs an animation of its own. Cards animated one by one each become a layer of their
// own, composited at every frame of the entry and painted again into the grid when it
// ends, which held the page for more than 100 ms at a time when a large playlist opened.

import assert from 'node:assert/strict';
import { test } from 'node:test';

import { buildSeedSnapshot } from './catalog/seed.mjs';
import { openWindow } from './lib/window.mjs';

test('a large playlist enters as one rising grid, without an animation per card', { timeout: 10 * 60_000 }, async () => {
  const { app, p } = await openWindow({ snapshot: buildSeedSnapshot(2000) });
  try {
    await p.el('[data-item-id="pl-big"]');
    const entry = await app.session.executeAsync(
      `const done = arguments[arguments.length - 1];
       const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
       (async () => {
         document.querySelector('[data-item-id="pl-big"]').click();
         let grid = null;
         while (!(grid = document.querySelector('.cards.cards--entering')) || !grid.querySelector('.card[data-item-id^="big-"]')) await frame();
         const cards = [...grid.querySelectorAll(':scope > .card')];
         done({
           grid: grid.getAnimations().map((animation) => animation.animationName),
           cards: cards.length,
           animatedCards: cards.filter((card) => card.getAnimations().length > 0).length,
         });
       })().catch((error) => done({ error: String(error) }));`,
    );
    assert.equal(entry.error, undefined);
    assert.deepEqual(entry.grid, ['rise-in']);
    assert.ok(entry.cards > 4, `only ${entry.cards} cards were drawn`);
    assert.equal(entry.animatedCards, 0);

    // The entry ends with the grid and its cards in place and fully shown.
    await p.waitFor('return !document.querySelector(".cards").className.includes("enter");');
    const rest = await p.js(
      `const grid = getComputedStyle(document.querySelector('.cards'));
       const card = getComputedStyle(document.querySelector('.cards > .card'));
       return [grid.opacity, grid.transform, card.opacity, document.querySelector('.cards').getAnimations().length];`,
    );
    assert.deepEqual(rest, ['1', 'none', '1', 0]);
  } finally {
    await app.stop();
  }
});

// Runs in a page that is starting again: posts itself a message at each task and
// notes when each came in, until the catalog is drawn. Answers {late} when the
// catalog's answer had already come (the script arrived too late to watch it).
const WATCH_START = `
const done = arguments[arguments.length - 1];
const marks = () => Object.fromEntries(performance.getEntriesByType('mark').map((mark) => [mark.name, mark.startTime]));
if (window.__oldPage) done({ retry: true });
else if (marks()['startup:catalog-answer'] !== undefined) done({ late: true });
else {
  const turns = [];
  const channel = new MessageChannel();
  channel.port1.onmessage = () => {
    turns.push(performance.now());
    const seen = marks();
    if (seen['startup:drawn'] === undefined) channel.port2.postMessage(0);
    else done({ answer: seen['startup:catalog-answer'], loaded: seen['startup:catalog'], turns });
  };
  channel.port2.postMessage(0);
}`;

test("the page's other tasks run while a large catalog is read in after a start", { timeout: 10 * 60_000 }, async () => {
  const { app, p } = await openWindow({ snapshot: buildSeedSnapshot(10000) });
  try {
    let watched = null;
    for (let attempt = 0; attempt < 3 && !watched; attempt += 1) {
      await p.js('window.__oldPage = true; location.reload();');
      for (;;) {
        const result = await app.session.executeAsync(WATCH_START).catch(() => ({ retry: true }));
        if (result.late) break;
        if (!result.retry) {
          watched = result;
          break;
        }
      }
    }
    assert.ok(watched, 'the watching script never came in before the catalog');
    // Between the answer and the working copy made from it, ten thousand cards are
    // checked and completed: other tasks must get their turns meanwhile.
    const between = watched.turns.filter((at) => at > watched.answer && at < watched.loaded).length;
    assert.ok(between > 0, `no other task ran in the ${Math.round(watched.loaded - watched.answer)} ms the catalog took`);
    await p.el('[data-item-id="pl-big"]');
  } finally {
    await app.stop();
  }
});
