import type { Rect, Size } from "../cropper/geometry";
import { decodeScaled, drawRegion, type CropCanvas } from "./cropDraw";

// The crop worker of one chosen picture, away from the page's thread: it decodes
// the picture once, when the cropper opens, and keeps it decoded until the page
// ends the worker. From it come the stage's copy at the stage's size (a PNG) and,
// at Accept, the selected region as a PNG, which the desktop host posts to the back
// end as it stands, so the page's thread never touches its bytes.

export type CropRequest =
  { id: number; kind: "open"; source: Blob; stage: Size | null } | { id: number; kind: "cut"; rect: Rect; size: Size };

export type CropReply = { id: number; ok: true; body: Blob | null } | { id: number; ok: false; error: string };

let picture: Promise<ImageBitmap> | null = null;

async function encodeRegion(image: ImageBitmap, rect: Rect, size: Size): Promise<Blob> {
  const canvas = new OffscreenCanvas(size.width, size.height);
  drawRegion(image, rect, size, canvas as unknown as CropCanvas);
  return canvas.convertToBlob({ type: "image/png" });
}

async function isJpeg(source: Blob): Promise<boolean> {
  const head = new Uint8Array(await source.slice(0, 3).arrayBuffer());
  return head[0] === 0xff && head[1] === 0xd8 && head[2] === 0xff;
}

const whole = (image: ImageBitmap): Rect => ({ x: 0, y: 0, width: image.width, height: image.height });

async function open(source: Blob, stage: Size | null): Promise<Blob | null> {
  // A JPEG shrinks as it decodes: its stage copy comes from a decode at the stage's
  // size, and the full decode for Accept follows while the user selects. Other
  // formats decode whole either way, so their copy is drawn from the full decode.
  if (stage && (await isJpeg(source))) {
    const scaled = await decodeScaled(source, stage);
    try {
      const copy = await encodeRegion(scaled, whole(scaled), stage);
      picture = createImageBitmap(source);
      picture.catch(() => {});
      return copy;
    } finally {
      scaled.close();
    }
  }
  picture = createImageBitmap(source);
  const image = await picture;
  return stage ? encodeRegion(image, whole(image), stage) : null;
}

async function answer(request: CropRequest): Promise<Blob | null> {
  if (request.kind === "open") return open(request.source, request.stage);
  if (!picture) throw new Error("no picture was opened");
  return encodeRegion(await picture, request.rect, request.size);
}

self.onmessage = async (event: MessageEvent<CropRequest>) => {
  const { id } = event.data;
  let reply: CropReply;
  try {
    reply = { id, ok: true, body: await answer(event.data) };
  } catch (error) {
    reply = { id, ok: false, error: error instanceof Error ? error.message : String(error) };
  }
  self.postMessage(reply);
};
