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
import { deflateSync } from "node:zlib";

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

// RGBA rows, each with PNG's filter byte; black with the shadow's alpha outside the card.
const rows = Buffer.alloc(SIZE * (1 + 4 * SIZE));
for (let y = 0; y < SIZE; y += 1) {
  const row = y * (1 + 4 * SIZE);
  for (let x = 0; x < SIZE; x += 1) {
    rows[row + 1 + 4 * x + 3] = Math.round(ALPHA * blurred[y * SIZE + x] * 255);
  }
}

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const byte of bytes) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, "ascii");
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}
const header = Buffer.alloc(13);
header.writeUInt32BE(SIZE, 0);
header.writeUInt32BE(SIZE, 4);
header.set([8, 6, 0, 0, 0], 8); // 8 bits, RGBA
const png = Buffer.concat([
  Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
  chunk("IHDR", header),
  chunk("IDAT", deflateSync(rows, { level: 9 })),
  chunk("IEND", Buffer.alloc(0)),
]);
const target = new URL("../src/assets/card-shadow.png", import.meta.url);
writeFileSync(target, png);
console.log(`${target.pathname}: ${SIZE} x ${SIZE}, ${png.length} bytes`);
