// Writes src/assets/card-shadow.png: a card's drop shadow (0 14px 34px black at .3
// around a rounded rectangle of radius 18) blurred once here, drawn by the cards as
// a nine-slice border image instead of blurring every card at every repaint.
//
// The picture holds a card-sized hole: the card covers it, as it covers its own box
// shadow. Each edge's middle is far enough from the corners (2.6 standard deviations
// of the blur) to be the same all along the edge, so it can stretch to any card size.
// The numbers here and the border-image in styles/catalog.css go together.
//
// Run with `node scripts/card-shadow.mjs` in web/ after changing the shadow.

import { writeFileSync } from "node:fs";

import { encodePng } from "../../tests/e2e/lib/png.mjs";
import { blurredRoundRect } from "../src/views/blurredShape.mjs";

const RADIUS = 18;
const OFFSET_Y = 14;
const SIGMA = 17; // a blur radius of 34px
const ALPHA = 0.3;
const REACH = 52; // how far the blur reaches past the shape: about 3 standard deviations
const SLICE = 114; // RADIUS + 2.6 standard deviations inside the card, plus the outset, on every side
const SIZE = 2 * SLICE + 2;
const TOP = REACH - OFFSET_Y; // the card's top edge in the picture (its left edge is at REACH)

const blurred = blurredRoundRect({
  width: SIZE,
  height: SIZE,
  box: { x: REACH, y: TOP, w: SIZE - 2 * REACH, h: SIZE - 2 * REACH },
  radius: RADIUS,
  sigma: SIGMA,
  offsetY: OFFSET_Y,
});

// Black with the shadow's alpha outside the card.
const png = encodePng(SIZE, SIZE, (x, y) => [0, 0, 0, Math.round(ALPHA * blurred[y * SIZE + x] * 255)], {
  alpha: true,
  level: 9,
});
const target = new URL("../src/assets/card-shadow.png", import.meta.url);
writeFileSync(target, png);
console.log(`${target.pathname}: ${SIZE} x ${SIZE}, ${png.length} bytes`);
