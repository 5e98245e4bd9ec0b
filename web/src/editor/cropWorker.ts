import type { Rect, Size } from "../cropper/geometry";
import { drawCrop } from "./cropDraw";

// The crop worker: decodes the chosen picture, cuts and scales the region, encodes
// it as PNG and writes the arguments of the store command around its data URL, all
// away from the page's thread. The page receives one Blob, which the bridge posts
// to the back end as it stands, so the page's thread never touches its bytes.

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
    const png = await canvas.convertToBlob({ type: "image/png" });
    const dataUrl = new FileReaderSync().readAsDataURL(png);
    self.postMessage({ ok: true, body: storeArguments(dataUrl) });
  } catch (error) {
    self.postMessage({ ok: false, error: error instanceof Error ? error.message : String(error) });
  }
};

// The JSON text of { imageDataUrl } as a Blob.
function storeArguments(dataUrl: string): Blob {
  return new Blob([JSON.stringify({ imageDataUrl: dataUrl })], { type: "application/json" });
}
