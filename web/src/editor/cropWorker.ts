import type { Rect, Size } from "../cropper/geometry";
import { drawCrop } from "./cropDraw";

// The crop worker: decodes the chosen picture, cuts and scales the region and
// encodes the PNG data URL away from the page's thread, which stays free to draw.

interface CropJob {
  source: Blob;
  rect: Rect;
  size: Size;
}

declare const FileReaderSync: { new (): { readAsDataURL(blob: Blob): string } };

self.onmessage = async (event: MessageEvent<CropJob>) => {
  const { source, rect, size } = event.data;
  try {
    const canvas = new OffscreenCanvas(size.width, size.height);
    await drawCrop(source, rect, size, canvas as unknown as Parameters<typeof drawCrop>[3]);
    const blob = await canvas.convertToBlob({ type: "image/png" });
    self.postMessage({ ok: true, dataUrl: new FileReaderSync().readAsDataURL(blob) });
  } catch (error) {
    self.postMessage({ ok: false, error: error instanceof Error ? error.message : String(error) });
  }
};
