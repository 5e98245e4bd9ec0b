import { blurredRoundRect } from "./blurredShape.mjs";

// The glow around a card's title (0 0 18px in the scheme's primary colour at .22),
// blurred once into a picture that the titles draw as a nine-slice border image
// (styles/catalog.css) instead of blurring a box shadow for every card at every
// repaint. The picture is a one-line title: its corners, and edges that stretch to any
// width; the middle row of its sides stretches for a title of two lines. Until the
// picture is ready, and for a colour this cannot read, the titles keep the box shadow.
const RADIUS = 12;
const SIGMA = 9;
const ALPHA = 0.22;
const REACH = 27;
const LINE_HEIGHT = 33;
const WIDTH = 128;
const HEIGHT = LINE_HEIGHT + 2 * REACH;
const READY_CLASS = "has-card-title-glow";

let alpha: Float64Array | null = null;
let shownColour = "";
let shownUrl = "";
let generation = 0;

function readColour(value: string): [number, number, number] | null {
  const match = /^\s*(\d{1,3})\s+(\d{1,3})\s+(\d{1,3})\s*$/.exec(value);
  if (!match) return null;
  const rgb = [Number(match[1]), Number(match[2]), Number(match[3])] as [number, number, number];
  return rgb.every((channel) => channel <= 255) ? rgb : null;
}

// Draws the glow for the primary colour (the "r g b" text of --bv-primary).
export function showCardTitleGlow(primary: string): void {
  if (primary === shownColour) return;
  shownColour = primary;
  generation += 1;
  const root = document.documentElement;
  root.classList.remove(READY_CLASS);
  const rgb = readColour(primary);
  const canvas = document.createElement("canvas");
  const context = rgb ? canvas.getContext("2d") : null;
  if (!rgb || !context || typeof canvas.toBlob !== "function") return;
  alpha ??= blurredRoundRect({
    width: WIDTH,
    height: HEIGHT,
    box: { x: REACH, y: REACH, w: WIDTH - 2 * REACH, h: LINE_HEIGHT },
    radius: RADIUS,
    sigma: SIGMA,
  });
  canvas.width = WIDTH;
  canvas.height = HEIGHT;
  const image = context.createImageData(WIDTH, HEIGHT);
  for (let i = 0; i < alpha.length; i += 1) {
    image.data.set(rgb, 4 * i);
    image.data[4 * i + 3] = Math.round(ALPHA * alpha[i]! * 255);
  }
  context.putImageData(image, 0, 0);
  const mine = generation;
  canvas.toBlob((blob) => {
    if (!blob || mine !== generation) return;
    const url = URL.createObjectURL(blob);
    root.style.setProperty("--card-title-glow", `url("${url}")`);
    root.classList.add(READY_CLASS);
    if (shownUrl !== "") URL.revokeObjectURL(shownUrl);
    shownUrl = url;
  }, "image/png");
}
