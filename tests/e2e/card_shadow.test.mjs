// A card's shadow at rest and the glows of its title and "live" chip are pictures
// blurred once and drawn as border images, and a hovered card draws its real border and
// shadow instead: the pictures must reach the page (the title's glow in the scheme's
// colour), and the hover must really drop the shadow picture (a style sheet minifier
// once turned `border-image: none` into an empty value, which kept it and hid the
// hover's border).

import assert from 'node:assert/strict';
import { test } from 'node:test';

import { buildSeedSnapshot } from './catalog/seed.mjs';
import { openWindow } from './lib/window.mjs';

test('cards draw their shadow and glow pictures, and a hovered card its own border', { timeout: 10 * 60_000 }, async () => {
  const { app, p } = await openWindow({ snapshot: buildSeedSnapshot(40) });
  try {
    await p.js(`document.querySelector('[data-item-id="pl-big"]').click()`);
    await p.el('.cards > .card[data-item-id^="big-"]:nth-child(2)');
    // Each picture's size, and the colour and alpha of one pixel of it outside the shape.
    const picture = (selector, x, y) =>
      app.session.executeAsync(
        `const [selector, x, y, done] = arguments;
         const source = getComputedStyle(document.querySelector(selector)).borderImageSource;
         const url = /^url\\("(.*)"\\)$/.exec(source)?.[1];
         if (!url) return done({ source });
         const image = new Image();
         image.src = url;
         image.decode().then(() => {
           const canvas = document.createElement('canvas');
           canvas.width = image.naturalWidth;
           canvas.height = image.naturalHeight;
           const context = canvas.getContext('2d');
           context.drawImage(image, 0, 0);
           const pixel = [...context.getImageData(x, y, 1, 1).data];
           done({ size: [image.naturalWidth, image.naturalHeight], rgb: pixel.slice(0, 3), alpha: pixel[3] });
         }, () => done({ source, failed: true }));`,
        selector,
        x,
        y,
      );
    await p.waitFor(`return document.documentElement.classList.contains('has-card-title-glow')`);
    const primary = (await p.js(`return getComputedStyle(document.documentElement).getPropertyValue('--bv-primary')`))
      .trim()
      .split(/\s+/)
      .map(Number);
    const shadow = await picture('.cards > .card', 115, 30);
    assert.deepEqual(shadow.size, [230, 230]);
    assert.ok(shadow.alpha > 0 && shadow.rgb.every((channel) => channel === 0), JSON.stringify(shadow));
    await p.waitFor(`return document.documentElement.classList.contains('has-card-live-glow')`);
    // A faint pixel keeps its colour only to the precision of its alpha, as it is drawn.
    const sameColour = (glow, rgb) =>
      glow.alpha > 0 && glow.rgb.every((channel, i) => Math.abs(((channel - rgb[i]) * glow.alpha) / 255) <= 2);
    const title = await picture('.cards > .card .card__title', 64, 26);
    assert.deepEqual(title.size, [128, 87]);
    assert.ok(sameColour(title, primary), JSON.stringify({ title, primary }));
    const live = await picture('.cards > .card .card__state--live', 47, 17);
    assert.deepEqual(live.size, [94, 60]);
    assert.ok(sameColour(live, [255, 96, 96]), JSON.stringify(live));

    await p.hover('.cards > .card:nth-child(2)');
    await p.waitFor(`return document.querySelector('.cards > .card:nth-child(2)').matches(':hover')`);
    // The hover's border colour transition (160 ms) has ended.
    await p.waitFor(`return document.querySelector('.cards > .card:nth-child(2)').getAnimations().length === 0`);
    const [hovered, resting] = await p.js(
      `return [2, 1].map((n) => {
         const style = getComputedStyle(document.querySelector('.cards > .card:nth-child(' + n + ')'));
         return { image: style.borderImageSource, border: style.borderTopColor, shadow: style.boxShadow };
       });`,
    );
    assert.equal(hovered.image, 'none');
    assert.notEqual(hovered.border, resting.border);
    assert.notEqual(hovered.shadow, 'none');
    assert.notEqual(resting.image, 'none');
    assert.equal(resting.shadow, 'none');
  } finally {
    await app.stop();
  }
});
