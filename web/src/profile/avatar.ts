import type { Rect } from "../cropper/geometry";

// Avatars: initials for a name, and the round crop of a chosen picture.

export const AVATAR_MAX_SIDE = 400;
// The cropped picture lives in web storage with the rest of the profile; past this
// size it is drawn again smaller, so that one photo cannot fill the storage.
export const AVATAR_DATA_URL_MAX = 200_000;
const AVATAR_MIN_SIDE = 96;

export function avatarInitials(name: string): string {
  const words = name
    .trim()
    .split(/\s+/)
    .filter((word) => word !== "");
  if (words.length === 0) return "?";
  const chars = (word: string) => [...word];
  if (words.length === 1) return chars(words[0]!).slice(0, 2).join("");
  return (chars(words[0]!)[0] ?? "") + (chars(words[words.length - 1]!)[0] ?? "");
}

export interface AvatarCropPlan {
  source: Rect;
  out: number;
}

// The square of the picture that becomes the avatar: the selection's top-left
// corner with the shorter of its sides, drawn at most 400 pixels wide.
export function avatarCropPlan(selection: Rect): AvatarCropPlan {
  const side = Math.min(selection.width, selection.height);
  return {
    source: { x: selection.x, y: selection.y, width: side, height: side },
    out: Math.min(side, AVATAR_MAX_SIDE),
  };
}

function loadImage(dataUrl: string): Promise<HTMLImageElement | null> {
  return new Promise((resolve) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => resolve(null);
    image.src = dataUrl;
  });
}

function drawRound(image: HTMLImageElement, source: Rect, out: number): string | null {
  const canvas = document.createElement("canvas");
  canvas.width = out;
  canvas.height = out;
  const context = canvas.getContext("2d");
  if (!context) return null;
  context.beginPath();
  context.arc(out / 2, out / 2, out / 2, 0, Math.PI * 2);
  context.closePath();
  context.clip();
  context.imageSmoothingQuality = "high";
  context.drawImage(image, source.x, source.y, source.width, source.height, 0, 0, out, out);
  return canvas.toDataURL("image/png");
}

// The round avatar as a PNG data URL (transparent outside the circle), or null
// when the picture cannot be loaded or drawn.
export async function cropAvatarImage(dataUrl: string, selection: Rect): Promise<string | null> {
  const image = await loadImage(dataUrl);
  if (!image) return null;
  const plan = avatarCropPlan(selection);
  let out = plan.out;
  for (;;) {
    const result = drawRound(image, plan.source, out);
    if (result === null || result.length <= AVATAR_DATA_URL_MAX || out <= AVATAR_MIN_SIDE) return result;
    out = Math.max(AVATAR_MIN_SIDE, Math.floor(out * 0.75));
  }
}
