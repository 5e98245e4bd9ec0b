// A card's shadow at rest is a picture drawn as its border image, and a hovered card
// draws its real border and shadow instead: the picture must reach the page, and the
// hover must really drop it (a style sheet minifier once turned `border-image: none`
// into an empty value, which kept the picture and hid the hover's border).

import assert from 'node:assert/strict';
import { test } from 'node:test';

import { buildSeedSnapshot } from './catalog/seed.mjs';
import { openWindow } from './lib/window.mjs';

test('a resting card draws the shadow picture and a hovered card its own border', async () => {
  const { app, p } = await openWindow({ snapshot: buildSeedSnapshot(40) });
  try {
    await p.js(`document.querySelector('[data-item-id="pl-big"]').click()`);
    await p.el('.cards > .card[data-item-id^="big-"]:nth-child(2)');
    const picture = await app.session.executeAsync(
      `const done = arguments[arguments.length - 1];
       const source = getComputedStyle(document.querySelector('.cards > .card')).borderImageSource;
       const url = /^url\\("(.*)"\\)$/.exec(source)?.[1];
       if (!url) return done({ source });
       const image = new Image();
       image.src = url;
       image.decode().then(
         () => done({ source, width: image.naturalWidth, height: image.naturalHeight }),
         () => done({ source, failed: true }),
       );`,
    );
    assert.deepEqual({ width: picture.width, height: picture.height }, { width: 230, height: 230 }, JSON.stringify(picture));

    await p.hover('.cards > .card:nth-child(2)');
    await p.waitFor(`return document.querySelector('.cards > .card:nth-child(2)').matches(':hover')`);
    // The hover's border colour transition takes 160 ms.
    await new Promise((resolve) => setTimeout(resolve, 400));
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
