// A playlist's cards enter as one piece: the grid rises and fades in once, and no card
// runs an animation of its own. Cards animated one by one each become a layer of their
// own, composited at every frame of the entry and painted again into the grid when it
// ends, which held the page for more than 100 ms at a time when a large playlist opened.

import assert from 'node:assert/strict';
import { test } from 'node:test';

import { buildSeedSnapshot } from './catalog/seed.mjs';
import { openWindow } from './lib/window.mjs';

test('a large playlist enters as one rising grid, without an animation per card', async () => {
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
