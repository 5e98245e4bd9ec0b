import type { Rect, Size } from "../cropper/geometry";

// Cutting the selected region out of a chosen picture and encoding it as PNG. The
// same steps run in the crop worker and, where a page has no worker with an
// off-screen canvas, on the page itself. The cropper's stage shows the picture
// through the same cut: the whole picture at the stage's size, so the page never
// paints the full-size picture (an 8000 x 8000 one costs the page's thread more
// than half a second at every repaint). Decoding is the slow step (seconds for a
// large picture); drawing a region of the decoded picture takes milliseconds.

// The stored picture keeps at most 720 pixels on its longer side (the back end
// shrinks it with Lanczos3); a region is handed over at up to twice that, so a
// 12 Mpx photo or an 8000 x 8000 picture does not travel to the back end whole.
export const CROP_MAX_SIDE = 1440;

// The size the cut region is drawn at: its own size, or scaled down to the longer
// side's limit with the proportions kept.
export function cropOutputSize(rect: Rect, maxSide = CROP_MAX_SIDE): Size {
  const width = Math.max(1, Math.trunc(rect.width));
  const height = Math.max(1, Math.trunc(rect.height));
  const scale = Math.min(1, maxSide / Math.max(width, height));
  return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) };
}

// The size the stage shows a picture of `natural` size at: fitted into `box` (device
// pixels) with its proportions kept, never enlarged; null when the picture fits as
// it is and can be shown without a smaller copy.
export function stagePreviewSize(natural: Size, box: Size): Size | null {
  if (!(natural.width > 0) || !(natural.height > 0) || !(box.width > 0) || !(box.height > 0)) return null;
  const scale = Math.min(box.width / natural.width, box.height / natural.height);
  if (scale >= 1) return null;
  return {
    width: Math.max(1, Math.round(natural.width * scale)),
    height: Math.max(1, Math.round(natural.height * scale)),
  };
}

export interface CropCanvas {
  getContext(kind: "2d"): {
    imageSmoothingQuality: ImageSmoothingQuality;
    drawImage(
      image: ImageBitmap,
      sx: number,
      sy: number,
      sw: number,
      sh: number,
      dx: number,
      dy: number,
      dw: number,
      dh: number,
    ): void;
  } | null;
}

// Draws the region of a decoded picture onto a canvas of `size`, resampled with
// the platform's best filter (the same pixels as a decode scaled on the way).
export function drawRegion(picture: ImageBitmap, rect: Rect, size: Size, canvas: CropCanvas): void {
  const context = canvas.getContext("2d");
  if (!context) throw new Error("no drawing context");
  context.imageSmoothingQuality = "high";
  context.drawImage(
    picture,
    Math.trunc(rect.x),
    Math.trunc(rect.y),
    Math.max(1, Math.trunc(rect.width)),
    Math.max(1, Math.trunc(rect.height)),
    0,
    0,
    size.width,
    size.height,
  );
}

// Decodes the whole picture straight at `size`, where the platform can: a JPEG
// then decodes at a reduced scale, which costs a fraction of a full decode.
export async function decodeScaled(source: Blob, size: Size): Promise<ImageBitmap> {
  try {
    return await createImageBitmap(source, {
      resizeWidth: size.width,
      resizeHeight: size.height,
      resizeQuality: "high",
    });
  } catch {
    return createImageBitmap(source);
  }
}

// Decodes the picture and draws its region.
export async function drawCrop(source: Blob, rect: Rect, size: Size, canvas: CropCanvas): Promise<void> {
  const picture = await createImageBitmap(source);
  try {
    drawRegion(picture, rect, size, canvas);
  } finally {
    picture.close();
  }
}
