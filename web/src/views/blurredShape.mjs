// A rounded rectangle blurred the way a CSS shadow blurs it (a Gaussian whose standard
// deviation is half the blur radius), as the alpha (0 to 1) of each pixel of a picture
// of `width` x `height`. `box` ({ x, y, w, h }) is the shape; the blurred copy is moved
// down by `offsetY`, and the shape itself is cut out, as an outer shadow is never drawn
// under its own box. The page's card pictures and scripts/card-shadow.mjs both use it.

const SAMPLES = 4; // per pixel and axis, for the anti-aliased edge of the shape

function coverage(px, py, box, radius) {
  const x1 = box.x + box.w;
  const y1 = box.y + box.h;
  // Most pixels lie wholly outside the shape, or wholly inside it away from its
  // rounded corners: every sample would say the same.
  if (px + 1 <= box.x || px >= x1 || py + 1 <= box.y || py >= y1) return 0;
  if (px >= box.x && px + 1 <= x1 && py >= box.y && py + 1 <= y1) {
    const besideCorners = px >= box.x + radius && px + 1 <= x1 - radius;
    const betweenCorners = py >= box.y + radius && py + 1 <= y1 - radius;
    if (besideCorners || betweenCorners) return 1;
  }
  let inside = 0;
  for (let sy = 0; sy < SAMPLES; sy += 1) {
    for (let sx = 0; sx < SAMPLES; sx += 1) {
      const x = px + (sx + 0.5) / SAMPLES;
      const y = py + (sy + 0.5) / SAMPLES;
      if (x < box.x || x > x1 || y < box.y || y > y1) continue;
      const cx = Math.min(Math.max(x, box.x + radius), x1 - radius);
      const cy = Math.min(Math.max(y, box.y + radius), y1 - radius);
      if ((x - cx) ** 2 + (y - cy) ** 2 <= radius * radius) inside += 1;
    }
  }
  return inside / (SAMPLES * SAMPLES);
}

// One pass of the separable Gaussian: `count` lines of `length` values, `step` apart
// inside a line and `stride` apart from line to line.
function blurLines(source, sigma, count, length, step, stride) {
  const reach = Math.ceil(3 * sigma);
  const kernel = new Float64Array(2 * reach + 1);
  let total = 0;
  for (let i = -reach; i <= reach; i += 1) {
    kernel[i + reach] = Math.exp(-(i * i) / (2 * sigma * sigma));
    total += kernel[i + reach];
  }
  const out = new Float64Array(source.length);
  for (let line = 0; line < count; line += 1) {
    for (let i = 0; i < length; i += 1) {
      let sum = 0;
      for (let j = Math.max(0, i - reach); j <= Math.min(length - 1, i + reach); j += 1)
        sum += kernel[j - i + reach] * source[line * stride + j * step];
      out[line * stride + i * step] = sum / total;
    }
  }
  return out;
}

export function blurredRoundRect({ width, height, box, radius, sigma, offsetY = 0 }) {
  const shape = new Float64Array(width * height);
  const cut = new Float64Array(width * height);
  const moved = { ...box, y: box.y + offsetY };
  for (let y = 0; y < height; y += 1) {
    for (let x = 0; x < width; x += 1) {
      shape[y * width + x] = coverage(x, y, moved, radius);
      cut[y * width + x] = coverage(x, y, box, radius);
    }
  }
  const blurred = blurLines(blurLines(shape, sigma, height, width, 1, width), sigma, width, height, width, 1);
  for (let i = 0; i < blurred.length; i += 1) blurred[i] *= 1 - cut[i];
  return blurred;
}
