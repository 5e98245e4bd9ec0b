import { blurredRoundRect } from "./blurredShape.mjs";

// The glows of a card's title (0 0 18px in the scheme's primary colour at .22) and of
// its "live" state chip (0 0 12px red at .45), each blurred once into a picture that
// the chips draw as a nine-slice border image (styles/catalog.css, whose numbers follow
// these) instead of blurring a box shadow for every card at every repaint. A picture is
// a one-line chip: its corners, and edges that stretch to any width; the middle row of
// its sides stretches for a title of two lines. Until a picture is ready, and for a
// colour this cannot read, the chips keep their box shadows.
interface Glow {
  variable: string;
  readyClass: string;
  radius: number;
  sigma: number;
  alpha: number;
  reach: number;
  width: number;
  chipHeight: number;
}

const TITLE_GLOW: Glow = {
  variable: "--card-title-glow",
  readyClass: "has-card-title-glow",
  radius: 12,
  sigma: 9,
  alpha: 0.22,
  reach: 27,
  width: 128,
  chipHeight: 33,
};
const LIVE_GLOW: Glow = {
  variable: "--card-live-glow",
  readyClass: "has-card-live-glow",
  radius: 12,
  sigma: 6,
  alpha: 0.45,
  reach: 18,
  width: 94,
  chipHeight: 24,
};
const LIVE_COLOUR: [number, number, number] = [255, 96, 96];

const shapes = new Map<Glow, Float64Array>();
const shownUrls = new Map<Glow, string>();
let shownPrimary = "";
let titleGeneration = 0;

function readColour(value: string): [number, number, number] | null {
  const match = /^\s*(\d{1,3})\s+(\d{1,3})\s+(\d{1,3})\s*$/.exec(value);
  if (!match) return null;
  const rgb = [Number(match[1]), Number(match[2]), Number(match[3])] as [number, number, number];
  return rgb.every((channel) => channel <= 255) ? rgb : null;
}

// Draws `glow` in `rgb`, then shows it unless `current` says it is no longer wanted.
function drawGlow(glow: Glow, rgb: [number, number, number], current: () => boolean): void {
  const canvas = document.createElement("canvas");
  const context = canvas.getContext("2d");
  if (!context || typeof canvas.toBlob !== "function") return;
  const height = glow.chipHeight + 2 * glow.reach;
  let alpha = shapes.get(glow);
  if (!alpha) {
    alpha = blurredRoundRect({
      width: glow.width,
      height,
      box: { x: glow.reach, y: glow.reach, w: glow.width - 2 * glow.reach, h: glow.chipHeight },
      radius: glow.radius,
      sigma: glow.sigma,
    });
    shapes.set(glow, alpha);
  }
  canvas.width = glow.width;
  canvas.height = height;
  const image = context.createImageData(glow.width, height);
  for (let i = 0; i < alpha.length; i += 1) {
    image.data.set(rgb, 4 * i);
    image.data[4 * i + 3] = Math.round(glow.alpha * alpha[i]! * 255);
  }
  context.putImageData(image, 0, 0);
  canvas.toBlob((blob) => {
    if (!blob || !current()) return;
    const root = document.documentElement;
    const url = URL.createObjectURL(blob);
    root.style.setProperty(glow.variable, `url("${url}")`);
    root.classList.add(glow.readyClass);
    const previous = shownUrls.get(glow);
    if (previous !== undefined) URL.revokeObjectURL(previous);
    shownUrls.set(glow, url);
  }, "image/png");
}

let liveGlowAsked = false;

// Draws the glows for the scheme's primary colour (the "r g b" text of --bv-primary).
// Each picture is drawn in a task of its own: the first blur costs tens of
// milliseconds, and a start applies the scheme just before the catalog arrives.
export function showCardGlows(primary: string): void {
  if (!liveGlowAsked) {
    liveGlowAsked = true;
    setTimeout(() => drawGlow(LIVE_GLOW, LIVE_COLOUR, () => true), 0);
  }
  if (primary === shownPrimary) return;
  shownPrimary = primary;
  const generation = ++titleGeneration;
  const current = () => generation === titleGeneration;
  document.documentElement.classList.remove(TITLE_GLOW.readyClass);
  const rgb = readColour(primary);
  if (rgb) setTimeout(() => current() && drawGlow(TITLE_GLOW, rgb, current), 0);
}
