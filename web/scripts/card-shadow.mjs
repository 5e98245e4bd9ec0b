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

const RADIUS = 18;
const OFFSET_Y = 14;
const SIGMA = Number(process.env.SIGMA ?? 17); // a blur radius of 34px is a standard deviation of 17px
const ALPHA = 0.3;
const REACH = 52; // how far the blur reaches past the shape: about 3 standard deviations
const SLICE = 114; // RADIUS + OFFSET_Y + 2.6 standard deviations + REACH - OFFSET_Y, on every side
const SIZE = 2 * SLICE + 2;
const TOP = REACH - OFFSET_Y; // the card's top edge in the picture (its left edge is at REACH)
const SAMPLES = 4; // per pixel and axis, for the shape's anti-aliased edge

// Coverage of a pixel by the rounded rectangle [x0, x1] x [y0, y1].
function coverage(px, py, x0, y0, x1, y1) {
  let inside = 0;
  for (let sy = 0; sy < SAMPLES; sy += 1) {
    for (let sx = 0; sx < SAMPLES; sx += 1) {
      const x = px + (sx + 0.5) / SAMPLES;
      const y = py + (sy + 0.5) / SAMPLES;
      if (x < x0 || x > x1 || y < y0 || y > y1) continue;
      const cx = Math.min(Math.max(x, x0 + RADIUS), x1 - RADIUS);
      const cy = Math.min(Math.max(y, y0 + RADIUS), y1 - RADIUS);
      if ((x - cx) ** 2 + (y - cy) ** 2 <= RADIUS * RADIUS) inside += 1;
    }
  }
  return inside / (SAMPLES * SAMPLES);
}

function blur1d(source, stride, count, length, step) {
  const radius = Math.ceil(3.5 * SIGMA);
  const kernel = [];
  let total = 0;
  for (let i = -radius; i <= radius; i += 1) {
    const weight = Math.exp(-(i * i) / (2 * SIGMA * SIGMA));
    kernel.push(weight);
    total += weight;
  }
  const out = new Float64Array(source.length);
  for (let line = 0; line < count; line += 1) {
    for (let i = 0; i < length; i += 1) {
      let sum = 0;
      for (let k = -radius; k <= radius; k += 1) {
        const j = i + k;
        if (j >= 0 && j < length) sum += kernel[k + radius] * source[line * stride + j * step];
      }
      out[line * stride + i * step] = sum / total;
    }
  }
  return out;
}

const shape = new Float64Array(SIZE * SIZE);
const card = new Float64Array(SIZE * SIZE);
for (let y = 0; y < SIZE; y += 1) {
  for (let x = 0; x < SIZE; x += 1) {
    const right = SIZE - REACH;
    const bottom = SIZE - REACH - OFFSET_Y;
    shape[y * SIZE + x] = coverage(x, y, REACH, TOP + OFFSET_Y, right, bottom + OFFSET_Y);
    card[y * SIZE + x] = coverage(x, y, REACH, TOP, right, bottom);
  }
}
const blurred = blur1d(blur1d(shape, SIZE, SIZE, SIZE, 1), 1, SIZE, SIZE, SIZE);

// RGBA rows, each with PNG's filter byte; black with the shadow's alpha outside the card.
const rows = Buffer.alloc(SIZE * (1 + 4 * SIZE));
for (let y = 0; y < SIZE; y += 1) {
  const row = y * (1 + 4 * SIZE);
  for (let x = 0; x < SIZE; x += 1) {
    const alpha = ALPHA * blurred[y * SIZE + x] * (1 - card[y * SIZE + x]);
    rows[row + 1 + 4 * x + 3] = Math.round(alpha * 255);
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
