import type { Rect, Size } from "../cropper/geometry";
import { cropOutputSize, drawCrop, stagePreviewSize } from "./cropDraw";
import type { CropJob } from "./cropWorker";

// Turns the selected region of a chosen picture into the arguments of the picture
// store command, a Blob holding the JSON text of { imageDataUrl } with the cut as a
// PNG data URL, without holding the page's thread: the work runs in a worker; a page
// without workers or off-screen canvases does it here, in asynchronous steps. The
// cropper's stage gets its smaller copy of a large picture from the same worker.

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

function workersCanDraw(): boolean {
  return typeof Worker === "function" && typeof OffscreenCanvas === "function";
}

// One job in a worker of its own; an abort ends the worker and rejects at once.
function runInWorker(job: CropJob, signal?: AbortSignal): Promise<Blob> {
  return new Promise((resolve, reject) => {
    if (signal?.aborted) return reject(signal.reason);
    const worker = new Worker(new URL("./cropWorker.ts", import.meta.url), { type: "module" });
    const onAbort = () => {
      worker.terminate();
      reject(signal?.reason);
    };
    const finish = () => {
      worker.terminate();
      signal?.removeEventListener("abort", onAbort);
    };
    signal?.addEventListener("abort", onAbort, { once: true });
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
    worker.postMessage(job);
  });
}

export async function cropToStoreArguments(source: Blob, rect: Rect): Promise<Blob> {
  if (workersCanDraw()) {
    try {
      return await runInWorker({ purpose: "store", source, rect, size: cropOutputSize(rect) });
    } catch (error) {
      console.warn("the crop worker failed; cropping on the page", error);
    }
  }
  return cropOnPage(source, rect);
}

// What the cropper's stage shows for a picture of `natural` size in a stage of `box`
// device pixels: an object URL of a PNG at the stage's size, made in a worker, or of
// the picture itself when it fits the stage as it is or no worker can make the copy.
// The caller revokes the URL.
export async function stagePreviewUrl(source: Blob, natural: Size, box: Size, signal?: AbortSignal): Promise<string> {
  const size = stagePreviewSize(natural, box);
  if (size && workersCanDraw()) {
    try {
      const rect = { x: 0, y: 0, width: natural.width, height: natural.height };
      return URL.createObjectURL(await runInWorker({ purpose: "preview", source, rect, size }, signal));
    } catch (error) {
      if (signal?.aborted) throw error;
      console.warn("the stage's copy of the picture could not be made; showing the picture itself", error);
    }
  }
  return URL.createObjectURL(source);
}
