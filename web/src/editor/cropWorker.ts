import type { Rect, Size } from "../cropper/geometry";
import { drawCrop } from "./cropDraw";

// The crop worker: decodes the chosen picture, cuts and scales the region and
// encodes it as PNG, all away from the page's thread. For the store it writes the
// arguments of the store command around the cut's data URL: the page receives one
// Blob, which the bridge posts to the back end as it stands, so the page's thread
// never touches its bytes. For the cropper's stage it answers with the PNG itself.

export interface CropJob {
  purpose: "store" | "preview";
  source: Blob;
  rect: Rect;
  size: Size;
}

declare const FileReaderSync: { new (): { readAsDataURL(blob: Blob): string } };

self.onmessage = async (event: MessageEvent<CropJob>) => {
  const { purpose, source, rect, size } = event.data;
  try {
    const canvas = new OffscreenCanvas(size.width, size.height);
    await drawCrop(source, rect, size, canvas as unknown as Parameters<typeof drawCrop>[3]);
    const png = await canvas.convertToBlob({ type: "image/png" });
    const body = purpose === "preview" ? png : storeArguments(new FileReaderSync().readAsDataURL(png));
    self.postMessage({ ok: true, body });
  } catch (error) {
    self.postMessage({ ok: false, error: error instanceof Error ? error.message : String(error) });
  }
};

// The JSON text of { imageDataUrl } as a Blob.
function storeArguments(dataUrl: string): Blob {
  return new Blob([JSON.stringify({ imageDataUrl: dataUrl })], { type: "application/json" });
}
