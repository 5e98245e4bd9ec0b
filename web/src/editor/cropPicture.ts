import type { Rect } from "../cropper/geometry";
import { cropOutputSize, drawCrop } from "./cropDraw";

// Turns the selected region of a chosen picture into the arguments of the picture
// store command, a Blob holding the JSON text of { imageDataUrl } with the cut as a
// PNG data URL, without holding the page's thread: the work runs in a worker; a page
// without workers or off-screen canvases does it here, in asynchronous steps.

function blobToDataUrl(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(typeof reader.result === "string" ? reader.result : "");
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(blob);
  });
}

async function cropOnPage(source: Blob, rect: Rect): Promise<Blob> {
  const size = cropOutputSize(rect);
  const canvas = document.createElement("canvas");
  canvas.width = size.width;
  canvas.height = size.height;
  await drawCrop(source, rect, size, canvas);
  const png = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, "image/png"));
  if (!png) throw new Error("the picture could not be encoded");
  const dataUrl = await blobToDataUrl(png);
  return new Blob([JSON.stringify({ imageDataUrl: dataUrl })], { type: "application/json" });
}

function cropInWorker(source: Blob, rect: Rect): Promise<Blob> {
  return new Promise((resolve, reject) => {
    const worker = new Worker(new URL("./cropWorker.ts", import.meta.url), { type: "module" });
    const finish = () => worker.terminate();
    worker.onmessage = (event: MessageEvent<{ ok: boolean; body?: Blob; error?: string }>) => {
      finish();
      if (event.data.ok && event.data.body instanceof Blob) resolve(event.data.body);
      else reject(new Error(event.data.error ?? "the picture could not be cropped"));
    };
    worker.onerror = (event) => {
      finish();
      event.preventDefault();
      reject(new Error(event.message || "the crop worker failed"));
    };
    worker.postMessage({ source, rect, size: cropOutputSize(rect) });
  });
}

export async function cropToStoreArguments(source: Blob, rect: Rect): Promise<Blob> {
  if (typeof Worker === "function" && typeof OffscreenCanvas === "function") {
    try {
      return await cropInWorker(source, rect);
    } catch (error) {
      console.warn("the crop worker failed; cropping on the page", error);
    }
  }
  return cropOnPage(source, rect);
}
